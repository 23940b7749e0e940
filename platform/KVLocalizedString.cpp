#include "KVLocalizedString.h"

#include <QByteArray>

QString KVLocalizedString(const QString &id, const QString &fallback)
{
    if (id.isEmpty())
        return fallback;
    const QByteArray utf8 = id.toUtf8();
    const QString text = qtTrId(utf8.constData());
    // qtTrId answers the id itself when no table has it.
    return text == id ? fallback : text;
}

QString KVLocalizedString(const QString &id) { return KVLocalizedString(id, id); }
