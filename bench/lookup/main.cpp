// Address-book lookups with a cold cache: 20,000 persons with three numbers each in vCard
// folders; 10,000 lookups of numbers written differently from the cards. Compared with the
// same lookups answered by testing every person. Inside the test session (scripts/test, which
// starts a private Evolution Data Server) also the time 20,000 persons of an EDS book take from
// the start of its view until all are indexed; elsewhere that figure is "unavailable": the
// bench never writes into the user's own address books.
#include "EDSBooks.h"
#include "KVAddressManager.h"
#include "KVEDSAddressSource.h"
#include "ZNTCallerLookup.h"
#include "ZNTTelephoneNumbering.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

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
    KVEDSAddressSource source;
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
    const qint64 edsMs = edsIndexMs(numbering, root.filePath(QStringLiteral("no-contacts")));
    if (edsMs < 0)
        std::printf("eds_index_ms=unavailable (no Evolution Data Server of the test session)\n");
    else
        std::printf("eds_index_ms=%lld (%d persons of an EDS book, from view start to indexed)\n",
            static_cast<long long>(edsMs), kPersons);
    std::printf("BENCH lookup %.0f per_s ratio=%.1f vs=linear-scan\n", indexedPerS, indexedPerS / scanPerS);
    return found == kLookups && scanFound == kScanLookups ? 0 : 1;
}
