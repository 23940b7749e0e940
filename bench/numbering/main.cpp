// Normalizing one million mixed numbers with German settings (area code 89), against
// libphonenumber parsing the same numbers and formatting them as E.164.
#include "ZNTTelephoneNumbering.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>
#include <phonenumbers/phonenumberutil.h>
#include <string>
#include <vector>

namespace {

constexpr int kNumbers = 1000000;

// Leading zeros can occur, so a result is a string of digits rather than a number. Each call
// advances the shared generator, so adding or moving a call changes all the numbers drawn after
// it.
QString digits(QRandomGenerator &rng, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s.append(QChar('0' + rng.bounded(10)));
    return s;
}

// National, international, canonical, local, vanity, with separators.
QStringList mixedNumbers()
{
    // The fixed seed gives each run the same list, which keeps timings and checksums comparable
    // between builds.
    QRandomGenerator rng(4711);
    const char *areas[] = { "30", "40", "89", "221", "2041", "33051", "711", "69" };
    QStringList numbers;
    numbers.reserve(kNumbers);
    for (int i = 0; i < kNumbers; ++i) {
        const QString area = QString::fromLatin1(areas[rng.bounded(8)]);
        // The length is 5 to 8 digits, so the split after three digits further down leaves at
        // least two for the last group.
        const QString subscriber = digits(rng, 5 + rng.bounded(4));
        // The forms take turns, so each makes up 125,000 of the million entries. Area and
        // subscriber are drawn even for the forms that ignore them.
        switch (i % 8) {
        case 0:
            numbers.append(QStringLiteral("0") + area + QStringLiteral("/") + subscriber);
            break;
        case 1:
            numbers.append(QStringLiteral("0049 ") + area + QLatin1Char(' ') + subscriber);
            break;
        case 2:
            numbers.append(QStringLiteral("+49 (") + area + QStringLiteral(") ") + subscriber);
            break;
        case 3:
            numbers.append(subscriber);
            break;
        case 4:
            numbers.append(QStringLiteral("0800-FLOWERS"));
            break;
        case 5:
            numbers.append(QStringLiteral("+1 (555) ") + digits(rng, 3) + QLatin1Char('-') + digits(rng, 4));
            break;
        case 6:
            // Area 30 with subscriber 1234567 becomes 030-123-4567.
            numbers.append(QStringLiteral("0") + area + QLatin1Char('-') + subscriber.left(3) + QLatin1Char('-')
                + subscriber.mid(3));
            break;
        default:
            numbers.append(QStringLiteral("0171 ") + digits(rng, 7));
            break;
        }
    }
    return numbers;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList numbers = mixedNumbers();
    // The UTF-8 copies are made before any timing, so the conversion from QString is not charged
    // to libphonenumber.
    std::vector<std::string> utf8;
    utf8.reserve(numbers.size());
    for (const QString &n : numbers)
        utf8.push_back(n.toStdString());

    ZNTTelephoneNumbering numbering;
    numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
    numbering.setTelephoneAreaCode(QStringLiteral("89"));

    // Summing the result lengths keeps the results in use, so the optimizer has no ground to drop
    // the calls.
    qint64 checksum = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString &n : numbers)
        checksum += numbering.normalizeTelephoneNumber(n).size();
    const double oursNs = double(timer.nsecsElapsed()) / numbers.size();

    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    // The instance is fetched before the timer restarts, so setting up the singleton stays out of
    // the measurement.
    const PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    qint64 theirChecksum = 0;
    timer.restart();
    for (const std::string &n : utf8) {
        PhoneNumber parsed;
        std::string formatted;
        // The region applies to numbers written without a country code; those starting with +
        // carry their own. A number that fails to parse leaves the string empty and adds 0 to the
        // checksum, but its time still counts.
        if (util->Parse(n, "DE", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR)
            util->Format(parsed, PhoneNumberUtil::E164, &formatted);
        theirChecksum += formatted.size();
    }
    const double theirsNs = double(timer.nsecsElapsed()) / utf8.size();

    std::printf("ours %.1f ns/number (checksum %lld), libphonenumber %.1f ns/number (checksum %lld)\n", oursNs,
        static_cast<long long>(checksum), theirsNs, static_cast<long long>(theirChecksum));
    // A ratio below 1 means the normalizer was faster: 500 ns against 2000 ns prints 0.2500.
    std::printf("BENCH numbering %.1f ns ratio=%.4f vs=libphonenumber\n", oursNs, oursNs / theirsNs);
    return 0;
}
