#pragma once
// Stand-ins for the call window's collaborators: a connection manager that records the calls
// it is asked to place, and a recent-calls store in memory.

#include "KVRecentCallsSink.h"

#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVariantList>

class StandInManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList phoneIDs READ phoneIDs NOTIFY phoneIDsChanged)
public:
    QVariantList phoneIDs() const { return m_phoneIDs; }
    void setPhoneIDs(const QVariantList &ids)
    {
        m_phoneIDs = ids;
        Q_EMIT phoneIDsChanged();
    }
    Q_INVOKABLE void placeCall(const QString &number) { calls.append(QStringList { number }); }
    Q_INVOKABLE void placeCall(const QString &number, const QString &phoneId)
    {
        calls.append(QStringList { number, phoneId });
    }

    QList<QStringList> calls;

Q_SIGNALS:
    void phoneIDsChanged();

private:
    QVariantList m_phoneIDs;
};

class RecentCallsInMemory : public KVRecentCallsSink {
public:
    void addRecentCall(const QString &number, const QString &name) override { entries.append({ number, name }); }
    QList<QPair<QString, QString>> entries;
};
