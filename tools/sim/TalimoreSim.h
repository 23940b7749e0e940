#pragma once

#include "RYPVocabulary.h"
#include "SimConfig.h"

#include <QObject>

#include <memory>

class QXmppClient;
class QXmppServer;
class QXmppSslServer;
class SimControlServer;
class SimEndpoint;
class SimHttpServer;
class SimModel;
class SimPasswordChecker;
class SimService;

// The whole simulator: an embedded XMPP server on loopback (or, with a server host, an
// existing XMPP server), the phone system's endpoint logged in to it, the download server
// and the control socket. Tests embed it; talimore-sim wraps it in a program.
class TalimoreSim : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 xmppPort = 0; // 0: any free port
        quint16 httpPort = 0;
        // Empty: SimControlServer::defaultPath(), which only one simulator can own; tests that run
        // in parallel give their own path or set noControl (service() offers the same operations).
        QString controlPath;
        bool noControl = false;
        // With a host, use that XMPP server instead of the embedded one; the endpoint logs in
        // with the configuration's endpoint-password.
        QString serverHost;
        quint16 serverPort = RYPDefaultXmppPort;
        bool ignoreSslErrors = false; // only for test servers with self-signed certificates
    };

    explicit TalimoreSim(const SimConfig &config, QObject *parent = nullptr);
    ~TalimoreSim() override;

    // Starts listening and logs the endpoint in; ready() (or failed()) follows.
    bool start(const Options &options, QString *error);
    bool isReady() const { return m_ready; }

    quint16 xmppPort() const; // the embedded server's port, or the external server's
    quint16 httpPort() const;
    QString controlPath() const;
    QString domain() const { return m_config.domain; }
    // "talimore-sim: xmpp=PORT http=PORT ctl=PATH"
    QString statusLine() const;

    SimService *service() const { return m_service; }
    SimModel *model() const { return m_model.get(); }
    SimControlServer *control() const { return m_control; }

Q_SIGNALS:
    void ready();
    void failed(const QString &reason);

private:
    const SimConfig m_config;
    std::unique_ptr<SimModel> m_model;
    std::unique_ptr<SimPasswordChecker> m_passwords;
    SimHttpServer *const m_http;
    SimService *const m_service;
    SimControlServer *const m_control;
    QXmppServer *m_server = nullptr;
    QXmppSslServer *m_listener = nullptr;
    QXmppClient *const m_client;
    SimEndpoint *m_endpoint = nullptr;
    Options m_options;
    bool m_ready = false;
};
