#pragma once

#include <QJsonObject>
#include <QObject>

class QLocalServer;
class QLocalSocket;
class SimModel;
class SimService;

// The simulator's control socket: one JSON object per line in, one per line out.
//   {"cmd":"ring","user":"demo","from":"+4930123","name":"…","outcome":"missed","voicemail":true}
//   {"cmd":"answer","call":"…"}  {"cmd":"hangup","call":"…"}
//   {"cmd":"voicemail","user":"demo","from":"+49…","mailbox":"…"}  {"cmd":"fax","user":"demo","from":"+49…"}
//   {"cmd":"reset","user":"demo","jid":"(optional) one resource"}
//   {"cmd":"fail","method":"ryp.v21…","kind":"fault|error|silence|garbage"}  {"cmd":"fail-download","count":2}
//   {"cmd":"fax-outcome","state":"BUSY"}  {"cmd":"dump"}  {"cmd":"status"}
// Answers {"ok":true,…} or {"ok":false,"error":"…"}. The socket is the user's own (mode 0600),
// and connections from other users are refused.
class SimControlServer : public QObject {
    Q_OBJECT
public:
    SimControlServer(SimService *service, SimModel *model, QObject *parent = nullptr);

    bool listen(const QString &path, QString *error);
    QString path() const { return m_path; }
    // Extra fields of the "status" answer (the simulator's ports).
    void setStatus(const QJsonObject &status) { m_status = status; }

    QJsonObject execute(const QJsonObject &request);

    // $XDG_RUNTIME_DIR/talimore-sim.ctl (or below /var/tmp without a runtime folder).
    static QString defaultPath();

private:
    void serve(QLocalSocket *socket);

    SimService *const m_service;
    SimModel *const m_model;
    QLocalServer *const m_server;
    QString m_path;
    QJsonObject m_status;
};
