// Address-book lookups with a cold cache: 20,000 persons with three numbers each in vCard
// folders; 10,000 lookups of numbers written differently from the cards. Compared with the
// same lookups answered by testing every person.
#include "KVAddressManager.h"
#include "ZNTCallerLookup.h"
#include "ZNTTelephoneNumbering.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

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
    std::printf("BENCH lookup %.0f per_s ratio=%.1f vs=linear-scan\n", indexedPerS, indexedPerS / scanPerS);
    return found == kLookups && scanFound == kScanLookups ? 0 : 1;
}
