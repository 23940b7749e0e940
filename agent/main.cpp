// RYVAgent: the per-user background agent.
#include "RYVAgentAppDelegate.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <Broadcast.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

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
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            ipc::Broadcast::post(QString::fromLatin1(ipc::Broadcast::AgentIsTerminated));
            QTimer::singleShot(100, QCoreApplication::instance(), &QCoreApplication::quit);
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    RYVAgentAppDelegate agent;
    QTimer::singleShot(0, &agent, &RYVAgentAppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
