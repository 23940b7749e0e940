#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What a fax document must be before a fax is announced to the phone system: a readable,
// non-empty PDF file, judged by its content (the "%PDF-" header, which may follow up to
// HeaderWindow bytes of anything) and not by its name. Answers the empty string when the
// document is fine, else the reason in words for the user.
namespace KVFaxDocument {

constexpr int HeaderWindow = 1024;

inline QString problem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    if (file.size() == 0)
        return QStringLiteral("%1 is empty").arg(path);
    if (!file.read(HeaderWindow).contains("%PDF-"))
        return QStringLiteral("%1 is not a PDF document").arg(path);
    return QString();
}

} // namespace KVFaxDocument
