// RYVAgent: the per-user background agent.
#include "Broadcast.h"
#include "RYVAgentAppDelegate.h"
#include "SignalNotifier.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Started by the bridge without arguments; anything else is a person at a shell.
    if (argc > 1) {
        const bool asked = !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h");
        std::fprintf(asked ? stdout : stderr,
            "usage: RYVAgent\n"
            "The per-user agent of the Orvanti client; the client and orvanti-cli start it.\n");
        return asked && argc == 2 ? 0 : 2;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("RYVAgent"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvanti.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANTI_AGENT_VERSION));

    // Ended by a signal, the agent still announces its end like on a shutdown broadcast.
    if (auto *stop = SignalNotifier::watch({ SIGTERM, SIGINT }, &app)) {
        QObject::connect(stop, &SignalNotifier::received, &app, [] {
            ipc::Broadcast::post(QString::fromLatin1(ipc::Broadcast::AgentIsTerminated));
            QTimer::singleShot(100, QCoreApplication::instance(), &QCoreApplication::quit);
        });
    }

    // The TLS library loads and reads its configuration on first use, tens of milliseconds that
    // would otherwise fall on the first login's path: done on a thread of its own while the agent
    // waits for its client's login, once it has announced itself (not competing with that).
    QThread *tlsWarmUp = QThread::create([] {
        if (QSslSocket::supportsSsl())
            QSslConfiguration::defaultConfiguration();
    });

    RYVAgentAppDelegate agent;
    QTimer::singleShot(0, &agent, [&agent, tlsWarmUp] {
        agent.applicationDidFinishLaunching();
        tlsWarmUp->start(QThread::LowPriority);
    });
    const int status = app.exec();
    tlsWarmUp->wait();
    delete tlsWarmUp;
    return status;
}
