#pragma once

#include "SimConfig.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariant>

#include <functional>

class SimHttpServer;
class SimModel;
struct SimCall;
struct SimUser;

// The phone system's side of the protocol, without the transport: takes a method call from
// an authenticated sender, answers it from the model, and plays the call and fax state
// sequences that follow as notifications. The XMPP endpoint (SimEndpoint) and the control
// interface (SimControlServer) drive it. Lives on the main thread.
class SimService : public QObject {
    Q_OBJECT
public:
    // Fault codes of the answers; faultString says what was wrong.
    enum Fault : qint64 {
        UnknownMethod = 1,
        BadParameters = 2,
        NotLoggedIn = 3,
        UnknownEntry = 4,
        InvalidValue = 5,
        InjectedFault = 6,
    };

    struct Reply {
        enum Kind { Value, Fault, Error, Silence };
        Kind kind = Value;
        QVariant value;
        qint64 faultCode = 0;
        QString faultString; // for Error: the reason logged with the IQ error
        static Reply ok(const QVariant &value) { return Reply { Value, value, 0, QString() }; }
        static Reply fault(qint64 code, const QString &text) { return Reply { Fault, QVariant(), code, text }; }
    };

    SimService(const SimConfig &config, SimModel *model, SimHttpServer *http, QObject *parent = nullptr);

    // One method call. `user` is the sender's bare-JID user part as the XMPP server vouched for
    // it, `jid` the sender's full JID (where its notifications go).
    Reply handle(
        const QString &user, const QString &jid, const QString &method, const QVariantList &params, bool hasParams);

    // A client resource went away: its login and announced services end with it.
    void resourceGone(const QString &jid);

    // Control operations; each returns false with *error when it cannot be done.
    // outcome: "answer", "missed", "hangup" (the user rejects) or "wait" (rings until answerCall/hangupCall).
    bool ring(const QString &user, const QString &from, const QString &name, const QString &outcome,
        bool leaveVoicemail, QString *callId, QString *error);
    bool answerCall(const QString &callId, QString *error);
    bool hangupCall(const QString &callId, QString *error);
    bool addVoicemail(const QString &user, const QString &from, const QString &mailboxId, QString *id, QString *error);
    bool addFax(const QString &user, const QString &from, QString *id, QString *error);
    // Resets every client resource of the user, or only `jid` when given.
    bool resetConnection(const QString &user, const QString &jid, QString *error);
    // The next call of `method` answers with a fault, an IQ error or nothing ("fault", "error", "silence"),
    // or, for a list query, "garbage": malformed records around one good record (id "GARBAGE-OK").
    bool failNext(const QString &method, const QString &kind, QString *error);
    // The next `count` downloads answer 503 Service Unavailable.
    bool failNextDownloads(int count, QString *error);
    // The state a fax ends in after its upload (default "SENT").
    bool setNextFaxOutcome(const QString &state, QString *error);

Q_SIGNALS:
    // A notification for one client resource: a "set" call of `method` with `params`.
    void notify(const QString &jid, const QString &method, const QVariantList &params);

private:
    struct Context {
        SimUser *user;
        QString jid;
    };
    using Handler = std::function<Reply(Context &, const QVariantList &)>;
    struct Method {
        QByteArray signature; // one letter per parameter: s string, d date, i integer, b bytes, a array, m struct
        bool needsLogin;
        Handler handler;
    };
    void registerMethods();
    void add(const char *name, const char *signature, bool needsLogin, Handler handler);

    // A new call in the user's model; `id` empty: a fresh one.
    SimCall &startCall(SimUser &user, bool inbound, const QString &other, const QString &otherName,
        const QString &ownNumber, const QString &id = QString());
    void setCallState(const QString &user, const QString &callId, const QString &state);
    void endCall(const QString &user, const QString &callId);
    // Runs `step` after `ms` unless the call ended or changed course (its generation moved on).
    void later(int ms, const QString &user, const QString &callId, std::function<void()> step);
    void runIncoming(const QString &user, const QString &callId, const QString &outcome, bool leaveVoicemail);
    void runFax(const QString &user, const QString &faxId, bool documentOk);
    void notifyFax(const QString &user, const QString &faxId, const QString &state);
    SimUser *findCallOwner(const QString &callId, QString *user);
    QVariantMap addVoicemailRecord(SimUser &user, const QString &from, const QString &name, const QString &mailboxId);

    Reply queryReply(bool ok, const QVariantList &page, const QString &error);
    static bool isDialable(const QString &number);

    const SimConfig m_config;
    SimModel *const m_model;
    SimHttpServer *const m_http;
    QHash<QString, Method> m_methods;
    QHash<QString, Reply::Kind> m_failNext;
    QSet<QString> m_garbageNext;
    QString m_nextFaxOutcome;
};
