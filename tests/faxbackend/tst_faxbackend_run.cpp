// The backend program run directly, the way the printing system runs it: argument counts,
// bad input, and the cache file of a job whose user has no agent.
#include "TestCase.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unset ORVANTI_BUILD_BIN gives an empty folder and so the path "/orvantifax", which init()
// tests for being executable before any job is started.
QString backendPath() { return qEnvironmentVariable("ORVANTI_BUILD_BIN") + QStringLiteral("/orvantifax"); }

// Root acts for an ordinary account; anybody else only for themselves.
QString jobUser()
{
    // A job for root is refused, as the "root" row of refusedJobs_data() expects, so a test run by
    // root has to name another account.
    if (getuid() == 0)
        return QStringLiteral("nobody");
    // The entry lies in storage that a later lookup may overwrite, so the name is copied into a
    // QString at once.
    const passwd *pw = getpwuid(getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// An unknown name gives uid_t(-1) and not 0, because 0 is root's id and could match a file wrongly
// owned by root.
uid_t uidOf(const QString &user)
{
    const passwd *pw = getpwnam(user.toLocal8Bit().constData());
    return pw ? pw->pw_uid : uid_t(-1);
}

// The result of one finished process, filled by finish(). Output stays as raw bytes so that tests
// can compare exact UTF-8 sequences and line ends.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

} // namespace

// Each test starts the real program with its own environment and judges it by exit code, output
// and what it leaves in the cache. Tests that only need the end result use run(); those that look
// at a job while it waits call start(), make their checks, and then finish().
class TestFaxBackendRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void discoveryLine();
    void wrongArgumentCount_data();
    void wrongArgumentCount();
    void refusedJobs_data();
    void refusedJobs();
    void unusableDocumentEndsTheJob_data();
    void unusableDocumentEndsTheJob();
    void cachedDocumentWithoutAgent_data();
    void cachedDocumentWithoutAgent();
    void terminationSignalDoesNotEndTheJob();
    void messagesInTheJobsLanguage_data();
    void messagesInTheJobsLanguage();

private:
    QProcess *start(const QStringList &args, const QByteArray &input = QByteArray(),
        const QByteArray &queue = "Orvanti_Fax", const QStringList &environment = {});
    Run finish(QProcess *process, int timeoutMs = 30000);
    Run run(const QStringList &args, const QByteArray &input = QByteArray(), const QByteArray &queue = "Orvanti_Fax");
    // Fits only jobs started with the default queue name, since the folder is named after the
    // queue.
    QString cacheFolder() const { return m_cacheRoot->path() + QStringLiteral("/Orvanti_Fax"); }

    std::unique_ptr<QTemporaryDir> m_cacheRoot;
};

// QtTest calls this before each data row, so each row begins with an empty cache root and the
// previous one is removed. The permissions add up to 0711: other accounts can pass through to a
// known name but cannot list the folder.
void TestFaxBackendRun::init()
{
    QVERIFY(QFileInfo(backendPath()).isExecutable());
    m_cacheRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(m_cacheRoot->isValid());
    // The job's user must reach the cached file, as under /var/cache.
    QVERIFY(QFile::setPermissions(m_cacheRoot->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

// Returns a running process with its whole input queued; finish() must follow, as it collects the
// results and deletes the object. If a check fails in between and the test returns early, the test
// object, as parent, still owns the process.
QProcess *TestFaxBackendRun::start(
    const QStringList &args, const QByteArray &input, const QByteArray &queue, const QStringList &environment)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTI_CACHE_ROOT"), m_cacheRoot->path());
    // Keeps the wait for an agent short, so a job without one ends by itself well within the 30000
    // ms that finish() allows.
    env.insert(QStringLiteral("ORVANTI_FAX_CONNECT_TIMEOUT"), QStringLiteral("1"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.remove(QStringLiteral("PRINTER"));
    // A null queue leaves PRINTER unset, which the "no queue" row needs; an empty but non-null one
    // would set it to an empty value.
    if (!queue.isNull())
        env.insert(QStringLiteral("PRINTER"), QString::fromLatin1(queue));
    // This variable wins over LANG, so one inherited from the developer's session would change the
    // language of the messages the tests compare.
    env.remove(QStringLiteral("APPLE_LANGUAGE"));
    // Applied last so that a test can override the defaults above. The split is at the first '='
    // only: "LANG=de_DE.UTF-8" sets LANG to "de_DE.UTF-8", and a value may itself contain '='.
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process->setProcessEnvironment(env);
    process->start(backendPath(), args);
    process->waitForStarted();
    process->write(input);
    // Takes effect once the queued input is written, and gives the program its end of file;
    // without it, a job reading its document from standard input would wait for more.
    process->closeWriteChannel();
    return process;
}

Run TestFaxBackendRun::finish(QProcess *process, int timeoutMs)
{
    Run result;
    // Also false if the process already ended while a test was running the event loop; kill() then
    // does nothing and the results below are still those of the normal end.
    if (!process->waitForFinished(timeoutMs))
        process->kill();
    result.exitCode = process->exitCode();
    result.status = process->exitStatus();
    result.out = process->readAllStandardOutput();
    result.err = process->readAllStandardError();
    // Exit code and buffered output live in the process object, so they are read before this.
    delete process;
    return result;
}

Run TestFaxBackendRun::run(const QStringList &args, const QByteArray &input, const QByteArray &queue)
{
    return finish(start(args, input, queue));
}

void TestFaxBackendRun::discoveryLine()
{
    const Run r = run({});
    QCOMPARE(r.exitCode, 0);
    // The whole output is compared, so an extra line or a missing line end fails too.
    QCOMPARE(r.out, QByteArray("direct orvantifax://OrvantiFax \"Orvanti Fax\" \"Orvanti Fax\"\n"));
    QVERIFY(r.err.isEmpty());
}

void TestFaxBackendRun::wrongArgumentCount_data()
{
    QTest::addColumn<int>("count");
    // Left out are 0, which asks for the discovery line, and the two valid counts: 5 with the
    // document on standard input, 6 with a file name at the end.
    for (int count : { 1, 2, 3, 4, 7, 8 })
        QTest::addRow("%d arguments", count) << count;
}

void TestFaxBackendRun::wrongArgumentCount()
{
    QFETCH(int, count);
    QStringList args;
    for (int i = 0; i < count; ++i)
        args << QStringLiteral("phone=1");
    const Run r = run(args);
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 4);
    QCOMPARE(r.err, QByteArray("Usage: orvantifax job user title copies options [filename]\n"));
    QVERIFY(r.out.isEmpty());
}

// Only the file that cannot be opened ends with 4; jobs refused for their number, user or queue
// end with 5.
void TestFaxBackendRun::refusedJobs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("queue");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");

    const QString user = jobUser();
    QTest::newRow("missing file") << QStringList { "1", user, "t", "1", "phone=1", "/nonexistent/doc.pdf" }
                                  << QByteArray("Orvanti_Fax") << 4
                                  << QByteArray("ERROR: Unable to open print file - No such file or directory\n");
    QTest::newRow("no phone") << QStringList { "1", user, "t", "1", "faxPrefix=0" } << QByteArray("Orvanti_Fax") << 5
                              << QByteArray("ERROR: No fax number provided\n");
    QTest::newRow("unknown user") << QStringList { "1", "no-such-user-orvanti", "t", "1", "phone=1" }
                                  << QByteArray("Orvanti_Fax") << 5
                                  << QByteArray("ERROR: Unknown user - no-such-user-orvanti\n");
    QTest::newRow("root") << QStringList { "1", "root", "t", "1", "phone=1" } << QByteArray("Orvanti_Fax") << 5
                          << QByteArray("ERROR: Faxes are not sent for root\n");
    // The queue names a folder below the cache root, so "../x" would lead out of it.
    QTest::newRow("queue leaving the folder") << QStringList { "1", user, "t", "1", "phone=1" } << QByteArray("../x")
                                              << 5 << QByteArray("ERROR: Invalid printer name");
    QTest::newRow("no queue") << QStringList { "1", user, "t", "1", "phone=1" } << QByteArray() << 5
                              << QByteArray("ERROR: Invalid printer name");
}

void TestFaxBackendRun::refusedJobs()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, queue);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    // The input starts like a PDF, so a refusal cannot be due to the document.
    const Run r = run(args, "%PDF-1.4\n", queue);
    QCOMPARE(r.exitCode, exitCode);
    // Searched for rather than compared, as other lines such as "INFO: Prepare data..." may come
    // before it.
    QVERIFY2(r.err.contains(error), r.err.constData());
    // Refused before anything was cached or any connection was tried.
    QVERIFY(!r.err.contains("Connecting"));
    // Not even the folder of the queue may have been created.
    QVERIFY(QDir(m_cacheRoot->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Nothing a fax can be made of: the job ends failed with the reason before the phone system
// (or even the agent) hears of it.
void TestFaxBackendRun::unusableDocumentEndsTheJob_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("reason");
    // Standard input is closed here without a single byte written.
    QTest::newRow("empty") << QByteArray() << QByteArray("is empty");
    QTest::newRow("not a PDF") << QByteArray("plain text\n") << QByteArray("is not a PDF document");
}

void TestFaxBackendRun::unusableDocumentEndsTheJob()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, reason);
    const Run r = run({ "43", jobUser(), "t", "1", "phone=1" }, document);
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains("ERROR: Unusable fax document - "), r.err.constData());
    QVERIFY2(r.err.contains(reason), r.err.constData());
    QVERIFY(!r.err.contains("Connecting"));
}

void TestFaxBackendRun::cachedDocumentWithoutAgent_data()
{
    // The expected name is the job id, " - " and the title, with each slash or control character
    // turned into one '_': "x", tab, "y", escape, "z", delete becomes "x_y_z_". A title already
    // ending in ".pdf" gets no second ending.
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("slash, from stdin") << QByteArray("a/b") << false << QStringLiteral("41 - a_b.pdf");
    QTest::newRow("control characters") << QByteArray("x\ty\x1b"
                                                      "z\x7f")
                                        << true << QStringLiteral("41 - x_y_z_.pdf");
    QTest::newRow("parent folder") << QByteArray("../../x") << true << QStringLiteral("41 - .._.._x.pdf");
    QTest::newRow("title ending in .pdf") << QByteArray("scan.pdf") << false << QStringLiteral("41 - scan.pdf");
}

void TestFaxBackendRun::cachedDocumentWithoutAgent()
{
    QFETCH(QByteArray, title);
    QFETCH(bool, fromFile);
    QFETCH(QString, fileName);

    // Larger than one copy piece, with bytes that text handling would spoil.
    QByteArray document = "%PDF-1.4\n";
    // Since 7 is odd, the low byte of i * 7 runs through all 256 values, zero and line ends
    // included. With the 9 bytes of the header the document has 10009 bytes.
    for (int i = 0; i < 10000; ++i)
        document.append(char(i * 7));
    // Declared outside the branch below, because the folder is deleted with the object and the
    // program must still find its file there.
    QTemporaryDir docs;
    QStringList args { "41", jobUser(), QString::fromUtf8(title), "1", "phone=%2B49%2089%201" };
    if (fromFile) {
        QFile file(docs.filePath(QStringLiteral("d00041-001")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document);
        file.close();
        args << file.fileName();
    }
    // With a file argument nothing is sent on standard input, so the cached bytes can only come
    // from the file.
    QProcess *process = start(args, fromFile ? QByteArray() : document);
    const QString path = cacheFolder() + QLatin1Char('/') + fileName;

    // While the backend waits for the agent, the document sits in the cache for the job's user only.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 10000);
    struct stat st;
    // lstat() describes the entry itself, so a symbolic link would not be judged by its target.
    QCOMPARE(lstat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_uid, uidOf(jobUser()));
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // No second copy under another name may lie beside it.
    QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files).size(), 1);
    // The file can be seen before it is completely written; reading it without this wait could
    // give only a part.
    QTRY_COMPARE(QFileInfo(path).size(), qint64(document.size()));
    QFile cached(path);
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), document);
    QCOMPARE(stat(QFile::encodeName(cacheFolder()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0755));

    // The checks on the cached file must come before this, since the job removes it when it ends.
    const Run r = finish(process);
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains("ERROR: Timeout setting up KVConnection.\nERROR: No Connection to Server.\n"),
        r.err.constData());
    QVERIFY(r.err.startsWith("INFO: Prepare data...\n"));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(QDir(m_cacheRoot->path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .contains(QStringLiteral("Orvanti_Fax")));
}

void TestFaxBackendRun::terminationSignalDoesNotEndTheJob()
{
    QProcess *process = start({ "42", jobUser(), "t", "1", "phone=1" }, "%PDF-1.4\n");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cacheFolder() + QStringLiteral("/42 - t.pdf")), 10000);
    // peek() looks at the current read channel, which is standard output unless changed.
    process->setReadChannel(QProcess::StandardError);
    // The signal must arrive during the wait for the agent, so the test waits for this line first.
    // peek() leaves the text in the buffer, and finish() still returns all of it.
    QTRY_VERIFY(process->peek(4096).contains("Setup KVConnection."));
    QCOMPARE(::kill(pid_t(process->processId()), SIGTERM), 0);
    const Run r = finish(process);
    // The job went on to its own end: the connection time-out, not the signal.
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains("ERROR: No Connection to Server."), r.err.constData());
    QVERIFY(QDir(cacheFolder()).entryList(QDir::Files).isEmpty());
}

void TestFaxBackendRun::messagesInTheJobsLanguage_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("messages");
    // The literal is split before "ffnet" because a hex escape takes every hex digit that follows,
    // and 'f' is one.
    const QByteArray german = "INFO: Daten werden vorbereitet...\nERROR: Druckdatei kann nicht ge\xc3\xb6"
                              "ffnet werden - ";
    const QByteArray english = "INFO: Prepare data...\nERROR: Unable to open print file - ";
    QTest::newRow("LANG") << QStringList { "LANG=de_DE.UTF-8" } << german;
    QTest::newRow("APPLE_LANGUAGE first") << QStringList { "APPLE_LANGUAGE=de", "LANG=en_US.UTF-8" } << german;
    // APPLE_LANGUAGE decides alone: without a translation for "fr" the messages are English,
    // although LANG asks for German.
    QTest::newRow("untranslated language") << QStringList { "APPLE_LANGUAGE=fr", "LANG=de_DE.UTF-8" } << english;
    QTest::newRow("C") << QStringList { "LANG=C" } << english;
}

void TestFaxBackendRun::messagesInTheJobsLanguage()
{
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, messages);
    const Run r = finish(
        start({ "1", jobUser(), "t", "1", "phone=1", "/nonexistent/doc.pdf" }, {}, "Orvanti_Fax", environment));
    QCOMPARE(r.exitCode, 4);
    // Only the start is compared, because the system's own reason for the failure follows the
    // dash.
    QVERIFY2(r.err.startsWith(messages), r.err.constData());
}

ORVANTI_TEST_GUILESS_MAIN(test_faxbackend_run, TestFaxBackendRun)
#include "tst_faxbackend_run.moc"
