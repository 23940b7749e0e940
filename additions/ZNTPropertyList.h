#pragma once

#include <QString>
#include <QVariant>

class QByteArray;

// Property lists (XML and binary) as QVariant values.
//
// Mapping: dict <-> QVariantMap, array <-> QVariantList, string <-> QString,
// integer <-> qint64, real <-> double, bool <-> bool, date <-> QDateTime in UTC,
// data <-> QByteArray (XML keeps dates to the whole second). A keyed-archive UID reads as qint64. When writing,
// QStringList, QVariantHash, the other integer types, float, QDate and QByteArray-convertible values are accepted too;
// anything else (an invalid QVariant included) fails the write.
//
// Every function answers false and sets *error (when given) on failure; malformed input
// never crashes. All functions are reentrant.
class ZNTPropertyList {
public:
    enum class Format { Xml, Binary };

    // Parses bytes; the format is detected from the content ("bplist00" magic = binary).
    static bool read(const QByteArray &bytes, QVariant *value, QString *error = nullptr, Format *format = nullptr);
    static bool readFile(const QString &path, QVariant *value, QString *error = nullptr, Format *format = nullptr);

    static bool write(const QVariant &value, Format format, QByteArray *bytes, QString *error = nullptr);
    // Writes atomically (a temporary file renamed over the target).
    static bool writeFile(const QVariant &value, Format format, const QString &path, QString *error = nullptr);

    // Convenience forms that answer an invalid QVariant / empty bytes on failure.
    static QVariant fromData(const QByteArray &bytes, QString *error = nullptr);
    static QVariant fromFile(const QString &path, QString *error = nullptr);
};
