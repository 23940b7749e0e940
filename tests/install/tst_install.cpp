// The user's share of the installation against real peers: unit files that systemd-analyze
// accepts, the check-in behind systemd-socket-activate, the fax queue in the tests' private
// cupsd, and the removal of everything again.
#include "KVInstallation.h"
#include "KVKeychain.h"
#include "KVListStore.h"
#include "KVLoginItems.h"
#include "KVMigration.h"
#include "KVUnitFile.h"
#include "Paths.h"
#include "Settings.h"
#include "TestCase.h"
#include "ZNTFirstRunInstaller.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// The same name is asked for through the real lpadmin and lpstat, so the queue that setupPrinter()
// creates has to carry exactly this name. The "ORVANTI_FAX" used further down differs in letter
// case alone.
const QString Queue = QStringLiteral("Orvanti_Fax");

// A status of -1 stands for a program that did not start, crashed or ran out of time. Exit codes
// on Linux lie between 0 and 255, so -1 cannot be mistaken for one.
struct Run {
    int status = -1;
    QString output;
};

// Blocks until the program ends or the time is up. Both output channels are merged, so an expected
// empty output also means that nothing came on standard error.
Run run(const QString &program, const QStringList &arguments, int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    // False also when the program could not be started, not just after the timeout; kill() then
    // has nothing to do. Whatever was printed until then is dropped, and the caller sees status -1
    // with an empty output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

Run lpstat(const QStringList &arguments)
{
    // The tests search the output for English text such as "Location:", so the locale is fixed to
    // C for this one command. env finds lpstat through PATH and hands on CUPS_SERVER from our own
    // environment.
    return run(QStringLiteral("/usr/bin/env"),
        QStringList { QStringLiteral("LC_ALL=C"), QStringLiteral("lpstat") } + arguments);
}

// A program that logs each call's arguments, one per line after a "--call" line, then runs
// the real one (or fails when `real` is empty).
QString recorder(const QString &folder, const QString &name, const QString &real)
{
    // The log lies beside the script as "<path>.log", which is where calls() and clearCalls() look
    // for it. Both `path` and `real` end up between single quotes in the script, so neither may
    // contain one.
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // With exec the real program replaces the shell, so the caller gets its exit status and output
    // unchanged, and "$@" keeps arguments with spaces or quotes in one piece.
    const QString body = real.isEmpty() ? QStringLiteral("echo refused >&2; exit 1\n")
                                        : QStringLiteral("exec '%1' \"$@\"\n").arg(real);
    // printf repeats its format for each argument: a call with -x Orvanti_Fax appends the three
    // lines "--call", "-x" and "Orvanti_Fax". Because the log is appended to, calls add up until
    // clearCalls().
    file.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' --call \"$@\" >> '%1.log'\n").arg(path).toUtf8() + body.toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Splits the log back into one argument list per call, in the order they were made. A missing log
// gives an empty list, the same as no call. Empty arguments are lost, and an argument with a line
// break would come back as several.
QList<QStringList> calls(const QString &recorderPath)
{
    QFile file(recorderPath + QStringLiteral(".log"));
    QList<QStringList> result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line == QLatin1String("--call"))
            result.append(QStringList());
        else if (!result.isEmpty())
            result.last() << line;
    }
    return result;
}

// Deleting is enough to start again from zero, since the recorder's ">>" creates the log anew at
// the next call.
void clearCalls(const QString &recorderPath) { QFile::remove(recorderPath + QStringLiteral(".log")); }

bool setModificationTime(const QString &path, qint64 secondsSinceEpoch)
{
    // The order of the fields is access time, then modification time; both get the same value, in
    // whole seconds.
    struct utimbuf times {
        secondsSinceEpoch, secondsSinceEpoch
    };
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

} // namespace

// The slots run in the order they are declared and share one home folder, one process environment
// and one recorder log per tool. A test therefore clears the log before it counts calls and takes
// away what it left in the home. removal() uses up the single uninstallation a process may do, so
// no other test can go through that path.
class TestInstall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void execStartQuoting_data();
    void execStartQuoting();
    void launchJob();
    void checkIn_data();
    void checkIn();
    void faxQueue();
    void faxQueueAdministrationRefused();
    void hangingCommandIsStopped();
    void firstRunInstaller();
    void removal();
    void formerVersion();
    void formerVersionClashes_data();
    void formerVersionClashes();

private:
    KVInstallation::Tools tools() const;
    bool haveCups() const { return !m_cupsServer.isEmpty(); }
    void restoreQueue();
    QStringList verifyUnits() const;

    // Kept apart on purpose: removal() lists all files left in m_home, and the recorders, their
    // logs, the PPD and the program copies in m_tools must not show up there.
    QTemporaryDir m_home;
    QTemporaryDir m_tools;
    QString m_cupsServer;
    QString m_ppd;
    QString m_systemctl;
    QString m_lpadmin;
    QString m_program;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_home.isValid() && m_tools.isValid());
    // Our own home: the units, settings and files below are the test's alone.
    qputenv("HOME", m_home.path().toUtf8());
    // Set before any path or setting is asked for, and inherited by the commands started later, so
    // that systemctl and systemd-analyze look at the same unit folder as the code under test.
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (m_home.path() + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_CACHE_HOME", (m_home.path() + QStringLiteral("/.cache")).toUtf8());
    QDir().mkpath(m_home.path() + QStringLiteral("/runtime"));
    // The XDG base directory specification wants the runtime folder to be accessible to its owner
    // alone, hence mode 0700.
    QFile::setPermissions(m_home.path() + QStringLiteral("/runtime"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (m_home.path() + QStringLiteral("/runtime")).toUtf8());

    m_systemctl = recorder(m_tools.path(), QStringLiteral("systemctl"), QStringLiteral("/usr/bin/systemctl"));
    m_lpadmin = recorder(m_tools.path(), QStringLiteral("lpadmin"), QStringLiteral("/usr/sbin/lpadmin"));
    // A program in a folder whose name needs quoting in a unit file.
    const QString folder = m_tools.path() + QStringLiteral("/my apps 100%t $HOME");
    // In an unquoted, unescaped ExecStart= each odd part would be changed by systemd: the space
    // would end the program's path, %t would become the runtime folder, and $HOME would be taken
    // for a variable.
    QVERIFY(QDir().mkpath(folder));
    m_program = folder + QStringLiteral("/orvanti-client");
    // A real executable, because systemd-analyze verify complains about an ExecStart program that
    // is missing or cannot be run. Should it ever be started, it ends at once with success.
    QVERIFY(QFile::copy(QStringLiteral("/bin/true"), m_program));

    // A PPD whose date the tests set.
    m_ppd = m_tools.path() + QStringLiteral("/OrvantiFax.ppd.gz");
    // A copy, so that changing the date does not touch the file in the build tree.
    // ORVANTI_BUILD_BIN has to be set for it to be found.
    QVERIFY(QFile::copy(
        qEnvironmentVariable("ORVANTI_BUILD_BIN") + QStringLiteral("/../faxbackend/OrvantiFax.ppd.gz"), m_ppd));
    QVERIFY(setModificationTime(m_ppd, 1700000000));

    m_cupsServer = qEnvironmentVariable("ORVANTI_TEST_CUPS_SERVER");
    if (haveCups())
        qputenv("CUPS_SERVER", m_cupsServer.toUtf8()); // for us and the commands we start
}

void TestInstall::cleanupTestCase()
{
    if (haveCups())
        restoreQueue();
}

// Puts the queue back to a known state whichever spelling a test left behind. Removing a queue
// that does not exist fails, and that result is deliberately not looked at.
void TestInstall::restoreQueue()
{
    // As scripts/services/cups.sh made it, for the fax backend's tests.
    for (const QString &name : { QStringLiteral("ORVANTI_FAX"), Queue })
        run(QStringLiteral("/usr/sbin/lpadmin"), { QStringLiteral("-x"), name });
    // Calls the real lpadmin, not the recorder, so the counts in m_lpadmin's log hold nothing but
    // the installation's own calls. -E must come after -p: there it enables the queue and lets it
    // accept jobs, while before it would ask for encryption. With abort-job a failed job is
    // dropped and does not stop the queue.
    run(QStringLiteral("/usr/sbin/lpadmin"),
        { QStringLiteral("-p"), Queue, QStringLiteral("-E"), QStringLiteral("-v"),
            QStringLiteral("orvantifax://OrvantiFax"), QStringLiteral("-P"), m_ppd, QStringLiteral("-o"),
            QStringLiteral("printer-error-policy=abort-job") });
}

// Each call builds a fresh set, so a test can change single fields without affecting the others.
// lpstat is not set here and keeps the default of Tools; the tests for a refused and a hanging
// command replace it.
KVInstallation::Tools TestInstall::tools() const
{
    KVInstallation::Tools t;
    t.systemctl = m_systemctl;
    t.lpadmin = m_lpadmin;
    t.ppdFile = m_ppd;
    t.program = m_program;
    // Both kinds of quotes and spaces are in the name, so a mistake in passing it as one argument,
    // or in quoting it for a shell, changes the result.
    t.computerName = QStringLiteral("Kim's \"front desk\" PC");
    return t;
}

// Status and output come back as one list, so a failed comparison shows systemd-analyze's messages
// too. The tests expect "0" and an empty text, because a mere warning can be printed with exit
// status 0.
QStringList TestInstall::verifyUnits() const
{
    const Run verify = run(QStringLiteral("systemd-analyze"),
        { QStringLiteral("verify"), QStringLiteral("--user"), KVInstallation::socketUnitPath(),
            KVInstallation::serviceUnitPath() });
    return { QString::number(verify.status), verify.output };
}

void TestInstall::execStartQuoting_data()
{
    // A row with `representable` false expects execValue() to return a null string, which tells
    // the caller not to write the path at all.
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("representable");
    QTest::newRow("plain") << "/usr/bin/orvanti-client" << true;
    QTest::newRow("space, specifier, variable") << "/home/x/My Apps/100%u/$HOME/orvanti-client" << true;
    QTest::newRow("quote") << "/opt/it's/orvanti-client" << false;
    QTest::newRow("backslash") << "/opt/a\\b/orvanti-client" << false;
    // Written as it is, this path would end the ExecStart= line after "/tmp/a", and the rest would
    // be read as a directive of its own.
    QTest::newRow("line break") << "/tmp/a\nExecStartPre=/bin/evil" << false;
}

void TestInstall::execStartQuoting()
{
    QFETCH(QString, program);
    QFETCH(bool, representable);
    const QString value = KVUnitFile::execValue(program);
    // Tests for null, not for empty, since null is the sign for a path that cannot be written.
    QCOMPARE(!value.isNull(), representable);
    if (representable)
        QCOMPARE(KVUnitFile::execProgram(value + QStringLiteral(" --flag")), program);
}

// Goes through the life of one pair of units, each step starting from the files the one before
// left: created, unchanged, program moved, damaged, removed. The steps cannot be reordered, and
// the call counts hold because the log is cleared before the first and the second.
void TestInstall::launchJob()
{
    const QString user = Paths::userName();
    clearCalls(m_systemctl);
    KVInstallation installation(tools());

    // A fresh account: both units from the templates, the bridge's socket path, enabled.
    installation.setupLaunchd();
    KVUnitFile socket;
    KVUnitFile service;
    QVERIFY(socket.load(KVInstallation::socketUnitPath()));
    QVERIFY(service.load(KVInstallation::serviceUnitPath()));
    QCOMPARE(socket.value(QStringLiteral("Socket"), QStringLiteral("ListenStream")), Paths::launchSocketPath(user));
    QCOMPARE(
        socket.value(QStringLiteral("Socket"), QStringLiteral("FileDescriptorName")), QStringLiteral("StartSocket"));
    QCOMPARE(KVUnitFile::execProgram(service.value(QStringLiteral("Service"), QStringLiteral("ExecStart"))), m_program);
    QCOMPARE(verifyUnits(), (QStringList { QStringLiteral("0"), QString() }));
    QCOMPARE(calls(m_systemctl).size(), 3); // disable, daemon-reload, enable
    QCOMPARE(calls(m_systemctl).last(),
        (QStringList { QStringLiteral("--user"), QStringLiteral("enable"), QStringLiteral("--now"),
            QLatin1String(KVInstallation::JobName) + QStringLiteral(".socket") }));
    // The link is made by the real systemctl behind the recorder, following WantedBy= in the
    // socket unit. It shows that the enable call took effect and was not just issued.
    QVERIFY(QFileInfo(Paths::userUnitsFolder() + QStringLiteral("/sockets.target.wants/com.orvanti.Client.socket"))
                .isSymLink());

    // Nothing changed: no command at all.
    clearCalls(m_systemctl);
    installation.setupLaunchd();
    QVERIFY(calls(m_systemctl).isEmpty());

    // The program moved: only its path is rewritten; the user's own lines and the socket stay.
    QFile edit(KVInstallation::serviceUnitPath());
    QVERIFY(edit.open(QIODevice::Append));
    // Appended at the end of the file, so the line belongs to whichever section comes last. The
    // check for Environment in [Service] further down relies on that being the service unit's last
    // section.
    edit.write("Environment=ORVANTI_MINE=1\n");
    edit.close();
    // `socket` is loaded again below, so its present text is kept here for a byte-by-byte
    // comparison.
    const QByteArray socketBefore = socket.text();
    const QString moved = m_tools.path() + QStringLiteral("/moved/orvanti-client");
    QDir().mkpath(QFileInfo(moved).absolutePath());
    QVERIFY(QFile::copy(m_program, moved));
    KVInstallation::Tools movedTools = tools();
    movedTools.program = moved;
    // A second object carries the new path while `installation` still holds m_program. The repair
    // of the damaged unit further down therefore goes back to the first program.
    KVInstallation(movedTools).setupLaunchd();
    QVERIFY(service.load(KVInstallation::serviceUnitPath()));
    QCOMPARE(KVUnitFile::execProgram(service.value(QStringLiteral("Service"), QStringLiteral("ExecStart"))), moved);
    QCOMPARE(service.value(QStringLiteral("Service"), QStringLiteral("Environment")), QStringLiteral("ORVANTI_MINE=1"));
    QVERIFY(socket.load(KVInstallation::socketUnitPath()));
    QCOMPARE(socket.text(), socketBefore);
    QCOMPARE(calls(m_systemctl).size(), 3);

    // Edited into garbage: written anew.
    QFile garbage(KVInstallation::serviceUnitPath());
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // Damaged in three ways: control bytes, a section header without its closing bracket, and a
    // quote that is never closed. Changing single values in such text would not give a valid unit.
    garbage.write("\x01\x02[Service\nExecStart=\"unterminated\n");
    garbage.close();
    installation.setupLaunchd();
    QCOMPARE(verifyUnits(), (QStringList { QStringLiteral("0"), QString() }));

    // Gone again, with the start socket (a real one where systemd would listen).
    QLocalServer listener;
    QVERIFY(QDir().mkpath(Paths::socketFolder()));
    // listen() creates the socket file, standing in for systemd. shutdownLaunchd() has to remove
    // the path itself, since the server here is still listening when that is checked.
    QVERIFY(listener.listen(Paths::launchSocketPath(user)));
    installation.shutdownLaunchd();
    QVERIFY(!QFile::exists(KVInstallation::socketUnitPath()));
    QVERIFY(!QFile::exists(KVInstallation::serviceUnitPath()));
    QVERIFY(!QFileInfo(Paths::userUnitsFolder() + QStringLiteral("/sockets.target.wants")).exists());
    QVERIFY(!QFile::exists(Paths::launchSocketPath(user)));
}

void TestInstall::checkIn_data()
{
    QTest::addColumn<QString>("fdName"); // empty: not started by socket activation
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("logLine");
    // The helper checks in twice, but one knock is made, so one connection is taken in all, and
    // the line says 1 whichever of the two calls finds it.
    QTest::newRow("start socket") << "StartSocket" << true << "took 1 pending connections";
    QTest::newRow("unknown socket") << "Other" << false << "No known sockets found to answer requests on!";
    QTest::newRow("no hand-over") << "" << false << "";
}

void TestInstall::checkIn()
{
    QFETCH(QString, fdName);
    QFETCH(bool, taken);
    QFETCH(QString, logLine);
    const QString helper = qEnvironmentVariable("ORVANTI_BUILD_BIN") + QStringLiteral("/installcheckin");
    const QString path = m_home.path() + QStringLiteral("/runtime/start.socket");
    // A socket file left by the row before would let the wait for it succeed at once, before
    // systemd-socket-activate listens on the new one.
    QFile::remove(path);

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QString log;
    // Output is gathered by the event loop, which the QTRY macros keep running. A plain blocking
    // wait for the text in `log` would not see it grow.
    connect(&process, &QProcess::readyRead, this, [&] { log += QString::fromUtf8(process.readAll()); });
    if (fdName.isEmpty()) {
        // Variables meant for another process are left alone and not reported.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Under systemd's protocol the descriptors belong to the process whose number is in
        // LISTEN_PID. Process 1 is never the helper, so it must not claim any.
        env.insert(QStringLiteral("LISTEN_PID"), QStringLiteral("1"));
        env.insert(QStringLiteral("LISTEN_FDS"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(helper, QStringList());
    } else {
        // Listens on `path`, starts the helper at the first connection and hands it the listening
        // socket under the name given with --fdname. The helper is therefore not running before
        // the knock.
        process.start(QStringLiteral("systemd-socket-activate"),
            { QStringLiteral("-l"), path, QStringLiteral("--fdname=") + fdName, helper });
        QTRY_VERIFY(QFile::exists(path));
        // The knock: a connection that stays pending until the program takes it.
        QLocalSocket knock;
        knock.connectToServer(path);
        QVERIFY(knock.waitForConnected(5000));
        // Taking the connection also closes it, which the client side sees as a disconnect. With
        // an unknown socket name nobody accepts it, so there is no such change to wait for.
        if (taken)
            QTRY_COMPARE(knock.state(), QLocalSocket::UnconnectedState);
    }
    // systemd-socket-activate itself stays to listen on: done once the program is.
    QTRY_VERIFY2(log.contains(QLatin1String("LISTEN_FDS left:")), qPrintable(log));
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
    }
    if (logLine.isEmpty()) {
        QVERIFY2(!log.contains(QLatin1String("sockets found")) && !log.contains(QLatin1String("pending connections"))
                && !log.contains(QLatin1String("Check-in failed")),
            qPrintable(log));
    } else {
        QVERIFY2(log.contains(logLine), qPrintable(log));
    }
    // Expected in all three rows, also where LISTEN_PID named another process: after the check-in
    // the variable is gone from the environment, so programs started later cannot mistake it for
    // their own.
    QVERIFY2(log.contains(QLatin1String("LISTEN_FDS left: no")), qPrintable(log));
}

void TestInstall::faxQueue()
{
    if (!haveCups())
        QSKIP("no private cupsd (scripts/test starts one)");
    KVInstallation installation(tools());
    // The queue exists before the test, made for the fax backend's tests. Both it and the
    // remembered PPD date have to go, or the first setupPrinter() would find something to compare
    // with and not take the path of a new installation.
    run(QStringLiteral("/usr/sbin/lpadmin"), { QStringLiteral("-x"), Queue });
    Settings::client().remove(QLatin1String(KVInstallation::PPDDateKey));
    clearCalls(m_lpadmin);

    // Created, with the computer's name as one argument, quotes and all.
    installation.setupPrinter();
    // The log is not cleared again in this test, so the numbers run on: 1 after creating, still 1
    // with nothing changed, 2 after the new PPD date, still 2, then 3 for the queue in other
    // letters.
    QCOMPARE(calls(m_lpadmin).size(), 1);
    QVERIFY(lpstat({ QStringLiteral("-v"), Queue }).output.contains(QLatin1String("orvantifax://OrvantiFax")));
    const Run details = lpstat({ QStringLiteral("-l"), QStringLiteral("-p"), Queue });
    QVERIFY2(details.output.contains(QStringLiteral("Location: Kim's \"front desk\" PC")), qPrintable(details.output));

    // Nothing changed: no lpadmin at all.
    installation.setupPrinter();
    QCOMPARE(calls(m_lpadmin).size(), 1);

    // A new PPD: updated in place.
    QVERIFY(setModificationTime(m_ppd, 1710000000));
    installation.setupPrinter();
    QCOMPARE(calls(m_lpadmin).size(), 2);
    // The update names just the PPD and the device. Location and description are not passed again,
    // so a text someone changed in the meantime stays.
    QCOMPARE(calls(m_lpadmin).last(),
        (QStringList { QStringLiteral("-p"), Queue, QStringLiteral("-P"), m_ppd, QStringLiteral("-v"),
            QStringLiteral("orvantifax://OrvantiFax") }));
    installation.setupPrinter();
    QCOMPARE(calls(m_lpadmin).size(), 2);

    // Another letter case (and a PPD date not seen yet): found and updated, not made twice.
    run(QStringLiteral("/usr/sbin/lpadmin"), { QStringLiteral("-x"), Queue });
    // Made with the real lpadmin, so this call does not enter the log. The installation has to
    // find the queue under this spelling and pass that spelling to -p.
    QCOMPARE(run(QStringLiteral("/usr/sbin/lpadmin"),
                 { QStringLiteral("-p"), QStringLiteral("ORVANTI_FAX"), QStringLiteral("-E"), QStringLiteral("-v"),
                     QStringLiteral("orvantifax://OrvantiFax") })
                 .status,
        0);
    Settings::client().remove(QLatin1String(KVInstallation::PPDDateKey));
    installation.setupPrinter();
    QCOMPARE(calls(m_lpadmin).last().mid(0, 2), (QStringList { QStringLiteral("-p"), QStringLiteral("ORVANTI_FAX") }));
    const QString accepting = lpstat({ QStringLiteral("-a") }).output;
    QCOMPARE(accepting.count(QStringLiteral("orvanti_fax"), Qt::CaseInsensitive), 1);
    QCOMPARE(calls(m_lpadmin).size(), 3);

    // Removed.
    installation.removePrinter();
    // The search ignores case, so neither spelling may be left.
    QVERIFY(!lpstat({ QStringLiteral("-a") }).output.contains(QLatin1String("ORVANTI_FAX"), Qt::CaseInsensitive));
    restoreQueue();
}

void TestInstall::faxQueueAdministrationRefused()
{
    // Where lpadmin refuses, the user is told once, with the command to run.
    KVInstallation::Tools refusing = tools();
    refusing.lpadmin = recorder(m_tools.path(), QStringLiteral("lpadmin-refusing"), QString());
    refusing.lpstat = QStringLiteral("/bin/false"); // no queue listed: create
    KVInstallation installation(refusing);
    QSignalSpy told(&installation, &KVInstallation::printerAdministrationFailed);
    installation.setupPrinter();
    installation.setupPrinter();
    // The second attempt runs lpadmin again, which shows that a refusal is not remembered as done.
    // The signal, however, is sent for the first one alone.
    QCOMPARE(calls(refusing.lpadmin).size(), 2);
    QCOMPARE(told.size(), 1);
    // The command is meant to be pasted into a shell. A single quote inside single quotes is
    // written by closing them, adding an escaped quote and opening them again, so Kim's becomes
    // 'Kim'\''s'. The double quotes need nothing further.
    QCOMPARE(told.first().first().toString(),
        QStringLiteral("sudo %1 -p Orvanti_Fax -D 'Orvanti Fax' -P %2 -E -v orvantifax://OrvantiFax -L 'Kim'\\''s "
                       "\"front desk\" PC'")
            .arg(refusing.lpadmin, m_ppd));
}

void TestInstall::hangingCommandIsStopped()
{
    const QString pidFile = m_tools.path() + QStringLiteral("/hanging.pid");
    const QString hanging = m_tools.path() + QStringLiteral("/lpstat-hanging");
    QFile script(hanging);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The shell writes its own process number and then becomes the sleep through exec, so the
    // number in the file is that of the process that hangs. Without exec the sleep would be a
    // child, and ending the shell could leave it running unnoticed.
    script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 120\n").arg(pidFile).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // The local variable hides the method of the same name, hence this->.
    KVInstallation::Tools tools = this->tools();
    tools.lpstat = hanging;
    tools.lpadmin = recorder(m_tools.path(), QStringLiteral("lpadmin-after-hang"), QString());
    QElapsedTimer clock;
    clock.start();
    KVInstallation(tools).setupPrinter();
    // Stopped at its limit; the listing counts as failed, so the queue is to be created.
    QVERIFY2(clock.elapsed() >= 10000 && clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    // Signal 0 delivers nothing and just asks whether the process exists. A process that was
    // killed but not yet waited for would still count as existing, so this also shows that it was
    // reaped.
    QVERIFY(::kill(pid.readAll().trimmed().toInt(), 0) != 0);
    QCOMPARE(calls(tools.lpadmin).size(), 1);
}

void TestInstall::firstRunInstaller()
{
    // A build tree: the program in bin/ next to CMakeCache.txt; neither backend nor PPD installed.
    const QString build = m_tools.path() + QStringLiteral("/it's a build");
    QVERIFY(QDir().mkpath(build + QStringLiteral("/bin")));
    // Creates an empty file; its presence next to bin/ is enough to mark the folder as a build
    // tree.
    QFile(build + QStringLiteral("/CMakeCache.txt")).open(QIODevice::WriteOnly);
    const QString program = build + QStringLiteral("/bin/orvanti-client");
    const QString backend = m_tools.path() + QStringLiteral("/orvantifax");
    ZNTFirstRunInstaller fromBuild(backend, m_ppd, program);
    // m_ppd does exist at this point, so the missing backend alone makes an installation
    // necessary. Once an empty file is put in its place below, the answer changes.
    QVERIFY(fromBuild.needInstall());
    // The folder is called "it's a build", so the expected command ends in it'\''s a build' after
    // shell quoting.
    QCOMPARE(fromBuild.installCommand(),
        QStringLiteral("sudo cmake --install '%1'")
            .arg(build)
            .replace(QStringLiteral("it's"), QStringLiteral("it'\\''s")));
    QFile(backend).open(QIODevice::WriteOnly);
    QVERIFY(!fromBuild.needInstall());
    // No CMakeCache.txt belongs to this program path, so the command refers to the package and not
    // to a build tree.
    QCOMPARE(ZNTFirstRunInstaller(backend, m_ppd, QStringLiteral("/usr/bin/orvanti-client")).installCommand(),
        QStringLiteral("sudo apt install --reinstall orvanti"));

    // The user's share: the autostart entry, made and removed.
    QVERIFY(fromBuild.installIgnoringPreviousInstallations(false));
    QVERIFY(KVLoginItems::isInSessionLoginItems(program));
    fromBuild.deinstall();
    QVERIFY(!QFile::exists(KVLoginItems::entryPath()));
}

void TestInstall::removal()
{
    const QString user = QStringLiteral("removal-test");
    // No argument of the uninstallation names the user, yet the password stored for this name has
    // to be gone at the end. sync() writes the setting to disk before anything reads it from
    // there.
    Settings::client().setValue(QStringLiteral("UserName"), user);
    Settings::client().sync();
    QVERIFY(KVKeychain::writePassword(user, QStringLiteral("secret")).status == KVKeychain::Status::Ok);
    auto installation = std::make_unique<KVInstallation>(tools());
    installation->setupLaunchd();
    if (haveCups())
        installation->setupPrinter();
    QVERIFY(KVLoginItems::addToSessionLoginItems(m_program));
    QDir().mkpath(Paths::applicationSupportFolder() + QStringLiteral("/MonitorScripts"));
    QDir().mkpath(Paths::logsFolder());
    QDir().mkpath(Paths::cacheFolder() + QStringLiteral("/Drag/2"));
    // One empty file for each place the application writes to is enough, as the removal is judged
    // by what is left and not by content. The nested Drag/2 folder checks that subfolders go too.
    for (const QString &file : { Paths::applicationSupportFolder() + QStringLiteral("/lists.sqlite"),
             Paths::cacheFolder() + QStringLiteral("/Drag/2/Fax_R_+4930555010_F1.pdf"),
             Paths::logsFolder() + QStringLiteral("/RYVClientDebugLog.txt"),
             Paths::logsFolder() + QStringLiteral("/RYVAgentDebugLog.txt"),
             Paths::settingsFolder() + QStringLiteral("/agent.conf") }) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Not ours: stays.
    QDir().mkpath(Paths::contactsFolder());
    QFile foreign(Paths::contactsFolder() + QStringLiteral("/kim.vcf"));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.close();

    // Destroyed before the removal starts, which is a static function with its own set of tools
    // and does not need this object.
    installation.reset();

    // As the client runs it: the waits for commands on a thread of their own, the keychain item
    // afterwards from the main thread's loop, which stays free meanwhile.
    auto installer = std::make_shared<ZNTFirstRunInstaller>(QString(), QString(), m_program);
    QObject context;
    int answers = 0;
    bool removed = false;
    QThread *removal = KVInstallation::performUninstallInBackground(tools(), installer, &context, [&](bool ok) {
        ++answers;
        removed = ok;
    });
    QVERIFY(removal && removal->parent() == &context);
    // A count above zero at the end means the timer fired during the removal, so the main thread
    // was not blocked by the commands.
    int turns = 0; // the main thread's loop runs while the steps wait
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(5);
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 30000);
    QVERIFY(removal->isFinished());
    QVERIFY(removed);
    QVERIFY(turns > 0);
    QVERIFY(KVInstallation::uninstalled());

    QStringList left;
    // System is needed to list sockets and dangling links, and Hidden for .config and .local;
    // without them leftovers of these kinds would go unnoticed. Empty folders are not listed, so
    // the application's own folders are checked separately below.
    QDirIterator it(m_home.path(), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next();
    QCOMPARE(left, QStringList { foreign.fileName() });
    for (const QString &folder :
        { Paths::applicationSupportFolder(), Paths::cacheFolder(), Paths::logsFolder(), Paths::settingsFolder() })
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
    QCOMPARE(KVKeychain::readPassword(user).status, KVKeychain::Status::NotFound);
    if (haveCups())
        QVERIFY(!lpstat({ QStringLiteral("-a") }).output.contains(QLatin1String("orvanti_fax"), Qt::CaseInsensitive));

    // Once per process: a second request does nothing.
    clearCalls(m_lpadmin);
    clearCalls(m_systemctl);
    QVERIFY(KVLoginItems::addToSessionLoginItems(m_program));
    // The refused request returns false and must have no effect: the autostart entry just added is
    // still there, and neither tool was called.
    QVERIFY(!KVInstallation(tools()).performUninstall(installer.get()));
    QVERIFY(QFile::exists(KVLoginItems::entryPath()));
    QVERIFY(calls(m_lpadmin).isEmpty() && calls(m_systemctl).isEmpty());
    QFile::remove(KVLoginItems::entryPath());
}

// A home as version 0.1 leaves it while its client runs: the application-support folder under
// the bundle's name with the list store (its newest row still only in the write-ahead log), an
// event script and a fetched recording; the launch job enabled under the former job name and
// listening; "Start at login" on. A start takes all of it over, once, and loses nothing.
void TestInstall::formerVersion()
{
    const QString user = Paths::userName();
    const QString former = Paths::formerApplicationSupportFolder();
    const QString formerStore = former + QLatin1Char('/') + QLatin1String(KVMigration::FormerStoreFileName);
    QVERIFY(QDir().mkpath(former + QStringLiteral("/MonitorScripts")));
    QVERIFY(QDir().mkpath(former + QStringLiteral("/VoiceMail")));
    const QMap<QString, QByteArray> userFiles { { QStringLiteral("MonitorScripts/screen-pop.js"), "// mine\n" },
        { QStringLiteral("VoiceMail/VoiceMail_v1.wav"), "RIFF" } };
    for (auto it = userFiles.begin(); it != userFiles.end(); ++it) {
        QFile file(former + QLatin1Char('/') + it.key());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(it.value()) == it.value().size());
    }
    {
        // The store stays open while its files are copied. Closing the last connection would make
        // SQLite move the log into the main file and delete it, and the row would no longer be in
        // the -wal file alone.
        KVListStore running;
        QVERIFY(running.open(m_tools.path() + QStringLiteral("/running.sql")));
        KVListEntry entry;
        entry.id = QStringLiteral("c1");
        entry.time = QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
        entry.callerNumber = QStringLiteral("+4930555010");
        QVERIFY(running.addEntry(entry));
        for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QVERIFY(QFile::copy(running.path() + suffix, formerStore + suffix));
    }
    // Guards the test itself: with an empty log it would pass without showing that rows in the log
    // survive.
    QVERIFY(QFileInfo(formerStore + QStringLiteral("-wal")).size() > 0);

    // The units as 0.1 wrote and enabled them, its start socket listening.
    const QString formerJob = QLatin1String(KVInstallation::FormerJobName);
    const QString formerSocketPath
        = Paths::runtimeFolder() + QStringLiteral("/com.orvanti.pro.client_for_mac.%1.socket").arg(user);
    const QString units = Paths::userUnitsFolder() + QLatin1Char('/');
    const QString formerLink = units + QStringLiteral("sockets.target.wants/") + formerJob + QStringLiteral(".socket");
    QVERIFY(QDir().mkpath(units + QStringLiteral("sockets.target.wants")));
    KVUnitFile formerSocket(QByteArrayLiteral("[Unit]\nDescription=Orvanti Client start socket\n\n[Socket]\n"
                                              "FileDescriptorName=StartSocket\nSocketMode=0600\nService=")
        + formerJob.toUtf8() + QByteArrayLiteral(".service\n\n[Install]\nWantedBy=sockets.target\n"));
    // A percent sign starts a specifier in a unit file, so one in the path has to be doubled to be
    // taken literally.
    formerSocket.setValue(
        QStringLiteral("Socket"), QStringLiteral("ListenStream"), KVUnitFile::escapeSpecifiers(formerSocketPath));
    QVERIFY(formerSocket.save(units + formerJob + QStringLiteral(".socket")));
    KVUnitFile formerService(QByteArrayLiteral("[Unit]\nDescription=Orvanti Client\nAfter=graphical-session.target\n\n"
                                               "[Service]\nType=simple\n"));
    formerService.setValue(QStringLiteral("Service"), QStringLiteral("ExecStart"), KVUnitFile::execValue(m_program));
    QVERIFY(formerService.save(units + formerJob + QStringLiteral(".service")));
    // Made by hand in place of systemctl enable, so that the former unit counts as enabled without
    // an entry in the recorder's log.
    QVERIFY(QFile::link(units + formerJob + QStringLiteral(".socket"), formerLink));
    QLocalServer formerListener;
    QVERIFY(formerListener.listen(formerSocketPath));

    const QString formerEntry = Paths::autostartFolder() + QStringLiteral("/orvanti-client.desktop");
    QVERIFY(KVLoginItems::addToSessionLoginItems(m_program));
    // Written by the present code and then given the former file name, so the entry differs from a
    // current one in its name alone. Its text is kept to show later that the file was renamed and
    // not rewritten.
    QVERIFY(QFile::rename(KVLoginItems::entryPath(), formerEntry));
    QFile entryFile(formerEntry);
    QVERIFY(entryFile.open(QIODevice::ReadOnly));
    const QByteArray entryText = entryFile.readAll();
    entryFile.close();

    // The start: files first (before the store opens), the launch job with the start-up checks.
    KVMigration::takeOverFormerFiles(QFileInfo(KVListStore::defaultPath()).fileName());
    QVERIFY(!QFileInfo::exists(former));
    for (auto it = userFiles.begin(); it != userFiles.end(); ++it) {
        QFile file(Paths::applicationSupportFolder() + QLatin1Char('/') + it.key());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QCOMPARE(file.readAll(), it.value());
    }
    QVERIFY(QFileInfo::exists(Paths::monitorScriptsFolders().first() + QStringLiteral("/screen-pop.js")));
    {
        KVListStore store;
        QVERIFY(store.open());
        // SQLite finds the log by the store's name plus "-wal". The row is there only if log and
        // store were renamed together.
        QVERIFY(store.entryWithId(KVListKind::Call, QStringLiteral("c1")).has_value());
    }
    QVERIFY(!QFileInfo::exists(formerEntry));
    QFile renamed(KVLoginItems::entryPath());
    QVERIFY(renamed.open(QIODevice::ReadOnly));
    QCOMPARE(renamed.readAll(), entryText);
    QVERIFY(KVLoginItems::isInSessionLoginItems(m_program));

    clearCalls(m_systemctl);
    KVInstallation installation(tools());
    installation.setupLaunchd();
    // exists() follows links and says false for one whose target is gone, so a dangling link would
    // pass without the separate isSymLink().
    for (const QString &gone : { units + formerJob + QStringLiteral(".socket"),
             units + formerJob + QStringLiteral(".service"), formerLink, formerSocketPath })
        QVERIFY2(!QFileInfo::exists(gone) && !QFileInfo(gone).isSymLink(), qPrintable(gone));
    QVERIFY(calls(m_systemctl)
                .contains(QStringList { QStringLiteral("--user"), QStringLiteral("disable"), QStringLiteral("--now"),
                    formerJob + QStringLiteral(".socket") }));
    QVERIFY(QFileInfo(Paths::userUnitsFolder() + QStringLiteral("/sockets.target.wants/com.orvanti.Client.socket"))
                .isSymLink());
    QCOMPARE(verifyUnits(), (QStringList { QStringLiteral("0"), QString() }));

    // Once: the next start finds nothing to take over and changes nothing.
    clearCalls(m_systemctl);
    KVMigration::takeOverFormerFiles(QFileInfo(KVListStore::defaultPath()).fileName());
    installation.setupLaunchd();
    QVERIFY(calls(m_systemctl).isEmpty());
    QVERIFY(QFileInfo::exists(KVListStore::defaultPath()) && !QFileInfo::exists(former));

    // The home is shared with the clash test that follows, which expects to fill the new folder
    // itself.
    installation.shutdownLaunchd();
    QFile::remove(KVLoginItems::entryPath());
    QVERIFY(QDir(Paths::applicationSupportFolder()).removeRecursively());
}

void TestInstall::formerVersionClashes_data()
{
    // An entry in `inNewFolder` keeps the whole former folder where it is; one in `besideStore`
    // lets the folder move but prevents the renaming of the store in it.
    QTest::addColumn<QStringList>("inNewFolder"); // already in $XDG_DATA_HOME/orvanti
    QTest::addColumn<QStringList>("besideStore"); // beside the former store in the former folder
    QTest::addColumn<bool>("folderMoved");
    QTest::addColumn<bool>("storeRenamed");
    QTest::newRow("new folder empty") << QStringList() << QStringList() << true << true;
    QTest::newRow("new folder in use") << QStringList { QStringLiteral("lists.sqlite") } << QStringList() << false
                                       << false;
    // Under the new name the old store would stand beside a log that is not its own, and SQLite
    // pairs the two by name. It therefore keeps its former name, even in the new folder.
    QTest::newRow("new store's log beside the former store")
        << QStringList() << QStringList { QStringLiteral("lists.sqlite-wal") } << true << false;
}

// Nothing of the user's is overwritten or deleted: where a new name holds something, the older
// files stay under their names. Both autostart entries are ours: the new one counts.
void TestInstall::formerVersionClashes()
{
    QFETCH(QStringList, inNewFolder);
    QFETCH(QStringList, besideStore);
    QFETCH(bool, folderMoved);
    QFETCH(bool, storeRenamed);
    const QString former = Paths::formerApplicationSupportFolder();
    const QString current = Paths::applicationSupportFolder();
    // Both folders exist in each row, so the first one shows that an empty new folder does not
    // hinder the move.
    QVERIFY(QDir().mkpath(former) && QDir().mkpath(current));
    auto write = [](const QString &path, const QByteArray &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // A missing file gives a text of its own, so the comparison can tell it from an empty file.
    auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    QVERIFY(write(former + QLatin1Char('/') + QLatin1String(KVMigration::FormerStoreFileName), "old"));
    for (const QString &name : inNewFolder)
        QVERIFY(write(current + QLatin1Char('/') + name, "new"));
    for (const QString &name : besideStore)
        QVERIFY(write(former + QLatin1Char('/') + name, "new"));
    const QString formerEntry = Paths::autostartFolder() + QStringLiteral("/orvanti-client.desktop");
    // The former entry starts another program than the new one. If it replaced the new entry, the
    // check for m_program at the end would fail.
    QVERIFY(KVLoginItems::addToSessionLoginItems(QStringLiteral("/usr/bin/orvanti-client")));
    QVERIFY(QFile::copy(KVLoginItems::entryPath(), formerEntry));
    QVERIFY(KVLoginItems::addToSessionLoginItems(m_program));

    KVMigration::takeOverFormerFiles(QStringLiteral("lists.sqlite"));
    QCOMPARE(QFileInfo::exists(former), !folderMoved);
    // Follows the store to where the row says it should be. Its content "old" shows that it is the
    // user's former file and not one written over it.
    const QString folder = folderMoved ? current : former;
    QCOMPARE(read(folder + QLatin1Char('/')
                 + (storeRenamed ? QStringLiteral("lists.sqlite") : QLatin1String(KVMigration::FormerStoreFileName))),
        QByteArray("old"));
    for (const QString &name : inNewFolder)
        QCOMPARE(read(current + QLatin1Char('/') + name), QByteArray("new"));
    for (const QString &name : besideStore)
        QCOMPARE(read(folder + QLatin1Char('/') + name), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(formerEntry));
    QVERIFY(KVLoginItems::isInSessionLoginItems(m_program));

    QFile::remove(KVLoginItems::entryPath());
    QDir(former).removeRecursively();
    QVERIFY(QDir(current).removeRecursively());
}

ORVANTI_TEST_GUILESS_MAIN(test_install, TestInstall)
#include "tst_install.moc"
