#pragma once

// Shared pieces of the list tests: a logger whose lines are kept (and echoed to standard error
// so a failing test shows why), and a clock the tests move by hand.

#include "LogCapture.h"
#include "SOASLLogger.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

#include <memory>
#include <unistd.h>

// The moment the list tests that page through a server's lists take as now.
inline const QDateTime T0 = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

// Reads a CSV file with Python's csv module (an independent reader, as a spreadsheet would):
// the records, each a list of fields; an empty list when the file cannot be read.
inline QList<QStringList> readCsvWithPython(const QString &path)
{
    QProcess python;
    python.start(qEnvironmentVariable("ORVANTI_PYTHON3", QStringLiteral("python3")),
        { QStringLiteral("-c"),
            QStringLiteral("import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                           "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n"),
            path });
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    QList<QStringList> records;
    for (const QJsonValue &record : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : record.toArray())
            fields << field.toString();
        records << fields;
    }
    return records;
}
