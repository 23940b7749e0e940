#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A systemd unit file kept as its lines: values are read and replaced in place, so that
// everything else the template or the user wrote stays as it was. Only what the launch job
// needs: sections, "Key=Value" assignments, comments; continuation lines are kept verbatim.
class KVUnitFile {
public:
    KVUnitFile() = default;
    explicit KVUnitFile(const QByteArray &text);

    // Reads the file; false (and an empty unit) when it cannot be read.
    bool load(const QString &path);
    // Writes atomically; false when the file cannot be written.
    bool save(const QString &path) const;

    // The value of the last assignment of `key` in `section`; null when there is none.
    QString value(const QString &section, const QString &key) const;
    // Replaces the last assignment of `key` in `section`, or adds one at the end of the
    // section (appending the section when it is missing).
    void setValue(const QString &section, const QString &key, const QString &value);
    QByteArray text() const;

    // The command line form of one program path, quoted for ExecStart= (specifiers escaped,
    // so the path is taken literally); null for a path that systemd does not run (quotes,
    // backslashes, control characters).
    static QString execValue(const QString &program);
    // The program of an ExecStart= value (its first word, unquoted and with "%%" as "%",
    // without the prefixes "-@:+!"); null when the value is not a well-formed command line.
    static QString execProgram(const QString &execStart);
    // A literal text as a value that systemd does not expand (%-specifiers doubled).
    static QString escapeSpecifiers(const QString &text);

private:
    // Index of the line after the section header, or -1; the end index of the section.
    int sectionStart(const QString &section) const;
    int sectionEnd(int start) const;
    int findKey(const QString &section, const QString &key) const;

    QStringList m_lines;
};
