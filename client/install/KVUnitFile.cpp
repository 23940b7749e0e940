/*
 * Edits unit-file text line by line, without parsing it into a model. Reading and setting a value
 * both go through findKey, which gets the section's bounds and then the matching line; the static
 * helpers translate between plain text and its unit-file form and touch no object state. Changes
 * stay in memory until save.
 */
#include "KVUnitFile.h"

#include <QFile>
#include <QSaveFile>

KVUnitFile::KVUnitFile(const QByteArray &text)
{
    // A text ending in a newline splits into one extra empty element. Dropping it lets text(),
    // which adds one final newline, give the same lines back.
    m_lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!m_lines.isEmpty() && m_lines.constLast().isEmpty())
        m_lines.removeLast();
}

bool KVUnitFile::load(const QString &path)
{
    m_lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *this = KVUnitFile(file.readAll());
    return true;
}

bool KVUnitFile::save(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile remembers a failed write and makes commit() return false, leaving the old file in
    // place.
    file.write(text());
    return file.commit();
}

QByteArray KVUnitFile::text() const { return (m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(); }

// Only the first section of that name is found. When its header is the last line the result equals
// the number of lines, so it is a bound and not always a valid index.
int KVUnitFile::sectionStart(const QString &section) const
{
    const QString header = QLatin1Char('[') + section + QLatin1Char(']');
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).trimmed() == header)
            return i + 1;
    }
    return -1;
}

int KVUnitFile::sectionEnd(int start) const
{
    int i = start;
    while (i < m_lines.size() && !m_lines.at(i).trimmed().startsWith(QLatin1Char('[')))
        ++i;
    return i;
}

int KVUnitFile::findKey(const QString &section, const QString &key) const
{
    const int start = sectionStart(section);
    if (start < 0)
        return -1;
    int found = -1;
    const int end = sectionEnd(start);
    for (int i = start; i < end; ++i) {
        const QString line = m_lines.at(i).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        // A comment such as "#Type=x" gives the key "#Type" and so does not match. The loop runs
        // on to the end, which makes the last assignment win.
        if (eq > 0 && line.left(eq).trimmed() == key)
            found = i;
    }
    return found;
}

QString KVUnitFile::value(const QString &section, const QString &key) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return QString();
    const QString line = m_lines.at(i);
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

void KVUnitFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const QString line = key + QLatin1Char('=') + value;
    const int i = findKey(section, key);
    if (i >= 0) {
        m_lines[i] = line;
        return;
    }
    int start = sectionStart(section);
    if (start < 0) {
        if (!m_lines.isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        start = m_lines.size();
    }
    // With the lines [Unit], A=1, a blank one and [Service], start is 1 and end is 3; stepping
    // back over the blank gives 2, so the new line follows A=1.
    int end = sectionEnd(start);
    while (end > start && m_lines.at(end - 1).trimmed().isEmpty())
        --end; // before the blank lines that separate the next section
    m_lines.insert(end, line);
}

QString KVUnitFile::escapeSpecifiers(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char('%'), QLatin1String("%%"));
}

QString KVUnitFile::execValue(const QString &program)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : program) {
        // systemd refuses quotes and backslashes in the name of the program it runs.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"') || c == QLatin1Char('\'')
            || c == QLatin1Char('\\'))
            return QString();
        if (c == QLatin1Char('%'))
            out += c; // "%%" is the character itself; "$" is taken literally in the program's name
        out += c;
    }
    return out + QLatin1Char('"');
}

// Undoes execValue for the first word: -"/opt/a b/50%%x" --flag gives /opt/a b/50%x, and what
// follows the closing quote is ignored.
QString KVUnitFile::execProgram(const QString &execStart)
{
    QString s = execStart.trimmed();
    while (!s.isEmpty() && QStringLiteral("-@:+!").contains(s.at(0)))
        s.remove(0, 1);
    if (s.isEmpty())
        return QString();
    QString out;
    const bool quoted = s.at(0) == QLatin1Char('"') || s.at(0) == QLatin1Char('\'');
    const QChar quote = quoted ? s.at(0) : QChar();
    int i = quoted ? 1 : 0;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quoted && c == quote)
            return out;
        if (!quoted && c.isSpace())
            return out;
        if (c == QLatin1Char('\\')) {
            if (++i == s.size())
                return QString();
            out += s.at(i);
        } else if (c == QLatin1Char('%') && i + 1 < s.size() && s.at(i + 1) == c) {
            out += c;
            ++i;
        } else {
            out += c;
        }
    }
    return quoted ? QString() : out; // an unterminated quote is no command line
}
