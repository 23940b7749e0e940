/*
 * Runs the built command-line programs as real child processes and checks how they report their
 * usage. The data slot lists program, arguments and expected exit code; the test slot starts the
 * program, waits for it to end and reads both output channels. The expected exit code also selects
 * the channel that must carry the usage line, so a row needs no column for it. The programs must
 * be built beforehand, in the directory named by ORVANTI_BUILD_BIN.
 */
#include "TestCase.h"

#include <QProcess>
#include <QtTest>

// --help prints the usage on standard output and succeeds; a wrong command line prints it on
// standard error and fails with the program's usage status.
class TestProgramOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usage_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        const QStringList help { QStringLiteral("--help") };
        QTest::newRow("sim --help") << "talimore-sim" << help << 0;
        QTest::newRow("sim -h") << "talimore-sim" << QStringList { "-h" } << 0;
        QTest::newRow("sim --help after options") << "talimore-sim" << QStringList { "--verbose", "--help" } << 0;
        QTest::newRow("sim ctl --help") << "talimore-sim" << QStringList { "ctl", "--help" } << 0;
        QTest::newRow("sim wrong option") << "talimore-sim" << QStringList { "--no-such-option" } << 2;
        QTest::newRow("sim without config") << "talimore-sim" << QStringList {} << 2;
        QTest::newRow("sim ctl wrong command") << "talimore-sim" << QStringList { "ctl", "ring" } << 2;
        QTest::newRow("cli --help") << "orvanti-cli" << help << 0;
        QTest::newRow("cli wrong command") << "orvanti-cli" << QStringList { "no-such-command" } << 2;
        QTest::newRow("cli without command") << "orvanti-cli" << QStringList {} << 2;
        QTest::newRow("agent --help") << "RYVAgent" << help << 0;
        QTest::newRow("agent wrong option") << "RYVAgent" << QStringList { "--no-such-option" } << 2;
        QTest::newRow("fax backend --help") << "orvantifax" << help << 0;
        // The printing system's convention for a backend: a wrong call stops the queue (4).
        QTest::newRow("fax backend wrong call") << "orvantifax" << QStringList { "1", "user" } << 4;
    }
    void usage()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        // With the variable unset the path becomes "/talimore-sim", and the check below fails with
        // that path as its message.
        const QString path = qEnvironmentVariable("ORVANTI_BUILD_BIN") + QLatin1Char('/') + program;
        QVERIFY2(QFileInfo(path).isExecutable(), qPrintable(path));
        QProcess process;
        process.start(path, arguments);
        // False also when the program could not be started, so a hang beyond 20 seconds and a
        // failed start both end the row here.
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        // Both sides are lower-cased, so "Usage: RYVAgent" matches the expected "usage: ryvagent".
        // Expected code 0 reads standard output, 2 or 4 standard error.
        const QByteArray usage = (exitCode == 0 ? out : err).toLower();
        QVERIFY2(usage.contains("usage: " + program.toLower().toUtf8()), (out + err).constData());
        if (exitCode == 0)
            QVERIFY2(err.isEmpty(), err.constData());
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_program_options, TestProgramOptions)
#include "tst_programoptions.moc"
