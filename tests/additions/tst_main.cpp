#include "TestCase.h"

#include <QCoreApplication>

// One executable for the area; each test class runs in turn and any failure fails it.
int runPropertyListTests(int argc, char **argv);
int runStringTests(int argc, char **argv);
int runFileManagerTests(int argc, char **argv);
int runWorkspaceTests(int argc, char **argv);

static int runAdditionsTests(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (auto run : { runPropertyListTests, runStringTests, runFileManagerTests, runWorkspaceTests })
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
ORVANTI_TEST_ENTRY(test_additions, runAdditionsTests)
