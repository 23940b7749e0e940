// RYVAgent: the per-user background agent.
#include "RYVAgentAppDelegate.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("RYVAgent"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvanti.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANTI_AGENT_VERSION));
    RYVAgentAppDelegate agent;
    QTimer::singleShot(0, &agent, &RYVAgentAppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
