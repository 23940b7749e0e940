// A fax printed while the user's client is not running: the fax backend knocks at the start
// socket, held here by systemd-socket-activate as the user's service manager would, which
// starts orvanti-client; the client starts its agent and logs in from the keyring, and the
// fax reaches the phone system (the simulator in this process).
#include "SimConfig.h"
#include "SimModel.h"
#include "SimService.h"
#include "TalimoreSim.h"
#include "TestCase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

const QString SimUserName = QStringLiteral("ondemand");
const QString SimPassword = QStringLiteral("on-demand-login");
const QString KeyringPassword = QStringLiteral("orvanti-test");
// Each of the three waits in faxStartsTheClient gets this limit for itself, so a slow but passing
// run can spend up to 270 seconds in them.
constexpr int JobLimitMs = 90000;

// Finds processes by scanning /proc and comparing the comm file and the owner. Linux cuts comm to
// 15 characters, so a longer program name must be passed already cut: gnome-keyring-daemon is
// looked up as "gnome-keyring-d", while "orvanti-client", with 14, fits whole.
QList<pid_t> processesOf(uid_t uid, const QByteArray &name)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        // Entries such as "self" or "sys" are no numbers and are passed over.
        if (!ok)
            continue;
        // A process can end between the listing and this read. The open then fails and the entry
        // is left out, so the result is a snapshot that callers poll when they wait for a change.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name
            && QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() == uid)
            found << pid;
    }
    return found;
}

// Hands over what this test creates as root, so that programs running as the account can write
// there. The path itself is changed first, then all that lies below it.
void chownTree(const QString &path, uid_t uid, gid_t gid)
{
    ::chown(QFile::encodeName(path).constData(), uid, gid);
    // Without QDir::Hidden the walk would pass over .config, and the client's settings would stay
    // with root.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ::chown(QFile::encodeName(it.next()).constData(), uid, gid);
}

} // namespace

class TestOnDemand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void faxStartsTheClient();

private:
    QProcess *asAccount(const QStringList &command);
    void stopAccountProcesses();

    QString m_user;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_runtime;
    QTemporaryDir m_dir;
    QString m_home;
    std::unique_ptr<TalimoreSim> m_sim;
    // Holds each process asAccount started, so that cleanupTestCase can stop those still running.
    // The pointers stay valid because the test object is their parent.
    QList<QProcess *> m_started;
};

// Runs a command with the account's user and group IDs and an environment built from nothing: env
// -i drops all that the test inherited, so a variable the command needs must be listed here. It
// returns right after the start, and the caller waits if it needs the result. The caller must not
// delete the process.
QProcess *TestOnDemand::asAccount(const QStringList &command)
{
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const QString bin = qEnvironmentVariable("ORVANTI_BUILD_BIN");
    // setpriv and env each replace themselves with what they run, so the process ID held by
    // QProcess ends up being that of the command.
    process->start(QStringLiteral("setpriv"),
        QStringList { QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
            QStringLiteral("--init-groups"), QStringLiteral("env"), QStringLiteral("-i"),
            QStringLiteral("HOME=") + m_home, QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime,
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + m_runtime + QStringLiteral("/bus"),
            QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C"),
            QStringLiteral("QT_QPA_PLATFORM=offscreen"),
            QStringLiteral("ORVANTI_AGENT_PATH=") + bin + QStringLiteral("/RYVAgent"),
            QStringLiteral("CUPS_SERVER=127.0.0.1:") + qEnvironmentVariable("ORVANTI_TEST_CUPS_PORT") }
            + command);
    m_started << process;
    return process;
}

// Sends SIGKILL without waiting for the processes to go. The client comes first because it is what
// starts the agent.
void TestOnDemand::stopAccountProcesses()
{
    for (const QByteArray &name : { QByteArray("orvanti-client"), QByteArray("RYVAgent") }) {
        for (pid_t pid : processesOf(m_uid, name))
            ::kill(pid, SIGKILL);
    }
}

void TestOnDemand::initTestCase()
{
    // Root is needed to switch to the account's IDs, to change file owners and to signal the
    // account's processes.
    if (qEnvironmentVariableIsEmpty("ORVANTI_TEST_CUPS_SERVER") || getuid() != 0)
        QSKIP("needs the private cupsd and its fax account (scripts/test, as root)");
    // The entry lies in static storage that a later lookup may overwrite, so the name and IDs are
    // copied out at once.
    const passwd *pw = getpwnam(qgetenv("ORVANTI_TEST_FAX_USER").constData());
    QVERIFY(pw);
    m_user = QString::fromLocal8Bit(pw->pw_name);
    m_uid = pw->pw_uid;
    m_gid = pw->pw_gid;
    m_runtime = QStringLiteral("/run/user/%1").arg(m_uid);
    stopAccountProcesses(); // nothing of the account runs: the fax must start it
    // A killed process stays in /proc for a moment, hence the polling.
    QTRY_VERIFY(processesOf(m_uid, "RYVAgent").isEmpty());

    SimConfig config;
    config.accounts << SimAccount { SimUserName, SimPassword, QStringLiteral("On Demand"),
        { QStringLiteral("+4930555030") }, { QStringLiteral("DESK-1") } };
    m_sim = std::make_unique<TalimoreSim>(config);
    TalimoreSim::Options options;
    options.noControl = true;
    QString error;
    QVERIFY2(m_sim->start(options, &error), qPrintable(error));
    QTRY_VERIFY(m_sim->isReady());

    // The account's home: the client's settings, its keyring, the documents it prints.
    QVERIFY(
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));
    // The temporary folder still belongs to root. The execute bit for others, set above, lets the
    // account pass through to its home and to the PDF without being able to list the folder.
    m_home = m_dir.path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/.config/orvanti")));
    {
        // QSettings writes its file at the latest when it is destroyed, so this block must close
        // before chownTree runs; otherwise the file could appear later, owned by root.
        QSettings settings(m_home + QStringLiteral("/.config/orvanti/client.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("UserName"), SimUserName);
        settings.setValue(QStringLiteral("ServerName"), QStringLiteral("localhost"));
        // The port is read from the running simulator, which is why it is started before the
        // settings are written.
        settings.setValue(QStringLiteral("ServerPort"), m_sim->xmppPort());
        settings.setValue(QStringLiteral("AutoLogin"), true);
        settings.setValue(QStringLiteral("AutoStart"), false);
        settings.setValue(QStringLiteral("SplashScreen"), false);
    }
    chownTree(m_home, m_uid, m_gid);

    // The daemon stays in the foreground and so keeps running after this call. It must be up
    // before the password is stored, since the client's login later reads it from this keyring.
    asAccount({ QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("echo -n %1 | exec gnome-keyring-daemon --foreground --unlock --components=secrets")
            .arg(KeyringPassword) });
    const QString client = qEnvironmentVariable("ORVANTI_BUILD_BIN") + QStringLiteral("/orvanti-client");
    // Runs the client once to take the password from standard input. Closing the channel marks the
    // end of input, and only a normal exit with code 0 within 30 seconds counts as success.
    auto storePassword = [&] {
        QProcess *store = asAccount({ client, QStringLiteral("--password-stdin") });
        store->write(SimPassword.toUtf8() + '\n');
        store->closeWriteChannel();
        return store->waitForFinished(30000) && store->exitStatus() == QProcess::NormalExit && store->exitCode() == 0;
    };
    // The keyring daemon was only just launched and may not answer yet, so a failed attempt is
    // repeated with a new client process.
    QTRY_VERIFY_WITH_TIMEOUT(storePassword(), 30000);

    // The start socket at the path the bridge knocks at, as the user's service manager holds it.
    const QString socket = m_runtime + QStringLiteral("/orvanti/com.orvanti.Client.%1.socket").arg(m_user);
    // A socket file left from an earlier run would satisfy the wait at the end of this method
    // before the new listener is there.
    QFile::remove(socket);
    QVERIFY(QDir().mkpath(QFileInfo(socket).absolutePath()));
    // The listener runs as the account and has to create the socket in this directory.
    chownTree(QFileInfo(socket).absolutePath(), m_uid, m_gid);
    QStringList activate { QStringLiteral("systemd-socket-activate"), QStringLiteral("-l"), socket,
        QStringLiteral("--fdname=StartSocket") };
    // The listener passes on variables named with -E, taking their values from its own
    // environment, which asAccount has set up.
    for (const char *name : { "HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "LC_ALL", "QT_QPA_PLATFORM",
             "ORVANTI_AGENT_PATH", "CUPS_SERVER" })
        activate << QStringLiteral("-E") << QLatin1String(name);
    // This only listens. The client is launched when the first connection comes in, so no client
    // runs until the fax is printed.
    asAccount(activate << client);
    QTRY_VERIFY(QFileInfo(socket).exists());
}

void TestOnDemand::cleanupTestCase()
{
    stopAccountProcesses();
    for (QProcess *process : m_started) {
        if (process->state() != QProcess::NotRunning) {
            // Asks politely first and kills after five seconds. The last wait collects the ended
            // process before its QProcess is destroyed.
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished();
        }
    }
    // The keyring daemon and the client's units live in the home that goes with the folder.
    for (pid_t pid : processesOf(m_uid, "gnome-keyring-d"))
        ::kill(pid, SIGTERM);
}

// Prints as the account and then follows the chain in order: client running, agent running, fax
// sent. A timeout therefore shows which link failed.
void TestOnDemand::faxStartsTheClient()
{
    // The client run that stored the password must be gone as well, or the later check would find
    // a client that the fax did not start.
    QVERIFY(processesOf(m_uid, "orvanti-client").isEmpty());
    QFile file(m_dir.path() + QStringLiteral("/ondemand.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
               "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
    file.close();
    // The file belongs to root, so lp, running as the account, can read it only through the
    // permission for others.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    QProcess *lp
        = asAccount({ QStringLiteral("lp"), QStringLiteral("-d"), qEnvironmentVariable("ORVANTI_TEST_CUPS_QUEUE"),
            QStringLiteral("-o"), QStringLiteral("phone=0301111"), file.fileName() });
    lp->setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY(lp->waitForFinished(30000));
    // Exit code 0 tells only that the job was queued; delivery goes on in the background and is
    // polled for below.
    QCOMPARE(lp->exitCode(), 0);

    // Started on demand, the client brings its agent, and the fax goes out.
    QTRY_VERIFY_WITH_TIMEOUT(!processesOf(m_uid, "orvanti-client").isEmpty(), JobLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!processesOf(m_uid, "RYVAgent").isEmpty(), JobLimitMs);
    // The phone system files a fax in its sent folder once it has reached SENT.
    SimUser *user = m_sim->model()->user(SimUserName);
    // Recognizes the fax by the number given to lp as the phone option, and reads the user's list
    // afresh on each poll.
    auto sent = [user] {
        for (const QVariantMap &fax : user->faxes) {
            if (fax.value(QStringLiteral("calledNumber")).toString() == QLatin1String("0301111"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sent(), JobLimitMs);
}

ORVANTI_TEST_GUILESS_MAIN(test_install_ondemand, TestOnDemand)
#include "tst_ondemand.moc"
