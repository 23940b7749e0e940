// Stores answer pages of 10,000 call entries into the list store at argv[1], one transaction per
// page, for ever; prints "storing N" before page N and "stored N" after it. The kill test ends
// it with SIGKILL in the middle of a page.

#include "KVListEntry.h"
#include "KVListStore.h"
#include "RYPVocabulary.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    KVListStore store;
    if (!store.open(QString::fromLocal8Bit(argv[1])))
        return 1;
    const int pageSize = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int page = 0;; ++page) {
        std::printf("storing %d\n", page);
        std::fflush(stdout);
        store.beginChanges();
        for (int i = 0; i < pageSize; ++i) {
            const QVariantMap record { { KVCallListEntryIdKey, QStringLiteral("P%1-%2").arg(page).arg(i) },
                { KVCallListEntryStartTimeKey, start.addSecs(qint64(page) * pageSize + i) },
                { KVCallListEntryCallerNumberKey, QStringLiteral("+4930%1").arg(i) },
                { KVCallListEntryCalledNumberKey, QStringLiteral("+4930555010") },
                { KVCallListEntryCallDescriptionKey, QStringLiteral("Caller %1 of page %2").arg(i).arg(page) },
                { KVCallListEntryDirectionKey, KVCallListEntryDirectionInbound },
                { KVCallListEntryResultKey, KVCallListEntryResultAnswered } };
            KVListEntry entry;
            QString why;
            if (KVListEntry::fromAnswer(KVListKind::Call, record, &entry, &why))
                store.addEntry(entry);
        }
        if (!store.commitChanges("ListStoreWriter"))
            return 1;
        std::printf("stored %d\n", page);
        std::fflush(stdout);
    }
}
