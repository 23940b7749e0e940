#pragma once

#include "SOASLLogger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Job messages for the printing system: one "LEVEL: text" line on standard error, which it
// shows as the job's status or writes to its log. The text is a localisation key whose
// English text is the key itself.
namespace KVLogMessage {

// The longest line the printing system is handed, in UTF-8 bytes.
constexpr int MaxMessageBytes = 2047;

// Picks the message language from APPLE_LANGUAGE, else LANG, and loads the program's
// translation for it when one is installed. Needs the application object.
void setUpLanguage();

// The translated, formatted text; empty when it would exceed MaxMessageBytes.
QByteArray messageLine(const char *level, const char *key, const QStringList &args);
void write(const char *level, const char *key, const QStringList &args);

} // namespace KVLogMessage

template <typename... Args> void LogMessage(const char *level, const char *key, Args &&...args)
{
    KVLogMessage::write(level, key, { SOASLLogger::toText(args)... });
}
