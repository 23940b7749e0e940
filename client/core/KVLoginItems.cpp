/*
 * Manages a single autostart entry that launches the client when the user's session begins.
 * Writing and checking both build the Exec value with execValue, so an entry written here is
 * recognized again only if that quoting stays the same for both.
 */
#include "KVLoginItems.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>

namespace KVLoginItems {

QString entryPath()
{
    return Paths::autostartFolder() + QLatin1Char('/') + QLatin1String(Paths::ApplicationId)
        + QStringLiteral(".desktop");
}

QString execValue(const QString &program)
{
    // Desktop-entry quoting: the path in double quotes, with \ " ` $ escaped.
    QString escaped;
    // For example, /opt/a$b becomes "/opt/a\$b" including the quotes; spaces need no escape inside
    // them.
    for (const QChar c : program) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool isInSessionLoginItems(const QString &program)
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool execMatches = false;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // A prefix match accepts arguments after the program, while the closing quote keeps
        // /opt/app from matching /opt/app2. If there are several Exec lines, the last one decides.
        if (line.startsWith(QLatin1String("Exec=")))
            execMatches = line.mid(5).startsWith(execValue(program));
        else if (line == QLatin1String("Hidden=true"))
            hidden = true;
    }
    return execMatches && !hidden;
}

bool addToSessionLoginItems(const QString &program)
{
    QDir().mkpath(Paths::autostartFolder());
    // The old entry stays untouched until commit() replaces it, so a failed write leaves no
    // half-written file.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry
        = QStringLiteral("[Desktop Entry]\nType=Application\nName=Orvanti Client\n"
                         "Comment=Telephony client for the Talimore phone system\n"
                         "Exec=%1\nIcon=orvanti-client\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")
              .arg(execValue(program));
    file.write(entry.toUtf8());
    return file.commit();
}

bool removeFromSessionLoginItems(const QString &program)
{
    // A missing entry counts as removed.
    if (!QFile::exists(entryPath()))
        return true;
    Q_UNUSED(program);
    return QFile::remove(entryPath());
}

} // namespace KVLoginItems
