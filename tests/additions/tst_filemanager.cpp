/*
 * Tests the ZNTFileManager functions against real files in a throwaway directory. Qt Test calls
 * initTestCase once, then init before each test function and each of its data rows, so every row
 * starts from a new root with the home and XDG variables pointing into it. The original
 * environment is saved before the first init overwrites it and put back at the end. Tests build
 * their fixtures through the path and file helpers, then check both the returned answer and what
 * is left on disk.
 */
#include "ZNTFileManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace ZNTFileManager;

namespace {
// Opening with WriteOnly truncates an existing file. The QFile closes on return, so the content is
// flushed before a test reads it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The marker text keeps a file that can't be opened apart from an empty one. A folder yields it
// too, so a comparison with expected content also proves that the path is a file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

// Slots ending in _data fill the table for the slot of the same name. Since the class sits in a
// .cpp file, its moc output has to be included at the end.
class TestFileManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void folders_data();
    void folders();
    void libraryPathsInDomainOrder();
    void checkDirectory_data();
    void checkDirectory();
    void displayPaths();
    void aliasResolution();
    void visibility();
    void swapping_data();
    void swapping();

private:
    // A null value means that the variable was not set at all.
    QMap<QByteArray, QByteArray> m_savedEnvironment;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only builds the name; nothing is created. It needs the directory made by init().
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
};

namespace {
// init() sets these same variables by name. One that is added there has to be added here too, or
// its old value is lost to the rest of the program.
const QList<QByteArray> &overriddenVariables()
{
    static const QList<QByteArray> names { "HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
        "XDG_CACHE_HOME" };
    return names;
}
} // namespace

void TestFileManager::initTestCase()
{
    for (const QByteArray &name : overriddenVariables())
        m_savedEnvironment.insert(name, qgetenv(name.constData()));
}

void TestFileManager::cleanupTestCase()
{
    // The other test classes of this program run after this one.
    for (auto it = m_savedEnvironment.cbegin(); it != m_savedEnvironment.cend(); ++it) {
        // Null and empty differ: writing a null value back would leave an unset variable set to an
        // empty string.
        if (it.value().isNull())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
    m_dir.reset();
}

void TestFileManager::init()
{
    // The assignment also deletes the previous root, with whatever the last row left in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QByteArray root = m_dir->path().toLocal8Bit();
    qputenv("HOME", root + "/home");
    qputenv("XDG_DATA_HOME", root + "/home/data");
    qputenv("XDG_STATE_HOME", root + "/home/state");
    qputenv("XDG_CONFIG_HOME", root + "/home/config");
    qputenv("XDG_CACHE_HOME", root + "/home/cache");
    // Only the home folder itself is made. The XDG folders below it stay missing, which folders()
    // and libraryPathsInDomainOrder() rely on.
    QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));
}

void TestFileManager::folders_data()
{
    QTest::addColumn<QString>("type");
    // A plain int lets the last row pass a number that should match no domain.
    QTest::addColumn<int>("domain");
    QTest::addColumn<QString>("expected"); // "$" stands for the temporary root
    // A placeholder is needed because this table is built before init() creates the root for a
    // row. Logs are the one type here expected in a subfolder of its own; the other user rows name
    // the bare folder.
    QTest::newRow("user logs") << "logs" << int(UserDomain) << "$/home/state/orvanti";
    QTest::newRow("user library") << "dlib" << int(UserDomain) << "$/home/data";
    QTest::newRow("user preferences") << "pref" << int(UserDomain) << "$/home/config";
    QTest::newRow("user caches") << "cach" << int(UserDomain) << "$/home/cache";
    QTest::newRow("user home") << "cusr" << int(UserDomain) << "$/home";
    QTest::newRow("local library") << "dlib" << int(LocalDomain) << "/usr/local/share";
    QTest::newRow("system library") << "dlib" << int(SystemDomain) << "/usr/share";
    QTest::newRow("system logs") << "logs" << int(SystemDomain) << "/var/log";
    // A null string stands for no answer, the expected result where no folder matches.
    QTest::newRow("network library") << "dlib" << int(NetworkDomain) << QString();
    QTest::newRow("unknown type") << "zzzz" << int(UserDomain) << QString();
    QTest::newRow("unknown domain") << "dlib" << 7 << QString();
}

void TestFileManager::folders()
{
    QFETCH(QString, type);
    QFETCH(int, domain);
    QFETCH(QString, expected);
    // Packs four characters into one number, the first in the highest byte: "logs" becomes
    // 0x6C6F6773. Each type in the table must therefore have four characters.
    const quint32 code = (quint32(type.at(0).unicode()) << 24) | (quint32(type.at(1).unicode()) << 16)
        | (quint32(type.at(2).unicode()) << 8) | quint32(type.at(3).unicode());
    const QString answer = pathToFolder(code, domain);
    // The home folder is exempt from the existence check that follows, since init() has already
    // made it.
    QCOMPARE(answer, expected.isNull() ? QString() : QString(expected).replace(QLatin1Char('$'), m_dir->path()));
    // Asking never creates the folder.
    if (answer.startsWith(m_dir->path()) && answer != path(QStringLiteral("home")))
        QVERIFY(!QFileInfo::exists(answer));
}

void TestFileManager::libraryPathsInDomainOrder()
{
    QVERIFY(!libraryPaths().contains(path(QStringLiteral("home/data")))); // missing folders are left out
    QVERIFY(QDir().mkpath(path(QStringLiteral("home/data"))));
    // Asking again after the folder appears shows that the answer follows the disk and isn't kept
    // from the first call.
    const QStringList paths = libraryPaths();
    // value(0) gives an empty string on an empty list, so this fails cleanly, and last() is then
    // only reached with an entry present.
    QCOMPARE(paths.value(0), path(QStringLiteral("home/data")));
    QCOMPARE(paths.last(), QStringLiteral("/usr/share"));
}

void TestFileManager::checkDirectory_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("expected");
    // The state on disk is checked separately from the answer, so a call that reports failure but
    // creates something is still noticed.
    QTest::addColumn<bool>("isDirAfter");
    // The fixture: dir/, file, dirlink -> dir, dangling -> missing.
    QTest::newRow("existing directory") << "dir" << true << true;
    QTest::newRow("link to directory") << "dirlink" << true << true;
    QTest::newRow("missing, parent exists") << "dir/new" << true << true;
    QTest::newRow("missing parents created") << "a/b/c" << true << true;
    QTest::newRow("trailing slash") << "x/y/" << true << true;
    QTest::newRow("file there") << "file" << false << false;
    QTest::newRow("file as parent") << "file/sub" << false << false;
    QTest::newRow("dangling link") << "dangling" << false << false;
    QTest::newRow("below dangling link") << "dangling/sub" << false << false;
}

void TestFileManager::checkDirectory()
{
    QFETCH(QString, target);
    QFETCH(bool, expected);
    QFETCH(bool, isDirAfter);
    QVERIFY(QDir().mkpath(path(QStringLiteral("dir"))));
    QVERIFY(writeFile(path(QStringLiteral("file")), "x"));
    // The link's target comes first, its own name second.
    QVERIFY(QFile::link(path(QStringLiteral("dir")), path(QStringLiteral("dirlink"))));
    // A link may be made to a target that doesn't exist, which gives the dangling case.
    QVERIFY(QFile::link(path(QStringLiteral("missing")), path(QStringLiteral("dangling"))));

    QCOMPARE(checkDirectoryAtPath(path(target)), expected);
    // isDir() follows links, so the link to a directory counts as one.
    QCOMPARE(QFileInfo(path(target)).isDir(), isDirAfter);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing")))); // never through a dangling link
    // The rows that meet a file in the way must not replace or empty it.
    QCOMPARE(readFile(path(QStringLiteral("file"))), QByteArray("x"));
    QVERIFY(!checkDirectoryAtPath(QString()));
}

void TestFileManager::displayPaths()
{
    const QString home = path(QStringLiteral("home"));
    QVERIFY(writeFile(home + QStringLiteral("/notes.txt"), "x"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents/Faxes")));
    QCOMPARE(displayPathWithPath(home), QStringLiteral("~"));
    QCOMPARE(displayPathWithPath(home + QStringLiteral("/notes.txt")), QStringLiteral("~/notes.txt"));
    // Doubled and trailing slashes are expected to disappear.
    QCOMPARE(displayPathWithPath(home + QStringLiteral("/Documents//Faxes/")), QStringLiteral("~/Documents/Faxes"));
    // The path needn't exist to be shortened.
    QCOMPARE(displayPathWithPath(home + QStringLiteral("/missing/item")), QStringLiteral("~/missing/item"));
    // This names a sibling called "homex", which begins with the same text as home; comparing
    // prefixes without a separator would shorten it wrongly.
    QCOMPARE(displayPathWithPath(home + QStringLiteral("x/y")), home + QStringLiteral("x/y")); // not below home
    QCOMPARE(displayPathWithPath(QStringLiteral("/usr/share")), QStringLiteral("/usr/share"));
}

void TestFileManager::aliasResolution()
{
    QVERIFY(writeFile(path(QStringLiteral("target.txt")), "x"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
    QVERIFY(QFile::link(path(QStringLiteral("target.txt")), path(QStringLiteral("sub/first"))));
    // A relative link resolves against its own folder.
    QVERIFY(::symlink("first", QFile::encodeName(path(QStringLiteral("sub/second"))).constData()) == 0);
    QVERIFY(QFile::link(path(QStringLiteral("nothing")), path(QStringLiteral("dangling"))));
    // Each of the two links names the other, so following them never reaches a file.
    QVERIFY(QFile::link(path(QStringLiteral("loop2")), path(QStringLiteral("loop1"))));
    QVERIFY(QFile::link(path(QStringLiteral("loop1")), path(QStringLiteral("loop2"))));
    QVERIFY(QFile::link(path(QStringLiteral("sub")), path(QStringLiteral("sublink"))));

    // Two hops: second leads to first inside sub, and first leads to target.txt. Resolving "first"
    // against the working directory would miss it.
    QCOMPARE(pathResolvingAliasses(path(QStringLiteral("sub/second"))), path(QStringLiteral("target.txt")));
    QCOMPARE(pathResolvingAliasses(path(QStringLiteral("sublink"))), path(QStringLiteral("sub")));
    // A plain file, a dangling link, a loop, a missing name and a real folder all come back as
    // given.
    for (const char *unchanged : { "target.txt", "dangling", "loop1", "missing", "sub" })
        QCOMPARE(pathResolvingAliasses(path(QLatin1String(unchanged))), path(QLatin1String(unchanged)));
}

void TestFileManager::visibility()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("shown/.secret"))));
    QVERIFY(writeFile(path(QStringLiteral("shown/file")), "x"));
    QVERIFY(writeFile(path(QStringLiteral("shown/listed")), "x"));
    QVERIFY(writeFile(path(QStringLiteral("shown/.secret/inside")), "x"));
    // The name under test is on the second line, so reading just the first entry would not pass.
    QVERIFY(writeFile(path(QStringLiteral("shown/.hidden")), "other\nlisted\n"));

    QVERIFY(componentVisibleAtPath(path(QStringLiteral("shown/file"))));
    QVERIFY(componentVisibleAtPath(path(QStringLiteral("shown"))));
    QVERIFY(!componentVisibleAtPath(path(QStringLiteral("shown/.secret"))));
    // The name "inside" has no dot; it is hidden only through its parent folder.
    QVERIFY(!componentVisibleAtPath(path(QStringLiteral("shown/.secret/inside"))));
    QVERIFY(!componentVisibleAtPath(path(QStringLiteral("shown/listed"))));
    QVERIFY(!componentVisibleAtPath(path(QStringLiteral("shown/missing"))));
    QVERIFY(!componentVisibleAtPath(QString()));
}

// Both rows run the same checks, once through swapPath and once through swapPathByRenaming, so the
// two must behave alike.
void TestFileManager::swapping_data()
{
    QTest::addColumn<bool>("fallback");
    QTest::newRow("exchange") << false;
    QTest::newRow("renaming") << true;
}

void TestFileManager::swapping()
{
    QFETCH(bool, fallback);
    const auto swap = [fallback](const QString &a, const QString &b) {
        return fallback ? swapPathByRenaming(a, b) : swapPath(a, b);
    };
    const QString a = path(QStringLiteral("a.txt")), b = path(QStringLiteral("b.txt")), d = path(QStringLiteral("d"));
    QVERIFY(writeFile(a, "first"));
    QVERIFY(writeFile(b, "second"));
    QVERIFY(QDir().mkpath(d));
    QVERIFY(writeFile(d + QStringLiteral("/inner"), "inner"));

    QVERIFY(swap(a, b));
    QCOMPARE(readFile(a), QByteArray("second"));
    QCOMPARE(readFile(b), QByteArray("first"));

    // At this point a holds "second", so that text should end up at d while the folder and its
    // inner file move to a. The path b is not involved and keeps "first".
    QVERIFY(swap(a, d)); // a file and a folder trade places
    QCOMPARE(readFile(a + QStringLiteral("/inner")), QByteArray("inner"));
    QCOMPARE(readFile(d), QByteArray("second"));

    // A swap with a missing partner has to fail without moving b or creating the other name.
    QVERIFY(!swap(b, path(QStringLiteral("missing"))));
    QCOMPARE(readFile(b), QByteArray("first"));
    // The four entries counted below are home from init(), a.txt, b.txt and d. Hidden names are
    // included, so a leftover starting with a dot would raise the count.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));
    // No parking names are left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
}

// Returns what qExec reports, which is zero when every test passed.
int runFileManagerTests(int argc, char **argv)
{
    TestFileManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filemanager.moc"
