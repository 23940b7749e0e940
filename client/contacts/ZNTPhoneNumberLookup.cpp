/*
 * Finds the name and address behind a phone number by scraping online directory pages. A country
 * code selects a list of directory descriptions, which are tried in order: the URL template is
 * filled, the page fetched within a time and size limit, decoded, and searched with one pattern
 * set after another. The first name found ends the search; a failed fetch or a page without a
 * match moves on to the next directory, and an empty map means none had an answer. The object
 * holds only the descriptions, and each fetch builds its own network objects and blocks the
 * calling thread until it ends.
 */
#include "ZNTPhoneNumberLookup.h"

#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTCallerLookup.h"
#include "ZNTPropertyList.h"
#include "ZNTRegex.h"
#include "ZNTString.h"
#include "ZNTTelephoneNumbering.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>
#include <QTimer>

namespace {

const QString kURLStringKey = QStringLiteral("URLString");
const QString kPageEncodingKey = QStringLiteral("PageEncoding");
const QString kLookupPatternKey = QStringLiteral("LookupPattern");
const QString kNamePatternKey = QStringLiteral("NamePattern");
const QString kSubscriberWildcard = QStringLiteral("$SUBSCRIBER$");
const QString kAreaCodeWildcard = QStringLiteral("$AREACODE$");
const QString kNationalNumberWildcard = QStringLiteral("$NATIONALNUMBER$");

// First group of the pattern in the page, entities decoded; null when it does not match.
QString capture(const QString &pattern, const QByteArray &page)
{
    if (pattern.isEmpty())
        return QString();
    // A null result stands for no pattern, an invalid pattern or no match alike, so one bad
    // pattern costs only its own field.
    const ZNTRegex regex(pattern, 0);
    if (!regex.isValid()) {
        SOASLLogger::shared()->error("%@", regex.errorString());
        return QString();
    }
    const QStringList captured = regex.capturedSubstringsOfUtf8(page);
    if (captured.isEmpty())
        return QString();
    // A pattern without a group has no element 1 and falls back on element 0.
    const QString text = captured.size() > 1 ? captured.at(1) : captured.first();
    return ZNTString::stringByReplacingHTMLEntities(text).trimmed();
}

} // namespace

std::unique_ptr<ZNTPhoneNumberLookup> ZNTPhoneNumberLookup::lookupForCountryCode(const QString &countryCode)
{
    const QString path = ZNTTelephoneNumbering::resourcePath(QStringLiteral("ZNTPhoneNumberReverseLookup"));
    // A missing country or a value of the wrong type turns into an empty list through these
    // conversions, so both end in the null return below.
    const QVariantList description = ZNTPropertyList::fromFile(path).toMap().value(countryCode).toList();
    if (description.isEmpty())
        return nullptr;
    return std::make_unique<ZNTPhoneNumberLookup>(description);
}

ZNTPhoneNumberLookup::ZNTPhoneNumberLookup(const QVariantList &lookupDescription)
    : m_lookupDescription(lookupDescription)
{
}

QVariantMap ZNTPhoneNumberLookup::decomposedNumberDirectoryLookup(const QVariantMap &decomposedNumber) const
{
    return directoryLookupSubscriber(decomposedNumber.value(ZNTTelephoneNumberingSubscriberNumberKey).toString(),
        decomposedNumber.value(ZNTTelephoneNumberingAreaCodeKey).toString(),
        decomposedNumber.value(ZNTTelephoneNumberingNationalPhoneNumberKey).toString());
}

QVariantMap ZNTPhoneNumberLookup::directoryLookupSubscriber(
    const QString &subscriber, const QString &areaCode, const QString &nationalPhoneNumber) const
{
    // A fresh reader: the shared settings object belongs to the main thread.
    if (Settings(QStringLiteral("client")).value(ZNTPhoneNumberLookupSuppressDirectoryLookupKey).toBool())
        return QVariantMap();

    for (const QVariant &entry : m_lookupDescription) {
        const QVariantMap directory = entry.toMap();
        QString urlString = directory.value(kURLStringKey).toString();
        // Values go into the URL percent-encoded: "#" or "*" must not change its meaning.
        auto fill = [&urlString](const QString &wildcard, const QString &value) {
            // An empty part leaves its wildcard in the URL as it stands. A value such as "12#"
            // goes in as "12%23".
            if (!value.isEmpty())
                urlString.replace(wildcard, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        };
        fill(kSubscriberWildcard, subscriber);
        fill(kAreaCodeWildcard, areaCode);
        fill(kNationalNumberWildcard, nationalPhoneNumber);

        const QByteArray bytes = fetchPage(QUrl(urlString, QUrl::TolerantMode));
        if (bytes.isEmpty())
            continue;
        // The patterns run on UTF-8 bytes, so the page is converted whatever its own encoding. A
        // directory without an encoding entry passes 0, which decodePage reads as UTF-8.
        const QByteArray page = decodePage(bytes, directory.value(kPageEncodingKey).toUInt()).toUtf8();

        // The sets are alternatives for the same page. The first one whose name pattern matches
        // also supplies the other fields; sets are not mixed.
        for (const QVariant &set : directory.value(kLookupPatternKey).toList()) {
            const QVariantMap patterns = set.toMap();
            const QString name = capture(patterns.value(kNamePatternKey).toString(), page);
            if (name.isNull())
                continue;
            QVariantMap result { { ZNTPhoneNumberLookupNameKey, name },
                { ZNTPhoneNumberLookupIsDirectoryLookupKey, true } };
            if (!nationalPhoneNumber.isEmpty())
                result.insert(ZNTTelephoneNumberingNationalPhoneNumberKey, nationalPhoneNumber);
            if (!subscriber.isEmpty())
                result.insert(ZNTTelephoneNumberingSubscriberNumberKey, subscriber);
            if (!areaCode.isEmpty())
                result.insert(ZNTTelephoneNumberingAreaCodeKey, areaCode);
            const std::pair<const char *, const QString &> fields[] = {
                { "StreetPattern", ZNTPhoneNumberLookupStreetKey },
                { "PostalCodePattern", ZNTPhoneNumberLookupPostalCodeKey },
                { "CityPattern", ZNTPhoneNumberLookupCityKey },
                { "FoundNumberPattern", ZNTPhoneNumberLookupFoundNumberKey },
            };
            // These fields are optional: one that does not match is absent from the result and
            // does not reject it.
            for (const auto &field : fields) {
                const QString value = capture(patterns.value(QLatin1String(field.first)).toString(), page);
                if (!value.isNull())
                    result.insert(field.second, value);
            }
            return result;
        }
    }
    return QVariantMap();
}

QByteArray ZNTPhoneNumberLookup::fetchPage(const QUrl &url)
{
    const QString scheme = url.scheme();
    // QUrl lower-cases the scheme, so "HTTP" passes too. Others, such as "file", are refused
    // before a request is made.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        SOASLLogger::shared()->debug("Directory URL %@ refused", url.toString());
        return QByteArray();
    }
    // A network manager must be used in the thread that created it, so each fetch makes its own on
    // the worker thread.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Redirects may go from http to https but not back.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(FetchTimeout);
    QNetworkReply *reply = manager.get(request);
    QByteArray page;
    bool truncated = false;
    // Runs on a worker of the lookup queue (PNLookupOperation), whose own loop this is: the
    // main thread never waits here.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        page += reply->read(MaximumPageSize - page.size());
        // The flag is set before abort(), because abort() emits finished at once and the code
        // after the loop must tell this deliberate stop from an error. A page of exactly 2097152
        // bytes counts as cut too.
        if (page.size() >= MaximumPageSize && !truncated) {
            truncated = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    // The transfer timeout starts over whenever data arrives; this timer limits the whole fetch,
    // so a page that trickles in also ends after 15 seconds.
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(FetchTimeout);
    // quit() has no effect on a loop that has not started, so entering it after the reply has
    // finished would wait for a signal already gone.
    if (!reply->isFinished())
        loop.exec();
    // Picks up bytes still buffered when the reply finished.
    if (!truncated)
        page += reply->read(MaximumPageSize - page.size());
    // A cut page is still searched, although its abort set an error. HTTP errors such as 404 and
    // an expired deadline discard what was read.
    const bool failed = !truncated && reply->error() != QNetworkReply::NoError;
    if (failed)
        SOASLLogger::shared()->debug("Directory page %@ failed: %@", url.toString(), reply->errorString());
    if (truncated)
        SOASLLogger::shared()->debug("Directory page %@ cut at %d bytes", url.toString(), MaximumPageSize);
    // The loop has returned, so no handler of the reply is running and it can be deleted directly,
    // ahead of its manager.
    delete reply;
    return failed ? QByteArray() : page;
}

QString ZNTPhoneNumberLookup::decodePage(const QByteArray &page, uint encoding)
{
    switch (encoding) {
    // Latin-1 covers ASCII and gives every byte above 127 a character as well.
    case ASCII:
    case ISOLatin1:
        return QString::fromLatin1(page);
    case WindowsCP1252:
        if (QTextCodec *codec = QTextCodec::codecForName("windows-1252"))
            return codec->toUnicode(page);
        // Without the codec, Latin-1 differs only for bytes 0x80 to 0x9F; 0x80, for example, is
        // the euro sign in windows-1252.
        return QString::fromLatin1(page);
    case UTF8:
        return QString::fromUtf8(page);
    default:
        SOASLLogger::shared()->debug("Page encoding %u unknown, reading UTF-8", encoding);
        return QString::fromUtf8(page);
    }
}
