// Fax jobs through a real printing system: the private cupsd of scripts/services/cups.sh runs
// orvantifax for jobs that the test account prints; that account's agent (started by its
// client through the bridge) is logged in to the simulator running in this process.
#include "SimConfig.h"
#include "SimModel.h"
#include "SimService.h"
#include "TalimoreSim.h"
#include "TestCase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cups/cups.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// These two go both into the simulator's account and into the client's login, so they must stay
// the same on both sides.
const QString SimUserName = QStringLiteral("faxjobs");
const QString SimPassword = QStringLiteral("fax-test-login");
// An upper limit for polling, not a fixed delay: the checks go on as soon as their condition
// holds.
constexpr int JobLimitMs = 60000;

// A PDF of several upload blocks, with bytes that a text conversion would spoil.
QByteArray pdfDocument()
{
    QByteArray stream;
    // Since 31 is odd, the sequence 0, 31, 62 and so on runs through all 256 byte values before it
    // repeats. The 9000 bytes therefore include zeros, line ends and bytes above 127.
    for (int i = 0; i < 9000; ++i)
        stream.append(char((i * 31) & 0xff));
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                     "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                     "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\n"
                     "4 0 obj\n<< /Length "
        + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream\nendobj\n";
    return pdf + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// Filled from the password database in initTestCase(). A uid of 0 means that this has not
// happened; cleanupTestCase() relies on it.
struct Account {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    QString runtime;
};

// The processes named `name` that run as `uid`.
QList<pid_t> processesOf(uid_t uid, const QByteArray &name)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        // Entries of /proc that are not plain numbers are no processes and fail this conversion.
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        // A process may end between the listing and this read, so a file that can't be opened is
        // skipped. The kernel cuts these names to 15 characters, so a longer `name` would never
        // match.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() == uid)
            found << pid;
    }
    return found;
}

} // namespace

// The tests share one simulator, one agent and two clients, and run in the order declared here.
// Each finished fax puts a line on both clients' output, so a test has to read both lines or the
// next test would find them instead of its own.
class TestFaxBackendCups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pdfJobIsSent();
    void textJobArrivesConverted();
    void busyFaxCancelsTheJob();
    void jobWithoutAgentGivesUp();
    void agentLostWhileSending(); // last: it ends the account's agent

private:
    QProcess *asAccount(const QString &program, const QStringList &args);
    QProcess *startClient(bool logIn);
    int submit(const QString &file, const QStringList &options, bool asRoot = false, const QString &user = QString());
    int jobState(int job);
    QByteArray jobLog(int job);
    QString documentSentTo(const QString &number);

    Account m_account;
    std::unique_ptr<TalimoreSim> m_sim;
    QProcess *m_loggedInClient = nullptr;
    QProcess *m_watchingClient = nullptr;
    QTemporaryDir m_docs;
};

// Starts a program as the test account and returns without waiting; the process belongs to this
// object. setpriv changes the user and groups, then env -i drops root's environment and sets just
// the variables listed. The runtime directory and bus address lead the program to the account's
// own session bus, where its agent is found.
QProcess *TestFaxBackendCups::asAccount(const QString &program, const QStringList &args)
{
    auto *process = new QProcess(this);
    QStringList full { QStringLiteral("--reuid=%1").arg(m_account.uid), QStringLiteral("--regid=%1").arg(m_account.gid),
        QStringLiteral("--init-groups"), QStringLiteral("env"), QStringLiteral("-i"),
        QStringLiteral("HOME=") + m_account.runtime, QStringLiteral("XDG_RUNTIME_DIR=") + m_account.runtime,
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + m_account.runtime + QStringLiteral("/bus"),
        QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C"),
        QStringLiteral("ORVANTI_BUILD_BIN=") + qEnvironmentVariable("ORVANTI_BUILD_BIN"),
        QStringLiteral("CUPS_SERVER=127.0.0.1:") + qEnvironmentVariable("ORVANTI_TEST_CUPS_PORT"), program };
    process->start(QStringLiteral("setpriv"), full + args);
    return process;
}

// The client's standard output stays readable here because it carries the lines the tests wait
// for, while its error output goes straight to the test's own. Its standard input is left open on
// purpose: closing it ends the client.
QProcess *TestFaxBackendCups::startClient(bool logIn)
{
    const QString program = qEnvironmentVariable("ORVANTI_BUILD_BIN") + QStringLiteral("/faxtestclient");
    QStringList args;
    if (logIn)
        args << QStringLiteral("--login") << QStringLiteral("localhost") << QString::number(m_sim->xmppPort())
             << SimUserName;
    QProcess *client = asAccount(program, args);
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The client reads the first line of its input as the password, which keeps it out of the
    // argument list.
    if (logIn)
        client->write(SimPassword.toUtf8() + '\n');
    return client;
}

void TestFaxBackendCups::initTestCase()
{
    // Skipping here skips all the tests of the class, since they need this setup.
    if (qEnvironmentVariableIsEmpty("ORVANTI_TEST_CUPS_SERVER"))
        QSKIP("no private cupsd (run through scripts/test)");
    QCOMPARE(getuid(), uid_t(0)); // the service runs as root, and so must its test
    // getpwnam() returns storage that a later call may overwrite, so the fields are copied into
    // m_account right away.
    const passwd *pw = getpwnam(qgetenv("ORVANTI_TEST_FAX_USER").constData());
    QVERIFY(pw);
    m_account = { QString::fromLocal8Bit(pw->pw_name), pw->pw_uid, pw->pw_gid,
        QStringLiteral("/run/user/%1").arg(pw->pw_uid) };
    QVERIFY(QFileInfo(m_account.runtime + QStringLiteral("/bus")).exists());
    // This steers the libcups calls made in this process, such as those in jobState(). The lp and
    // client processes get their server from CUPS_SERVER instead.
    cupsSetServer(qgetenv("ORVANTI_TEST_CUPS_SERVER").constData());

    // An agent left from an earlier run would be logged in to a simulator that is gone.
    for (pid_t pid : processesOf(m_account.uid, "RYVAgent"))
        ::kill(pid, SIGKILL);
    // kill() only sends the signal, so wait until the old agent is really gone. Otherwise the
    // client could bind to it instead of starting a new one.
    QTRY_VERIFY(processesOf(m_account.uid, "RYVAgent").isEmpty());

    SimConfig config;
    // Long enough to catch a fax between its first and its final state.
    config.faxStepMs = 1000;
    config.accounts << SimAccount { SimUserName, SimPassword, QStringLiteral("Fax Jobs"),
        { QStringLiteral("+4930555020") }, { QStringLiteral("DESK-1") } };
    m_sim = std::make_unique<TalimoreSim>(config);
    TalimoreSim::Options options;
    options.noControl = true;
    QString error;
    QVERIFY2(m_sim->start(options, &error), qPrintable(error));
    QTRY_VERIFY(m_sim->isReady());

    // The documents must be readable by the account that prints them.
    QVERIFY(QFile::setPermissions(m_docs.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
            | QFile::ExeGroup));

    // The client that logs in goes first and is waited for: it starts the agent if none runs and
    // says "ready" once the connection stands. The second one then finds that agent running and
    // only binds to it.
    m_loggedInClient = startClient(true);
    // The client gives up after 30 s and prints an error line. This limit is longer, so the
    // comparison below shows that line instead of a bare timeout.
    QTRY_VERIFY_WITH_TIMEOUT(m_loggedInClient->canReadLine(), JobLimitMs);
    QCOMPARE(m_loggedInClient->readLine(), QByteArray("ready\n"));
    m_watchingClient = startClient(false);
    QTRY_VERIFY_WITH_TIMEOUT(m_watchingClient->canReadLine(), JobLimitMs);
    QCOMPARE(m_watchingClient->readLine(), QByteArray("ready\n"));
}

void TestFaxBackendCups::cleanupTestCase()
{
    for (QProcess *client : { m_watchingClient, m_loggedInClient }) {
        // A client is still null when initTestCase() ended early.
        if (!client)
            continue;
        // End of input tells the client to quit and disconnect from the agent; it is killed only
        // if it takes longer than 10 s.
        client->closeWriteChannel();
        if (!client->waitForFinished(10000))
            client->kill();
    }
    // The agents are not children of this process, so they have to be looked up. With the uid
    // unset the search would cover root's processes, hence the check.
    if (m_account.uid) {
        for (pid_t pid : processesOf(m_account.uid, "RYVAgent"))
            ::kill(pid, SIGTERM);
    }
}

// Prints a file with lp and returns the job number, or -1 when lp reports none. It normally runs
// as the test account. With asRoot it runs as root and names `user` as the owner of the job, which
// allows jobs for an account without a session.
int TestFaxBackendCups::submit(const QString &file, const QStringList &options, bool asRoot, const QString &user)
{
    QStringList args { QStringLiteral("-d"), qEnvironmentVariable("ORVANTI_TEST_CUPS_QUEUE") };
    for (const QString &option : options)
        args << QStringLiteral("-o") << option;
    args << file;
    std::unique_ptr<QProcess> lp;
    if (asRoot) {
        lp = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), qEnvironmentVariable("ORVANTI_TEST_CUPS_SERVER"));
        // The reply is parsed below by its English wording, so the language is fixed; asAccount()
        // does the same.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        lp->setProcessEnvironment(env);
        lp->start(QStringLiteral("lp"), QStringList { QStringLiteral("-U"), user } + args);
    } else {
        lp.reset(asAccount(QStringLiteral("lp"), args));
        // asAccount() made this object the parent. Clearing it leaves the unique_ptr as the only
        // owner.
        lp->setParent(nullptr);
    }
    lp->waitForFinished(30000);
    const QByteArray out = lp->readAllStandardOutput();
    // A reply such as "request id is fax-17 (1 file(s))" gives 17. The queue name may contain
    // hyphens itself, since the match runs to the last one before the digits.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("request id is \\S+-(\\d+) ")).match(QString::fromLocal8Bit(out));
    if (!match.hasMatch())
        qWarning() << "lp:" << out << lp->readAllStandardError();
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Returns the IPP state of the job, or 0 if the queue doesn't list it. IPP states start at 3, so 0
// can't match a state the tests wait for.
int TestFaxBackendCups::jobState(int job)
{
    cups_job_t *jobs = nullptr;
    // The 0 asks for the jobs of all users, not just root's, and finished jobs are included.
    // Without that a job would vanish from the list just as it reached the state being waited for.
    const int count
        = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, qgetenv("ORVANTI_TEST_CUPS_QUEUE").constData(), 0, CUPS_WHICHJOBS_ALL);
    int state = 0;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id == job)
            state = jobs[i].state;
    }
    cupsFreeJobs(count, jobs);
    return state;
}

QByteArray TestFaxBackendCups::jobLog(int job)
{
    QFile file(qEnvironmentVariable("ORVANTI_TEST_CUPS_LOG"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The closing bracket and space belong to the tag, so job 1 doesn't pick up the lines of job
    // 12.
    const QByteArray tag = "[Job " + QByteArray::number(job) + "] ";
    QByteArray lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Only the text after the tag is kept, so callers can compare whole messages without the
        // level and time in front.
        if (line.contains(tag))
            lines += line.mid(line.indexOf(tag) + tag.size()) + '\n';
    }
    return lines;
}

// The document of the fax the simulator sent to `number`; empty when there is none.
QString TestFaxBackendCups::documentSentTo(const QString &number)
{
    SimUser *user = m_sim->model()->user(SimUserName);
    // The first fax to the number wins, so tests that look up a document each need a number of
    // their own.
    for (const QVariantMap &fax : user->faxes) {
        if (fax.value(QStringLiteral("calledNumber")).toString() == number)
            return fax.value(QStringLiteral("id")).toString();
    }
    return QString();
}

void TestFaxBackendCups::pdfJobIsSent()
{
    const QByteArray document = pdfDocument();
    QFile file(m_docs.filePath(QStringLiteral("letter.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(document);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // The option is percent-encoded: %2B is the plus sign and %20 a space, so the number reads
    // "+49 (89) 123-45". Without spaces, brackets and hyphen, and with the prefix 0, it becomes 0,
    // 00, 49, 89, 12345 in a row, as looked up below.
    const int job
        = submit(file.fileName(), { QStringLiteral("phone=%2B49%20(89)%20123-45"), QStringLiteral("faxPrefix=0") });
    QVERIFY(job > 0);
    QTRY_COMPARE_WITH_TIMEOUT(jobState(job), int(IPP_JSTATE_COMPLETED), JobLimitMs);

    // The dialling prefix, then the international number with "00" for its "+".
    const QString faxId = documentSentTo(QStringLiteral("000498912345"));
    // On failure the job's log is printed, because it tells how far the backend got.
    QVERIFY2(!faxId.isEmpty(), jobLog(job).constData());
    // The simulator keeps a document only when every block digest and the file digest matched.
    QCOMPARE(m_sim->model()->user(SimUserName)->faxDocuments.value(faxId), document);

    const QByteArray log = jobLog(job);
    QVERIFY(log.contains("Document from /")); // a PDF passes through as the file argument
    // The log is split into lines and whole lines are counted, so the fax must have been announced
    // exactly once.
    QCOMPARE(log.split('\n').count("Sending Fax."), 1);
    const QByteArray finished = "faxTransferFinished 0 " + QByteArray::number(job) + '\n';
    // Both clients must hear of the end of the fax, including the one that never logged in.
    // Reading the line here also clears it for the next test.
    for (QProcess *client : { m_loggedInClient, m_watchingClient }) {
        QTRY_VERIFY(client->canReadLine());
        QCOMPARE(client->readLine(), finished);
    }
    // The cached copy is gone.
    QVERIFY(!log.contains("ERROR"));
    const QRegularExpressionMatch cached
        = QRegularExpression(QStringLiteral("Fax file: (.*)\\n")).match(QString::fromUtf8(log));
    QVERIFY(cached.hasMatch());
    // The copy is named after the job and the document, for example "17 - letter.pdf", so two jobs
    // with files of the same name don't collide.
    QVERIFY(cached.captured(1).endsWith(QStringLiteral("/%1 - letter.pdf").arg(job)));
    // The path comes from the log, so this looks at the very file the backend used.
    QVERIFY(!QFileInfo::exists(cached.captured(1)));
}

void TestFaxBackendCups::textJobArrivesConverted()
{
    QFile file(m_docs.filePath(QStringLiteral("note.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("A plain-text fax.\nSecond line.\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // There is no plus sign and no prefix option here, so the number must be dialled just as
    // given.
    const int job = submit(file.fileName(), { QStringLiteral("phone=0301234") });
    QVERIFY(job > 0);
    QTRY_COMPARE_WITH_TIMEOUT(jobState(job), int(IPP_JSTATE_COMPLETED), JobLimitMs);
    const QString faxId = documentSentTo(QStringLiteral("0301234"));
    QVERIFY2(!faxId.isEmpty(), jobLog(job).constData());
    // The exact bytes depend on the conversion filters, so only the start of the PDF is checked.
    QVERIFY(m_sim->model()->user(SimUserName)->faxDocuments.value(faxId).startsWith("%PDF"));
    // Converted by the printing system's filters, it reached the backend on standard input.
    const QByteArray log = jobLog(job);
    QVERIFY2(log.contains("Document from standard input"), log.constData());
    for (QProcess *client : { m_loggedInClient, m_watchingClient }) {
        QTRY_VERIFY(client->canReadLine());
        QCOMPARE(client->readLine(), "faxTransferFinished 0 " + QByteArray::number(job) + '\n');
    }
}

void TestFaxBackendCups::busyFaxCancelsTheJob()
{
    QString error;
    // This applies to the next fax, so it must be set before the job is submitted.
    QVERIFY2(m_sim->service()->setNextFaxOutcome(QStringLiteral("BUSY"), &error), qPrintable(error));
    QFile file(m_docs.filePath(QStringLiteral("busy.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pdfDocument());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    const int job = submit(file.fileName(), { QStringLiteral("phone=555") });
    QVERIFY(job > 0);
    // A busy line cancels the job rather than leaving it for another attempt.
    QTRY_COMPARE_WITH_TIMEOUT(jobState(job), int(IPP_JSTATE_CANCELED), JobLimitMs);
    // Status 5 is CUPS_BACKEND_CANCEL, which drops this job but keeps the queue running for the
    // tests that follow. The line may reach the log a little after the state changes, hence the
    // retry.
    QTRY_VERIFY(jobLog(job).contains("Backend returned status 5"));
    QVERIFY(jobLog(job).contains("Fax state: 4"));
    for (QProcess *client : { m_loggedInClient, m_watchingClient }) {
        QTRY_VERIFY(client->canReadLine());
        // The report now carries status 1, where the faxes that got through carried 0.
        QCOMPARE(client->readLine(), "faxTransferFinished 1 " + QByteArray::number(job) + '\n');
    }
}

void TestFaxBackendCups::jobWithoutAgentGivesUp()
{
    QFile file(m_docs.filePath(QStringLiteral("nobody.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pdfDocument());
    // The file keeps its default permissions: lp runs as root in this test and can read it anyway.
    file.close();

    // Printed in the name of an account that has no agent and no login session.
    const int job = submit(file.fileName(), { QStringLiteral("phone=555") }, true, QStringLiteral("nobody"));
    QVERIFY(job > 0);
    QTRY_COMPARE_WITH_TIMEOUT(jobState(job), int(IPP_JSTATE_CANCELED), JobLimitMs);
    QTRY_VERIFY(jobLog(job).contains("Backend returned status 5"));
    const QByteArray log = jobLog(job);
    // Both messages are needed: the backend first runs out of time while setting up the connection
    // and then ends the job for lack of one.
    QVERIFY2(
        log.contains("Timeout setting up KVConnection.") && log.contains("No Connection to Server."), log.constData());
}

void TestFaxBackendCups::agentLostWhileSending()
{
    QFile file(m_docs.filePath(QStringLiteral("lost.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pdfDocument());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    const int job = submit(file.fileName(), { QStringLiteral("phone=556") });
    QVERIFY(job > 0);
    // The agent must be killed while the fax is under way. This log line marks that moment, and
    // the simulator's one-second steps leave time to act on it.
    QTRY_VERIFY_WITH_TIMEOUT(jobLog(job).contains("Fax state: 0"), JobLimitMs);
    const QList<pid_t> agents = processesOf(m_account.uid, "RYVAgent");
    // Both clients share one agent. A second one would make it unclear which of them serves the
    // job.
    QCOMPARE(agents.size(), 1);
    ::kill(agents.first(), SIGKILL);
    // Nobody is left to report the fax's end: the job fails instead of waiting for ever.
    QTRY_COMPARE_WITH_TIMEOUT(jobState(job), int(IPP_JSTATE_CANCELED), JobLimitMs);
    // The job must end in the same way as a failed fax, with the queue still running. The clients
    // are not read here, since the agent that would report to them is gone.
    QTRY_VERIFY(jobLog(job).contains("Backend returned status 5"));
    const QByteArray log = jobLog(job);
    QVERIFY2(log.contains("Connection to the agent lost."), log.constData());
    QVERIFY(!log.contains("Fax state: 7"));
}

ORVANTI_TEST_GUILESS_MAIN(test_faxbackend_cups, TestFaxBackendCups)
#include "tst_faxbackend_cups.moc"
