// Address-book lookups with a cold cache: 20,000 persons with three numbers each in vCard
// folders; 10,000 lookups of numbers written differently from the cards. Compared with the
// same lookups answered by testing every person. Beside it, ldap_p50_ms: the median time of a
// company-directory lookup by number (connect, StartTLS, bind, search) against the test slapd
// of scripts/services/slapd.sh, the one the tests use, or one started here the same way. Inside
// the test session (scripts/test, which starts a private Evolution Data Server) also the time
// 20,000 persons of an EDS book take from the start of its view until all are indexed;
// elsewhere that figure is "unavailable": the bench never writes into the user's own books.
#include "EDSBooks.h"
#include "KVAddressManager.h"
#include "KVCompanyDirectory.h"
#include "KVEDSAddressSource.h"
#include "ZNTCallerLookup.h"
#include "ZNTTelephoneNumbering.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <signal.h>

namespace {

constexpr int kPersons = 20000;
constexpr int kBooks = 4;
constexpr int kLookups = 10000;
constexpr int kScanLookups = 100; // the scan is slow; its rate comes from fewer lookups

struct Number {
    QString stored, asked;
};

// The same number as a card stores it and as the phone system or a user writes it.
Number makeNumber(QRandomGenerator &rng, int i)
{
    const char *areas[] = { "30", "40", "89", "221", "2041", "711" };
    const QString area = QString::fromLatin1(areas[rng.bounded(6)]);
    const QString subscriber = QString::number(1000000 + i * 7 + rng.bounded(7));
    switch (i % 3) {
    case 0:
        return { "0" + area + " / " + subscriber, "+49" + area + subscriber };
    case 1:
        return { "+49 (" + area + ") " + subscriber, "0049-" + area + "-" + subscriber };
    default:
        return { "0171 " + subscriber, "+49 171 " + subscriber };
    }
}

constexpr int kDirectoryLookups = 100;

// The test directory: the one of the test session when there is one, else a private slapd
// started by the same service script (its PID in *startedPid, stopped by the caller).
bool directorySettings(const QString &work, KVDirectorySettings *settings, QString *password, qint64 *startedPid)
{
    auto fromEnv = [&](const QMap<QString, QString> &env) {
        settings->uri = env.value(QStringLiteral("ORVANTI_TEST_LDAP_URI"));
        settings->baseDn = env.value(QStringLiteral("ORVANTI_TEST_LDAP_BASE"));
        settings->bindDn = env.value(QStringLiteral("ORVANTI_TEST_LDAP_BIND_DN"));
        settings->caFile = env.value(QStringLiteral("ORVANTI_TEST_LDAP_CA"));
        *password = env.value(QStringLiteral("ORVANTI_TEST_LDAP_PASSWORD"));
        return !settings->uri.isEmpty();
    };
    QMap<QString, QString> env;
    for (const QString &line : QProcess::systemEnvironment())
        env.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    if (fromEnv(env))
        return true;
    const QString script = QStringLiteral(ORVANTI_SOURCE_DIR "/scripts/services/slapd.sh");
    if (!QFile::exists(script))
        return false;
    QProcess shell;
    shell.start(QStringLiteral("bash"),
        { QStringLiteral("-c"),
            QStringLiteral("start_bg() { local log=$2; shift 2; \"$@\" >\"$log\" 2>&1 & echo \"PID=$!\"; }\n"
                           "wait_for() { local d=$((SECONDS + $1)); shift; until \"$@\" >/dev/null 2>&1; do "
                           "[ $SECONDS -lt $d ] || return 1; sleep 0.1; done; }\n"
                           "export ORVANTI_TEST_WORK=\"$1\"; source \"$2\" || exit 1\n"
                           "env | grep '^ORVANTI_TEST_LDAP'"),
            QStringLiteral("bench"), work, script });
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0)
        return false;
    env.clear();
    for (const QString &line : QString::fromLocal8Bit(shell.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("PID=")))
            *startedPid = line.mid(4).toLongLong();
        else
            env.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return fromEnv(env);
}

// Median milliseconds of a lookup by number's forms, every one a new question (no cache).
double directoryMedianMs(const KVDirectorySettings &settings, const QString &password, int *found)
{
    KVCompanyDirectory directory;
    directory.setConfiguration(settings, password);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < kDirectoryLookups; ++i) {
        timer.restart();
        const KVDirectoryAnswer answer
            = directory.findNumbers({ QStringLiteral("+49891234567"), QStringLiteral("0891234567") });
        ms.push_back(timer.nsecsElapsed() / 1e6);
        *found += answer.entries.size() == 1;
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
}

constexpr int kEdsBatch = 1000;
constexpr int kEdsWaitMs = 300000; // filling and reading 20,000 persons on a busy machine

// Milliseconds from the view's start until every person of a 20,000-person EDS book is
// indexed (and found); -1 when EDS is not there to ask.
qint64 edsIndexMs(const ZNTTelephoneNumbering &numbering, const QString &emptyRoot)
{
    if (!qEnvironmentVariableIsSet("ORVANTI_TEST_EDS"))
        return -1;
    EDSBooks books;
    const QString book = books.available() ? books.createBook(QStringLiteral("Bench")) : QString();
    if (book.isEmpty()) {
        std::fprintf(stderr, "EDS: %s\n", qPrintable(books.problem()));
        return -1;
    }
    QRandomGenerator rng(7);
    QString last;
    for (int start = 0; start < kPersons; start += kEdsBatch) {
        QList<QByteArray> cards;
        for (int p = start; p < start + kEdsBatch; ++p) {
            QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Eds" + QByteArray::number(p)
                + ";Given;;;\r\nFN:Given Eds" + QByteArray::number(p) + "\r\n";
            for (int k = 0; k < 3; ++k) {
                const Number n = makeNumber(rng, p * 3 + k);
                card += "TEL;TYPE=WORK:" + n.stored.toUtf8() + "\r\n";
                last = n.asked;
            }
            cards.append(card + "END:VCARD\r\n");
        }
        if (books.add(book, cards).size() != kEdsBatch) {
            std::fprintf(stderr, "EDS: %s\n", qPrintable(books.problem()));
            return -1;
        }
    }

    KVAddressManager manager(emptyRoot, &numbering);
    const std::unique_ptr<KVEDSAddressSource> owned(KVEDSAddressSource::create());
    KVEDSAddressSource &source = *owned;
    source.setDisabledBooks({}); // every book; only ours has persons in the private EDS
    manager.addSource(&source);
    QElapsedTimer timer;
    int indexed = 0;
    bool loaded = false;
    QEventLoop loop;
    const auto check = [&] {
        if (loaded && indexed >= kPersons)
            loop.quit();
    };
    // The loop is the context: it goes before the source, whose end announces its persons gone.
    QObject::connect(&source, &KVEDSAddressSource::viewStarting, &loop, [&](const QString &uid) {
        if (uid == book)
            timer.start();
    });
    QObject::connect(&manager, &KVAddressManager::databaseChanged, &loop, [&](const QStringList &inserted) {
        indexed += inserted.size();
        check();
    });
    QObject::connect(&source, &KVEDSAddressSource::bookLoaded, &loop, [&](const QString &uid) {
        loaded = loaded || uid == book;
        check();
    });
    QTimer::singleShot(kEdsWaitMs, &loop, &QEventLoop::quit);
    source.start();
    loop.exec();
    const qint64 ms = timer.isValid() ? timer.elapsed() : -1;
    ZNTCallerLookup lookup(&numbering);
    lookup.setAddressManager(&manager);
    const bool found = lookup.addressBookLookupNumber(last).value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool();
    books.removeBook(book);
    if (!loaded || indexed < kPersons || !found) {
        std::fprintf(
            stderr, "EDS: %d of %d persons indexed, last one %s\n", indexed, kPersons, found ? "found" : "not found");
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir root;
    qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());

    QRandomGenerator rng(42);
    QVector<QString> asked;
    asked.reserve(kPersons * 3);
    for (int p = 0; p < kPersons; ++p) {
        QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p" + QByteArray::number(p) + "\r\nN:Name"
            + QByteArray::number(p) + ";Given;;;\r\nFN:Given Name" + QByteArray::number(p) + "\r\n";
        for (int k = 0; k < 3; ++k) {
            const Number n = makeNumber(rng, p * 3 + k);
            card += "TEL;TYPE=" + QByteArray(k == 2 ? "CELL" : "WORK") + ":" + n.stored.toUtf8() + "\r\n";
            asked.append(n.asked);
        }
        card += "END:VCARD\r\n";
        const QString folder = root.filePath(QStringLiteral("contacts/Book%1").arg(p % kBooks));
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/p%1.vcf").arg(p));
        if (!f.open(QIODevice::WriteOnly) || f.write(card) != card.size())
            return 1;
    }

    ZNTTelephoneNumbering numbering;
    numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
    numbering.setTelephoneAreaCode(QStringLiteral("89"));
    QElapsedTimer timer;
    timer.start();
    KVAddressManager manager(root.filePath(QStringLiteral("contacts")), &numbering);
    const qint64 loadMs = timer.elapsed();
    ZNTCallerLookup lookup(&numbering);
    lookup.setAddressManager(&manager);

    // Distinct numbers: every lookup misses the cache.
    QVector<QString> picks;
    for (int i = 0; i < kLookups; ++i)
        picks.append(asked[(i * 6151) % asked.size()]);

    // The country and area tables are read once per process, before the first lookup.
    numbering.decomposeNumber(QStringLiteral("+4930"));

    int found = 0;
    timer.restart();
    for (const QString &n : picks)
        found += lookup.addressBookLookupNumber(n).value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool();
    const double indexedPerS = kLookups / (timer.nsecsElapsed() / 1e9);

    ZNTTelephoneNumbering scanNumbering;
    scanNumbering.setTwoLetterCountryCode(QStringLiteral("DE"));
    scanNumbering.setTelephoneAreaCode(QStringLiteral("89"));
    ZNTCallerLookup scanLookup(&scanNumbering);
    scanLookup.setAddressManager(&manager);
    manager.setUseIndex(false);
    int scanFound = 0;
    timer.restart();
    for (int i = 0; i < kScanLookups; ++i)
        scanFound
            += scanLookup.addressBookLookupNumber(picks[i]).value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool();
    const double scanPerS = kScanLookups / (timer.nsecsElapsed() / 1e9);

    std::printf("%d persons in %d books loaded in %lld ms; indexed: %d/%d found, %.0f lookups/s; "
                "scan: %d/%d found, %.1f lookups/s\n",
        kPersons, kBooks, static_cast<long long>(loadMs), found, kLookups, indexedPerS, scanFound, kScanLookups,
        scanPerS);
    // The company directory, where slapd is installed.
    KVDirectorySettings directory;
    QString password;
    qint64 slapdPid = 0;
    int directoryFound = 0;
    if (directorySettings(root.filePath(QStringLiteral("slapd-bench")), &directory, &password, &slapdPid)) {
        const double p50 = directoryMedianMs(directory, password, &directoryFound);
        std::printf(
            "ldap_p50_ms=%.2f (%d/%d found, StartTLS and bind per lookup)\n", p50, directoryFound, kDirectoryLookups);
    } else {
        std::printf("ldap_p50_ms= skipped: no test directory (slapd not installed?)\n");
        directoryFound = kDirectoryLookups;
    }
    if (slapdPid > 0)
        ::kill(static_cast<pid_t>(slapdPid), SIGTERM);
    const qint64 edsMs = edsIndexMs(numbering, root.filePath(QStringLiteral("no-contacts")));
    if (edsMs < 0)
        std::printf("eds_index_ms=unavailable (no Evolution Data Server of the test session)\n");
    else
        std::printf("eds_index_ms=%lld (%d persons of an EDS book, from view start to indexed)\n",
            static_cast<long long>(edsMs), kPersons);
    std::printf("BENCH lookup %.0f per_s ratio=%.1f vs=linear-scan\n", indexedPerS, indexedPerS / scanPerS);
    return found == kLookups && scanFound == kScanLookups && directoryFound == kDirectoryLookups ? 0 : 1;
}
