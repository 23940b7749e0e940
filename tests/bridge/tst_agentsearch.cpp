/*
 * Runs a copy of the agentlocator program from a temporary folder and compares the path it prints
 * with the build tree's RYVAgent. The data rows switch ORVANTI_BUILD_BIN on and off in the child's
 * environment. The test process needs that variable in both rows, because it finds the two
 * programs through it.
 */
#include "TestCase.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestAgentSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An installed program outside the build tree finds the build tree's agent only when the
    // environment points there.
    void buildTreeOnlyByEnvironment_data()
    {
        QTest::addColumn<bool>("pointThere");
        QTest::newRow("environment unset") << false;
        QTest::newRow("ORVANTI_BUILD_BIN set") << true;
    }
    void buildTreeOnlyByEnvironment()
    {
        QFETCH(bool, pointThere);
        const QString buildBin = qEnvironmentVariable("ORVANTI_BUILD_BIN");
        QVERIFY(QFileInfo(buildBin + QStringLiteral("/RYVAgent")).isExecutable());
        QTemporaryDir elsewhere;
        const QString locator = elsewhere.filePath(QStringLiteral("agentlocator"));
        QVERIFY(QFile::copy(buildBin + QStringLiteral("/agentlocator"), locator));
        QVERIFY(QFile::setPermissions(locator, QFile::ReadOwner | QFile::ExeOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ORVANTI_AGENT_PATH"));
        // The child starts from this process's environment, so the variable has to come out first;
        // otherwise the unset row would still pass on the value the test itself was started with.
        env.remove(QStringLiteral("ORVANTI_BUILD_BIN"));
        if (pointThere)
            env.insert(QStringLiteral("ORVANTI_BUILD_BIN"), buildBin);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(locator, {});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        const QString found = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        const QString buildAgent = QFileInfo(buildBin + QStringLiteral("/RYVAgent")).absoluteFilePath();
        // Without the variable the locator may print another path or nothing; only the build
        // tree's agent is ruled out.
        if (pointThere)
            QCOMPARE(found, buildAgent);
        else
            QVERIFY2(found != buildAgent, qPrintable(found));
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_bridge_agent_search, TestAgentSearch)
#include "tst_agentsearch.moc"
