#pragma once

// A call list as a busy user's store holds it, for benchmarks: `count` calls a minute apart,
// inbound and outbound, some missed, with caller names drawn from `names`.

#include "KVListEntry.h"
#include "KVListStore.h"
#include "RYPVocabulary.h"

#include <QDateTime>
#include <QStringList>

inline void fillCallList(KVListStore *store, int count, const QStringList &names)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store->beginChanges();
    for (int i = 0; i < count; ++i) {
        KVListEntry e;
        e.kind = KVListKind::Call;
        e.id = QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0'));
        e.time = now.addSecs(-qint64(i) * 60);
        const bool inbound = i % 3 != 0;
        e.direction = inbound ? KVCallListEntryDirectionInbound : KVCallListEntryDirectionOutbound;
        e.result = i % 7 == 0 ? KVCallListEntryResultMissed : KVCallListEntryResultAnswered;
        e.callerNumber = inbound ? QStringLiteral("+4930%1").arg(100000 + i % 5000) : QStringLiteral("+4930555010");
        e.calledNumber = inbound ? QStringLiteral("+4930555010") : QStringLiteral("+4989%1").arg(200000 + i % 3000);
        e.callDescription = names.at(i % names.size());
        e.duration = i % 900;
        store->addEntry(e);
    }
    store->commitChanges("bench");
}
