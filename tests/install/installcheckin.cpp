// Started by systemd-socket-activate in place of the client: takes the pending connections
// of the start socket twice (at start and at the end, as the client does) and says on
// standard error what it logged, then whether the hand-over variables were left set.
#include "KVInstallation.h"
#include "SOASLLogger.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    auto logger = SOASLLogger::loggerForFacility(QStringLiteral("com.orvanti.RYV"), 7); // echo to standard error
    logger->setFilterLevel(SOASLLogger::Debug);
    SOASLLogger::setShared(logger.get());
    KVInstallation::connectTolaunchd();
    KVInstallation::connectTolaunchd();
    std::fprintf(stderr, "LISTEN_FDS left: %s\n", qEnvironmentVariableIsSet("LISTEN_FDS") ? "yes" : "no");
    SOASLLogger::setShared(nullptr);
    return 0;
}
