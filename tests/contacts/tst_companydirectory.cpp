/*
 * Runs caller lookups, name searches and connection tests against a real LDAP server whose address
 * and credentials come from the environment, and skips when there is none. Before each test a new
 * numbering, address book, directory client and caller lookup are built and joined, the lookup
 * being handed the other three. A number then goes from the lookup to the local book and, if that
 * has no answer, to the directory. Tests swap the directory's configuration to provoke failures
 * and move a fake clock to age cached answers. Failures are read both from the returned answer and
 * from the problemChanged signal.
 */
#include "KVAddressManager.h"
#include "KVCompanyDirectory.h"
#include "TestCase.h"
#include "ZNTCallerLookup.h"
#include "ZNTTelephoneNumbering.h"
#include "fixtures.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// QTest stores column values in QVariant, so the settings must be a known metatype before
// testConnection_data can use them as a column.
Q_DECLARE_METATYPE(KVDirectorySettings)

// The company directory against the private slapd of scripts/services/slapd.sh: a small
// inetOrgPerson tree whose numbers are written the way people write them.
class TestCompanyDirectory : public QObject {
    Q_OBJECT

    static QString env(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }

    // StartTLS against the test CA, bound as the directory's administrator.
    static KVDirectorySettings testSettings()
    {
        // The password is not part of the settings; it is handed over beside them in each call,
        // see password().
        KVDirectorySettings s;
        s.uri = env("ORVANTI_TEST_LDAP_URI");
        s.baseDn = env("ORVANTI_TEST_LDAP_BASE");
        s.bindDn = env("ORVANTI_TEST_LDAP_BIND_DN");
        s.caFile = env("ORVANTI_TEST_LDAP_CA");
        return s;
    }
    static QString password() { return env("ORVANTI_TEST_LDAP_PASSWORD"); }

    // Yields an address at which a connection is refused: the system picks a free port, and the
    // listener is closed again before the address is used.
    static QString closedPortUri()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        // Read before close(), since a server that no longer listens reports port 0.
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("ldap://127.0.0.1:%1").arg(port);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so the tests below may rely on the server
        // being there.
        if (env("ORVANTI_TEST_LDAP_URI").isEmpty())
            QSKIP("no test directory (scripts/services/slapd.sh did not run: slapd not installed?)");
        // Settings go to a temporary folder, so the user's own configuration neither influences
        // the tests nor gets changed.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QVERIFY(m_translator.load(QStringLiteral(":/translations/orvanti_en.qm")));
        // Qt keeps only the pointer to an installed translator, which is why it is a member and
        // not a local.
        QCoreApplication::installTranslator(&m_translator);
    }

    // Runs before each test function and again before each data row, so no cached answer, problem
    // episode or clock change carries over from one row to the next.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(writeFile(
            m_root->path() + "/Work/local.vcf", vcard("local", "Lokal", "Bekannt", { "TYPE=WORK:+49 30 1234567" })));
        // The old lookup goes first because it was given plain pointers to the numbering, manager
        // and directory that are replaced below.
        m_lookup.reset();
        m_numbering = std::make_unique<ZNTTelephoneNumbering>();
        // Country DE and area 89 decide how short forms are read: "1234567" and "089 1234567" both
        // stand for +49 89 1234567.
        m_numbering->setTwoLetterCountryCode(QStringLiteral("DE"));
        m_numbering->setTelephoneAreaCode(QStringLiteral("89"));
        m_manager = std::make_unique<KVAddressManager>(m_root->path(), m_numbering.get());
        m_directory = std::make_unique<KVCompanyDirectory>();
        m_directory->setConfiguration(testSettings(), password());
        m_lookup = std::make_unique<ZNTCallerLookup>(m_numbering.get());
        m_lookup->setAddressManager(m_manager.get());
        m_lookup->setCompanyDirectory(m_directory.get());
        // A fixed start time makes the cache test independent of the real clock. The lambda reads
        // m_now at each call, so a test only has to change the member.
        m_now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        m_lookup->setClock([this] { return m_now; });
    }

    // "+49 89 1234-567" in the directory is found from the E.164 form, "089 1234-568" from the
    // national one; a number the address book knows never reaches the directory.
    void callerLookup_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("company");
        QTest::newRow("E.164 form") << "+49891234567"
                                    << "Erika Mustermann"
                                    << "Beispiel GmbH";
        QTest::newRow("national form") << "+49 89 1234568"
                                       << "Max Mustermann"
                                       << "Beispiel GmbH";
        // Has neither country nor area code; it matches only because init() sets area 89, which
        // makes it +49 89 1234567.
        QTest::newRow("local number of the own area") << "1234567"
                                                      << "Erika Mustermann"
                                                      << "Beispiel GmbH";
        QTest::newRow("mobile attribute") << "0171 5550123"
                                          << "Erika Mustermann"
                                          << "Beispiel GmbH";
        // The name contains filter characters and must come back exactly as stored. Area 30
        // differs from the own area, so the area code must not be replaced by 89.
        QTest::newRow("home attribute, other area") << "030 5550199"
                                                    << "Anna *)(Stern"
                                                    << "Sternwarte";
        // An empty name marks the row in which the directory has no answer; callerLookup() derives
        // the expected flag from it.
        QTest::newRow("unknown") << "+49891234599" << QString() << QString();
    }
    void callerLookup()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(QString, company);
        const QVariantMap r = m_lookup->addressBookThenCompanyDirectoryLookupNumber(number);
        // The local book holds only +49 30 1234567, which no row asks for, so a hit there would be
        // wrong.
        QCOMPARE(r.value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool(), false);
        QCOMPARE(r.value(ZNTPhoneNumberLookupIsCompanyDirectoryLookupKey).toBool(), !name.isEmpty());
        QCOMPARE(r.value(ZNTPhoneNumberLookupNameKey).toString(), name);
        QCOMPARE(r.value(ZNTPhoneNumberLookupCompanyKey).toString(), company);
        // The raw entry is passed along with the result. LDAP attributes can have several values,
        // hence a list even for a single cn.
        if (!name.isEmpty())
            QCOMPARE(r.value(ZNTPhoneNumberLookupDirectoryEntryKey).toMap().value("cn").toStringList(), { name });
    }

    void addressBookFirstAndCache()
    {
        // The local book answers without the directory: a broken one is not even tried.
        KVDirectorySettings broken = testSettings();
        broken.uri = closedPortUri();
        QSignalSpy problems(m_directory.get(), &KVCompanyDirectory::problemChanged);
        m_directory->setConfiguration(broken, password());
        QVariantMap r = m_lookup->addressBookThenCompanyDirectoryLookupNumber("+49301234567");
        QVERIFY(r.value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool());
        // A failed attempt would emit the signal, as the last check of this test shows, so a count
        // of zero proves that the directory was not asked.
        QCOMPARE(problems.count(), 0);

        // An answer is kept for an hour: found while the directory works, still found once it
        // is gone, no longer after the hour.
        m_directory->setConfiguration(testSettings(), password());
        r = m_lookup->addressBookThenCompanyDirectoryLookupNumber("+49891234567");
        QCOMPARE(r.value(ZNTPhoneNumberLookupNameKey).toString(), QStringLiteral("Erika Mustermann"));
        // The new configuration must leave the lookup's cache alone: from here on the name can
        // come only from the kept answer.
        m_directory->setConfiguration(broken, password());
        // Tests both sides of the limit. The answer was stored at 12:00:00; with a lifetime of an
        // hour it still counts at 12:59:59 and has expired at exactly 13:00:00.
        m_now = m_now.addSecs(ZNTCallerLookup::CompanyDirectoryCacheLifetime - 1);
        // Written with spaces on purpose: the cache has to recognise the number and not its
        // spelling.
        r = m_lookup->addressBookThenCompanyDirectoryLookupNumber("+49 89 1234567");
        QCOMPARE(r.value(ZNTPhoneNumberLookupNameKey).toString(), QStringLiteral("Erika Mustermann"));
        m_now = m_now.addSecs(1);
        r = m_lookup->addressBookThenCompanyDirectoryLookupNumber("+49891234567");
        QVERIFY(!r.contains(ZNTPhoneNumberLookupNameKey));
        // Only the lookup after expiry reached the closed port; the one answered from the cache
        // raised no problem.
        QCOMPARE(problems.count(), 1);
    }

    // What "Test connection" says, one row per step that can fail.
    void testConnection_data()
    {
        // The expected failure travels as an int, which spares the enum a metatype declaration;
        // testConnection() casts the answer's failure the same way.
        QTest::addColumn<KVDirectorySettings>("settings");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("failure");
        const KVDirectorySettings good = testSettings();
        QTest::newRow("StartTLS, bound") << good << password() << int(KVDirectoryFailure::None);
        KVDirectorySettings s = good;
        s.uri = env("ORVANTI_TEST_LDAPS_URI");
        QTest::newRow("ldaps") << s << password() << int(KVDirectoryFailure::None);
        // Most rows start again from the good settings, so that each has a single fault and the
        // reported failure can be traced to it.
        s = good;
        s.bindDn.clear();
        QTest::newRow("anonymous") << s << QString() << int(KVDirectoryFailure::None);
        QTest::newRow("wrong password") << good << "not-the-password" << int(KVDirectoryFailure::BindRefused);
        // In LDAP a simple bind with a DN but an empty password counts as unauthenticated, and a
        // server may accept it without checking anything. It has to be reported as refused, not as
        // a successful login.
        QTest::newRow("bind DN without password") << good << QString() << int(KVDirectoryFailure::BindRefused);
        s = good;
        s.bindDn = QStringLiteral("cn=nobody,") + good.baseDn;
        QTest::newRow("unknown bind DN") << s << password() << int(KVDirectoryFailure::BindRefused);
        s = good;
        s.caFile = env("ORVANTI_TEST_LDAP_OTHER_CA");
        QTest::newRow("StartTLS, untrusted CA") << s << password() << int(KVDirectoryFailure::Tls);
        // Keeps the wrong CA of the row above, so the certificate check is covered for both ways
        // of starting TLS.
        s.uri = env("ORVANTI_TEST_LDAPS_URI");
        QTest::newRow("ldaps, untrusted CA") << s << password() << int(KVDirectoryFailure::Tls);
        s = good;
        s.uri = closedPortUri();
        QTest::newRow("nothing listens") << s << password() << int(KVDirectoryFailure::Unreachable);
        s = good;
        s.baseDn = QStringLiteral("ou=nowhere,") + good.baseDn;
        QTest::newRow("no such base") << s << password() << int(KVDirectoryFailure::NoSuchBase);
        // Told apart from the row above: an empty base has its own failure and is not reported as
        // a base the server doesn't have.
        s.baseDn.clear();
        QTest::newRow("empty base") << s << password() << int(KVDirectoryFailure::EmptyBase);
        s = good;
        s.uri = QStringLiteral("http://127.0.0.1");
        QTest::newRow("not an LDAP address") << s << password() << int(KVDirectoryFailure::BadUri);
    }
    void testConnection()
    {
        QFETCH(KVDirectorySettings, settings);
        QFETCH(QString, password);
        QFETCH(int, failure);
        // Called on the class with the row's own settings, so the configuration that init() gave
        // m_directory plays no part. In the check of the message below, the empty password is
        // excepted because a string always contains the empty string.
        const KVDirectoryAnswer answer = KVCompanyDirectory::testConnection(settings, password);
        QCOMPARE(int(answer.failure), failure);
        // The message never carries the password.
        QVERIFY(!answer.detail.contains(password) || password.isEmpty());
    }

    // A server that accepts the connection and never reads: the lookup ends within the time
    // budget without a name, and the problem is told once for the episode, then cleared.
    void silentServer_data()
    {
        // The two schemes wait at different points: StartTLS for the reply to its LDAP request,
        // ldaps for the server's part of the TLS handshake. Both waits need a limit.
        QTest::addColumn<QString>("scheme");
        QTest::newRow("StartTLS") << "ldap";
        QTest::newRow("ldaps") << "ldaps";
    }
    void silentServer()
    {
        QFETCH(QString, scheme);
        QTcpServer silent;
        // The system completes the TCP connection for a listening socket by itself, so connecting
        // succeeds although nobody here takes the connection or answers.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        KVDirectorySettings s = testSettings();
        s.uri = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(silent.serverPort());
        m_directory->setConfiguration(s, password());
        QSignalSpy problems(m_directory.get(), &KVCompanyDirectory::problemChanged);
        // The limit for one lookup: connecting and the operation each use up their own timeout at
        // worst, plus one second of slack for a busy machine.
        const int bound = KVCompanyDirectory::NetworkTimeoutMs + KVCompanyDirectory::OperationTimeoutMs + 1000;
        // Two different numbers, so the second lookup can't be answered from the first one's
        // cached result. Each has its own clock, as the limit applies to a single lookup.
        for (const char *number : { "+49891234567", "+49891234568" }) {
            QElapsedTimer clock;
            clock.start();
            const QVariantMap r = m_lookup->addressBookThenCompanyDirectoryLookupNumber(QString::fromLatin1(number));
            QVERIFY2(clock.elapsed() < bound, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!r.contains(ZNTPhoneNumberLookupNameKey));
        }
        // Two failed lookups in a row form one episode and give one signal.
        QCOMPARE(problems.count(), 1);
        QVERIFY(problems.at(0).at(0).toString().contains(s.uri));
        QVERIFY(!problems.at(0).at(0).toString().contains(password()));

        // Back to the working server: the query succeeds, and neither the change nor the success
        // adds a signal to the one already counted.
        m_directory->setConfiguration(testSettings(), password());
        const KVDirectoryAnswer failing = m_directory->findNumbers({ "+49891234567" });
        QVERIFY(failing.ok());
        QCOMPARE(problems.count(), 1); // a new configuration starts without an episode
    }

    void problemEpisodes()
    {
        KVDirectorySettings s = testSettings();
        s.caFile = env("ORVANTI_TEST_LDAP_OTHER_CA");
        m_directory->setConfiguration(s, password());
        QSignalSpy problems(m_directory.get(), &KVCompanyDirectory::problemChanged);
        // Both searches must report the failure to their caller, while the signal is emitted only
        // for the first.
        QCOMPARE(int(m_directory->findPrefix("Eri").failure), int(KVDirectoryFailure::Tls));
        QCOMPARE(int(m_directory->findPrefix("Max").failure), int(KVDirectoryFailure::Tls));
        QCOMPARE(problems.count(), 1);
        // The signal carries the same text that describe() makes from the failure and the address,
        // so both places tell the user the same thing.
        QCOMPARE(problems.at(0).at(0).toString(), KVCompanyDirectory::describe(KVDirectoryFailure::Tls, s.uri));
    }

    // Typed text with filter syntax is a literal: it finds the one entry named so, and a
    // lone "*" finds nothing instead of everyone.
    void prefixSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        // Matches at the start of a word, whatever the case: "muster" finds "Erika Mustermann" by
        // her second word, while "ustermann" in the next row starts no word and finds nobody.
        QTest::newRow("later word") << "muster" << QStringList { "Erika Mustermann", "Max Mustermann" };
        QTest::newRow("not inside a word") << "ustermann" << QStringList {};
        QTest::newRow("first name") << "max" << QStringList { "Max Mustermann" };
        QTest::newRow("company") << "Beispiel" << QStringList { "Erika Mustermann", "Max Mustermann" };
        QTest::newRow("filter syntax is literal") << "Anna *)(" << QStringList { "Anna *)(Stern" };
        // Only the entry with a word that really begins with "*", not everyone.
        QTest::newRow("wildcard is literal") << "*" << QStringList { "Anna *)(Stern" };
        // Unescaped, this text would close the search term and open another one that matches each
        // entry with a cn.
        QTest::newRow("closing term is literal") << "x)(|(cn=*" << QStringList {};
    }
    void prefixSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        const KVDirectoryAnswer answer = m_directory->findPrefix(typed);
        QVERIFY2(answer.ok(), qPrintable(answer.detail));
        QStringList found;
        for (const KVDirectoryEntry &entry : answer.entries)
            found.append(entry.name);
        // LDAP promises no order of results, so the names are sorted; the expected lists are
        // written in that order.
        found.sort();
        QCOMPARE(found, names);
        // The search is for people one can call, so an entry without a phone number must not turn
        // up.
        for (const KVDirectoryEntry &entry : answer.entries)
            QVERIFY(!entry.phones.isEmpty());
    }

    // 80 people of one company: the answer stops at the size limit and says so.
    void sizeLimit()
    {
        const KVDirectoryAnswer answer = m_directory->findPrefix(QStringLiteral("Massenfirma"));
        // Reaching the limit isn't a failure: the entries received so far are returned and only
        // the truncated flag tells that there are more.
        QVERIFY2(answer.ok(), qPrintable(answer.detail));
        QCOMPARE(answer.entries.size(), KVCompanyDirectory::SizeLimit);
        QVERIFY(answer.truncated);
    }

    void numberSearchIsLiteral()
    {
        // As a filter value a bare "*" asks whether the attribute is present and would return
        // everybody who has a number.
        const KVDirectoryAnswer answer = m_directory->findNumbers({ "*" });
        QVERIFY(answer.ok());
        QVERIFY(answer.entries.isEmpty());
    }

private:
    QTemporaryDir m_config;
    QTranslator m_translator;
    // Members are destroyed in reverse order, so the lookup goes before the directory, manager and
    // numbering it was given, and the folder goes after the manager that reads it.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<ZNTTelephoneNumbering> m_numbering;
    std::unique_ptr<KVAddressManager> m_manager;
    std::unique_ptr<KVCompanyDirectory> m_directory;
    std::unique_ptr<ZNTCallerLookup> m_lookup;
    QDateTime m_now;
};

ORVANTI_TEST_GUILESS_MAIN(test_companydirectory, TestCompanyDirectory)
#include "tst_companydirectory.moc"
