#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

// Online telephone directories of one country ("ZNTPhoneNumberReverseLookup" resource):
// fills a URL template with the number's parts, fetches the page and scrapes name, street,
// postal code, city and the number as shown with POSIX regular expressions.
//
// Thread: blocking; meant for the lookup queue's worker threads (it runs its own event loop
// for the fetch). A pattern that does not compile is logged and counts as not matching.
class ZNTPhoneNumberLookup {
public:
    static constexpr qint64 MaximumPageSize = 2 * 1024 * 1024; // bytes read of one page at most
    static constexpr int FetchTimeout = 15000; // ms for one page
    // Page encodings, by the numbers that directory definitions use.
    enum PageEncoding : uint { ASCII = 1, UTF8 = 4, ISOLatin1 = 5, WindowsCP1252 = 12 };

    // Reads the resource on every call; null when the calling code has no directories.
    static std::unique_ptr<ZNTPhoneNumberLookup> lookupForCountryCode(const QString &countryCode);

    explicit ZNTPhoneNumberLookup(const QVariantList &lookupDescription);
    QVariantList lookupDescription() const { return m_lookupDescription; }
    void setLookupDescription(const QVariantList &description) { m_lookupDescription = description; }

    QVariantMap decomposedNumberDirectoryLookup(const QVariantMap &decomposedNumber) const;
    // Found values ("name", "isDirectoryLookup", "street", ...) or an empty map.
    QVariantMap directoryLookupSubscriber(
        const QString &subscriber, const QString &areaCode, const QString &nationalPhoneNumber) const;

    // The page's bytes, at most MaximumPageSize of them; empty on failure. http(s) only. Waits
    // for the page: called on the lookup queue's threads (PNLookupOperation), never the main one.
    static QByteArray fetchPage(const QUrl &url);
    static QString decodePage(const QByteArray &page, uint encoding);

private:
    QVariantList m_lookupDescription;
};
