// The call window's suggestions from the company directory (the private slapd): asked off the
// UI thread for three or more typed characters, joined below the address books' matches, and
// only for the text typed last.
#include "../../contacts/fixtures.h"
#include "CallWindowTestPeers.h"
#include "KVAddressManager.h"
#include "KVCallWindowController.h"
#include "KVCompanyDirectory.h"
#include "KVDirectorySuggestions.h"
#include "KVMenuWindowController.h"
#include "KVSuggestionRecord.h"
#include "TestCase.h"
#include "ZNTTelephoneNumbering.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace KVSuggestion;

// Types into a real call window and checks which rows its suggestion menu shows, with an LDAP
// server named by environment variables behind it. initTestCase writes one address card for the
// whole run, and init configures the shared directory object again before each test, so a test
// that points it elsewhere leaves nothing behind. The tests with a window build their own through
// makeWindow. Directory answers come in through the event loop, so those rows are polled for,
// while the address book's rows can be compared at once.
class TestCallWindowDirectory : public QObject {
    Q_OBJECT

    static QString env(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }
    // The password is not among these settings: init() hands it to setConfiguration() as a
    // separate argument.
    static KVDirectorySettings testSettings()
    {
        KVDirectorySettings s;
        s.uri = env("ORVANTI_TEST_LDAP_URI");
        s.baseDn = env("ORVANTI_TEST_LDAP_BASE");
        s.bindDn = env("ORVANTI_TEST_LDAP_BIND_DN");
        s.caFile = env("ORVANTI_TEST_LDAP_CA");
        return s;
    }
    std::unique_ptr<KVCallWindowController> makeWindow()
    {
        auto controller = std::make_unique<KVCallWindowController>(&m_manager, m_addressManager.get(), &m_recent);
        controller->setCompanyDirectory(&m_directory);
        controller->showWindow();
        // An inactive window gives a warning and no failure, so the test's own comparisons decide
        // the result.
        if (!QTest::qWaitForWindowActive(controller->window()))
            qWarning("call window did not become active");
        return controller;
    }
    static QStringList rowTitles(KVCallWindowController &c)
    {
        QStringList r;
        // A menu that does not exist yet or is hidden counts as no rows, so a test can poll this
        // before the list opens.
        if (!c.menuWindowController() || !c.menuWindowController()->isVisible())
            return r;
        for (const auto &s : c.menuWindowController()->suggestions().toList())
            r.append(s.value(kSuggestionLeanTitle).toString());
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions of the whole class.
        if (env("ORVANTI_TEST_LDAP_URI").isEmpty())
            QSKIP("no test directory (scripts/services/slapd.sh did not run: slapd not installed?)");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
        m_numbering.setTelephoneAreaCode(QStringLiteral("89"));
        // "bei" and "erik" both match this card, which makes it the local row the tests expect.
        QVERIFY(writeFile(
            m_books.path() + "/Work/erika.vcf", vcard("erika-local", "Erika", "Beispiel", { "TYPE=WORK:+49 89 999" })));
        m_addressManager = std::make_unique<KVAddressManager>(m_books.path(), &m_numbering);
    }
    void init() { m_directory.setConfiguration(testSettings(), env("ORVANTI_TEST_LDAP_PASSWORD")); }

    void joinedBelowTheLocalMatches()
    {
        auto c = makeWindow();
        QTest::keyClicks(c->searchField(), QStringLiteral("bei"));
        // Compared without waiting: the local match must be there once the last key is handled.
        // value(0) gives an empty title when there is no row, so a miss fails the comparison
        // instead of reading past the end.
        QCOMPARE(rowTitles(*c).value(0), QStringLiteral("Erika Beispiel"));
        QTRY_COMPARE(rowTitles(*c),
            (QStringList { "Erika Beispiel", "Erika Mustermann, Beispiel GmbH", "Max Mustermann, Beispiel GmbH" }));
        // The directory's entries carry their numbers for dialling.
        const KVSuggestionList rows = c->menuWindowController()->suggestions();
        QCOMPARE(rows.at(2).value(kSuggestionNumber).toString(), QStringLiteral("089 1234-568"));
        QCOMPARE(rows.at(1).value(kSuggestionNumbers).toList().size(), 2); // work and mobile
    }

    void onlyFromThreeCharacters()
    {
        auto c = makeWindow();
        // The spy is set on the window's own suggestions object before the first key, so no early
        // answer is missed.
        QSignalSpy arrived(c->findChild<KVDirectorySuggestions *>(), &KVDirectorySuggestions::suggestionsArrived);
        QTest::keyClicks(c->searchField(), QStringLiteral("ma"));
        QTest::keyClicks(c->searchField(), QStringLiteral("x"));
        // No address book knows a "max": the list opens when the directory answers.
        QTRY_COMPARE(rowTitles(*c), QStringList { "Max Mustermann, Beispiel GmbH" });
        // One arrival after three keys: neither "m" nor "ma" brought an answer of its own.
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(arrived.at(0).at(0).toString(), QStringLiteral("max"));
    }

    void newerTextSupersedes()
    {
        KVDirectorySuggestions suggestions(&m_directory);
        QSignalSpy arrived(&suggestions, &KVDirectorySuggestions::suggestionsArrived);
        // Both requests are made before the event loop runs again, so no answer can be delivered
        // between them.
        suggestions.request(QStringLiteral("eri"));
        suggestions.request(QStringLiteral("zoe"));
        QTRY_COMPARE(arrived.count(), 1);
        // The questions run one after the other: an answer for "eri" would have come first.
        QCOMPARE(arrived.at(0).at(0).toString(), QStringLiteral("zoe"));
        QCOMPARE(arrived.at(0).at(1).value<QList<QVariantMap>>().size(), 1);
        suggestions.request(QStringLiteral("eri"));
        suggestions.cancel();
        suggestions.request(QStringLiteral("ab")); // too short: asks nothing
        // wait() returns false when the time passes without a signal: neither the cancelled "eri"
        // nor the short "ab" may report.
        QVERIFY(!arrived.wait(KVCompanyDirectory::OperationTimeoutMs / 3));
    }

    // A directory that never answers costs the typing nothing.
    void silentDirectoryNeverBlocksTyping()
    {
        QTcpServer silent;
        // The port takes connections but nobody writes a reply, so the client waits for an answer
        // instead of being refused at once.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        KVDirectorySettings s = testSettings();
        s.uri = QStringLiteral("ldap://127.0.0.1:%1").arg(silent.serverPort());
        m_directory.setConfiguration(s, QString());
        auto c = makeWindow();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClicks(c->searchField(), QStringLiteral("erik"));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(rowTitles(*c), QStringList { "Erika Beispiel" });
    }

private:
    QTemporaryDir m_config, m_books;
    ZNTTelephoneNumbering m_numbering;
    // Declared after m_numbering, whose address it is given, so it is destroyed first.
    std::unique_ptr<KVAddressManager> m_addressManager;
    KVCompanyDirectory m_directory;
    StandInManager m_manager;
    RecentCallsInMemory m_recent;
};

ORVANTI_TEST_MAIN(test_callwindow_directory, TestCallWindowDirectory)
#include "tst_callwindow_directory.moc"
