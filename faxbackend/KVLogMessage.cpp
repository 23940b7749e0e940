/*
 * Translates job messages and writes them to standard error, one line each. setUpLanguage() has to
 * run first for translations to apply; until then messages appear as their keys. write() gets the
 * finished line from messageLine() and drops the message when that comes back empty.
 */
#include "KVLogMessage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <unistd.h>

namespace KVLogMessage {

// The program's own translations ("orvantifax_<lang>.qm"), compiled in as resources.
static const char TranslationsFolder[] = ":/translations";

void setUpLanguage()
{
    QByteArray language = qgetenv("APPLE_LANGUAGE");
    if (language.isEmpty())
        language = qgetenv("LANG");
    if (language.isEmpty())
        return;
    // "de_DE.UTF-8" and "de-DE" both name the locale "de_DE".
    const int encoding = language.indexOf('.');
    if (encoding >= 0)
        language.truncate(encoding);
    const QLocale locale(QString::fromLatin1(language).replace(QLatin1Char('-'), QLatin1Char('_')));
    // Set before the application check, so the default locale changes even when no translator can
    // be installed.
    QLocale::setDefault(locale);
    if (!QCoreApplication::instance())
        return;
    // The application object owns the translator, as installing it does not transfer ownership.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(
            locale, QStringLiteral("orvantifax"), QStringLiteral("_"), QString::fromLatin1(TranslationsFolder)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QByteArray messageLine(const char *level, const char *key, const QStringList &args)
{
    // qtTrId answers the key itself when no table has it.
    const QByteArray format = qtTrId(key).toUtf8();
    const QByteArray text = SOASLLogger::formatMessage(format.constData(), args).toUtf8();
    // Only the text is measured, without level and newline. A text of 2048 bytes is dropped whole,
    // not shortened.
    if (text.size() > MaxMessageBytes)
        return QByteArray();
    return QByteArray(level) + ": " + text + '\n';
}

void write(const char *level, const char *key, const QStringList &args)
{
    const QByteArray line = messageLine(level, key, args);
    if (line.isEmpty())
        return;
    const char *p = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        // A write may take only part of the line, so the loop continues from where it stopped. On
        // an error the rest is dropped.
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

} // namespace KVLogMessage
