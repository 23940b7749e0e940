#pragma once

#include <QString>
#include <QVariant>

class QByteArray;

// Property lists (XML and binary) as QVariant values.
//
// Mapping: dict <-> QVariantMap, array <-> QVariantList, string <-> QString,
// integer <-> qint64, real <-> double, bool <-> bool, date <-> QDateTime in UTC,
// data <-> QByteArray. XML keeps dates to the whole second; a keyed-archive UID reads as
// qint64. Writing also takes QStringList, QVariantHash, the other integer types, float
// and QDate; anything else (an invalid QVariant included), a string or key containing a
// NUL character, or a date outside 1933-2069 fails the write.
//
// Every function answers false and sets *error (when given) on failure; malformed or
// hostile input (deep nesting, reference cycles, expanding shared references) never
// crashes. All functions are reentrant.
class ZNTPropertyList {
public:
    enum class Format { Xml, Binary };

    // Parses bytes; the format is detected from the content ("bplist00" magic = binary).
    static bool read(const QByteArray &bytes, QVariant *value, QString *error = nullptr, Format *format = nullptr);
    static bool readFile(const QString &path, QVariant *value, QString *error = nullptr, Format *format = nullptr);

    static bool write(const QVariant &value, Format format, QByteArray *bytes, QString *error = nullptr);
    // Writes atomically (a temporary file renamed over the target).
    static bool writeFile(const QVariant &value, Format format, const QString &path, QString *error = nullptr);

    // Convenience forms that answer an invalid QVariant on failure.
    static QVariant fromData(const QByteArray &bytes, QString *error = nullptr);
    static QVariant fromFile(const QString &path, QString *error = nullptr);
};
