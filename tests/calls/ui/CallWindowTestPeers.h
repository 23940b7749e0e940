#pragma once
// Stand-ins for the call window's collaborators: a session that records the calls it is asked
// to place, and a recent-calls store in memory.

#include "KVRecentCallsSink.h"
#include "RequestsDouble.h"

#include <QPair>
#include <QStringList>
#include <QVariantList>

// The session as the call window sees it: the calls it is asked to place ({number} or
// {number, phone id}) and the phone ids.
class StandInManager : public RequestsDouble {
public:
    QVariantList phoneIDs() const { return ids; }
    void setPhoneIDs(const QVariantList &phoneIds)
    {
        ids = phoneIds;
        Q_EMIT phoneIdsChanged();
    }
    void placeCall(const QString &number, const QString &phoneId, KVAnswerHandler done) override
    {
        calls.append(phoneId.isEmpty() ? QStringList { number } : QStringList { number, phoneId });
        RequestsDouble::placeCall(number, phoneId, std::move(done));
    }

    QList<QStringList> calls;
};

class RecentCallsInMemory : public KVRecentCallsSink {
public:
    void addRecentCall(const QString &number, const QString &name) override { entries.append({ number, name }); }
    QList<QPair<QString, QString>> entries;
};
