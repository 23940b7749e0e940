#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <regex.h>

// A POSIX regular expression (extended syntax always on) matched against the UTF-8 form of
// strings; results are decoded from UTF-8.
//
// A pattern that does not compile gives an invalid object whose errorString() is
// "Could not compile regex "<pattern>": <library text>"; an invalid object matches nothing.
// (Directory definitions come from a resource file: a broken pattern must cost one pattern
// set, not the lookup.) Thread: one object may be used by several threads at once.
class ZNTRegex {
public:
    static std::unique_ptr<ZNTRegex> regexWithPattern(const QString &pattern, int options = 0);
    ZNTRegex(const QString &pattern, int options);
    ~ZNTRegex();
    ZNTRegex(const ZNTRegex &) = delete;
    ZNTRegex &operator=(const ZNTRegex &) = delete;

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }
    QString pattern() const { return m_pattern; }

    bool matchesString(const QString &string) const;
    // Text of the first match; null when there is none.
    QString matchedSubstringOfString(const QString &string) const;
    // Whole match first, then each group ("" for a group that took no part); empty when no match.
    QStringList capturedSubstringsOfString(const QString &string) const;
    // The same on bytes already in UTF-8 (saves converting large pages again and again).
    QStringList capturedSubstringsOfUtf8(const QByteArray &utf8) const;

private:
    QString m_pattern;
    QString m_error;
    bool m_valid = false;
    bool m_noSub = false;
    regex_t m_regex;
};

// String-side forms: compile the pattern and apply the operation.
namespace ZNTRegexString {
bool matchedByPattern(const QString &string, const QString &pattern, int options = 0);
QString substringMatchedByPattern(const QString &string, const QString &pattern, int options = 0);
QStringList substringsCapturedByPattern(const QString &string, const QString &pattern, int options = 0);
} // namespace ZNTRegexString
