/*
 * Builds small vCard 3.0 texts and writes them to disk, so that a test can lay out one folder per
 * book and one file per card.
 */
#pragma once
// Shared helpers of the calls tests: vCard folders written the way other programs write them.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// Values go in as given, without escaping; extra must bring its own line ends.
inline QByteArray vcard(const QString &uid, const QString &given, const QString &family, const QStringList &tels,
    const QString &extra = QString())
{
    QByteArray v = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (!uid.isEmpty())
        v += "UID:" + uid.toUtf8() + "\r\n";
    v += "N:" + family.toUtf8() + ";" + given.toUtf8() + ";;;\r\n";
    // Trimming removes the lone space left when a name is empty.
    const QString fn = QStringList { given, family }.join(QLatin1Char(' ')).trimmed();
    v += "FN:" + fn.toUtf8() + "\r\n";
    for (const QString &tel : tels)
        v += "TEL;" + tel.toUtf8() + "\r\n"; // "TYPE=WORK:+49 89 123"
    if (!extra.isEmpty())
        v += extra.toUtf8();
    v += "END:VCARD\r\n";
    return v;
}

// The path needs a slash: what precedes the last one is created as folders.
inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}
