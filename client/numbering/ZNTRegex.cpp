/*
 * Compiles a pattern with the platform's POSIX regcomp() and runs regexec() on the UTF-8 bytes of
 * a text, turning the reported byte offsets back into strings. The constructor compiles once and
 * keeps either a usable regex_t or an error text; the matching methods check that result first.
 * The single-match and capture forms both go through capturedSubstringsOfUtf8(), while the
 * ZNTRegexString functions build a regex for one call and drop it.
 */
#include "ZNTRegex.h"

#include <QVarLengthArray>

namespace {
constexpr size_t kErrorTextLimit = 256;
}

std::unique_ptr<ZNTRegex> ZNTRegex::regexWithPattern(const QString &pattern, int options)
{
    if (pattern.isNull())
        return nullptr;
    return std::make_unique<ZNTRegex>(pattern, options);
}

ZNTRegex::ZNTRegex(const QString &pattern, int options)
    : m_pattern(pattern)
    , m_noSub(options & REG_NOSUB)
{
    const int rc = regcomp(&m_regex, pattern.toUtf8().constData(), options | REG_EXTENDED);
    m_valid = rc == 0;
    if (!m_valid) {
        char text[kErrorTextLimit];
        regerror(rc, &m_regex, text, sizeof text);
        m_error = QStringLiteral("Could not compile regex \"%1\": %2").arg(pattern, QString::fromUtf8(text));
    }
}

ZNTRegex::~ZNTRegex()
{
    // After a failed regcomp() the content of m_regex is undefined, so only a compiled one may be
    // freed.
    if (m_valid)
        regfree(&m_regex);
}

bool ZNTRegex::matchesString(const QString &string) const
{
    return m_valid && regexec(&m_regex, string.toUtf8().constData(), 0, nullptr, 0) == 0;
}

QString ZNTRegex::matchedSubstringOfString(const QString &string) const
{
    const QStringList captured = capturedSubstringsOfString(string);
    return captured.isEmpty() ? QString() : captured.first();
}

QStringList ZNTRegex::capturedSubstringsOfString(const QString &string) const
{
    return capturedSubstringsOfUtf8(string.toUtf8());
}

QStringList ZNTRegex::capturedSubstringsOfUtf8(const QByteArray &utf8) const
{
    if (!m_valid)
        return {};
    // With REG_NOSUB regexec() reports no offsets, so one null string stands for a match and an
    // empty list for none.
    if (m_noSub)
        return regexec(&m_regex, utf8.constData(), 0, nullptr, 0) == 0 ? QStringList { QString() } : QStringList();
    const size_t groups = m_regex.re_nsub + 1;
    QVarLengthArray<regmatch_t, 16> matches;
    matches.resize(int(groups));
    if (regexec(&m_regex, utf8.constData(), groups, matches.data(), 0) != 0)
        return {};
    QStringList result;
    for (const regmatch_t &m : matches) {
        // Offsets count bytes, so the cut is made before decoding. An unused group has offset -1
        // and still gets an entry, which keeps list index and group number equal.
        if (m.rm_so < 0)
            result.append(QStringLiteral(""));
        else
            result.append(QString::fromUtf8(utf8.constData() + m.rm_so, int(m.rm_eo - m.rm_so)));
    }
    return result;
}

namespace ZNTRegexString {

bool matchedByPattern(const QString &string, const QString &pattern, int options)
{
    const auto regex = ZNTRegex::regexWithPattern(pattern, options | REG_NOSUB);
    return regex && regex->matchesString(string);
}

QString substringMatchedByPattern(const QString &string, const QString &pattern, int options)
{
    const auto regex = ZNTRegex::regexWithPattern(pattern, options);
    return regex ? regex->matchedSubstringOfString(string) : QString();
}

QStringList substringsCapturedByPattern(const QString &string, const QString &pattern, int options)
{
    const auto regex = ZNTRegex::regexWithPattern(pattern, options);
    return regex ? regex->capturedSubstringsOfString(string) : QStringList();
}

} // namespace ZNTRegexString
