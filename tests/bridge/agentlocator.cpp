// Prints where the bridge finds the agent, as seen by a program outside the build tree.
#include "RYVAgentBridge.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", RYVAgentBridge::agentBundle().toLocal8Bit().constData());
    return 0;
}
