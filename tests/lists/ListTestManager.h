/*
 * Plays the connection manager without any agent or network. Each forwarding operation passes its
 * name and arguments to record(), which refuses them unless the state is 2, and otherwise stores a
 * Request and may have it answered on the spot. A test can also answer later through the delegate
 * kept in the request. setConnectionState() and postPhoneState() let the test raise the events
 * that the code under test listens for.
 */
#pragma once

// A stand-in of the connection manager for the list unit tests: the same forwarding
// operations, answering whether the request "went out" (only while connected), and a record
// of every request so that tests can check it and answer it themselves.

#include "NotificationCenter.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class ListTestManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint connectionState READ connectionState NOTIFY connectionStateChanged)
public:
    // One request that went out; refused ones leave no trace in the list.
    struct Request {
        QString operation;
        QVariantList args; // without the delegate
        // Becomes null when the delegate is destroyed, so a test that answers late can check it
        // first. It does not keep the delegate alive.
        QPointer<QObject> delegate;
    };
    QList<Request> requests;
    // Runs inside the forwarding call, as an answer that arrives while the caller still waits.
    std::function<void(const Request &)> answerWhileSending;

    uint connectionState() const { return m_state; }
    // Announces even an unchanged state, so setting 2 twice notifies twice. The value is stored
    // first, so handlers read the new one.
    void setConnectionState(uint state)
    {
        m_state = state;
        Q_EMIT connectionStateChanged();
        NotificationCenter::defaultCenter()->post(QStringLiteral("CMConnectionStateChanged"), this);
    }
    // Posts only the one key and leaves the connection state alone.
    void postPhoneState(const QString &state)
    {
        NotificationCenter::defaultCenter()->post(
            QStringLiteral("CMPhoneStateChanged"), this, { { QStringLiteral("state"), state } });
    }

    Q_INVOKABLE bool getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
        const QString &directionRestriction, const QString &resultRestriction, const QString &orderProperty,
        const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
    {
        return record("getCallListStartBefore",
            { startBefore, startAfter, directionRestriction, resultRestriction, orderProperty, orderDirection,
                countOffset, countLimit },
            delegate);
    }
    Q_INVOKABLE bool getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
        const QString &mailboxRestriction, const QString &folderRestriction, const QString &orderProperty,
        const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
    {
        return record("getVoicemailListStartBefore",
            { startBefore, startAfter, mailboxRestriction, folderRestriction, orderProperty, orderDirection,
                countOffset, countLimit },
            delegate);
    }
    Q_INVOKABLE bool getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
        const QString &folderRestriction, const QString &orderProperty, const QString &orderDirection,
        const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
    {
        // Seven values are recorded here but eight for calls and voicemails, so countLimit is
        // found at index 6 instead of 7.
        return record("getFaxListReceivedBefore",
            { receivedBefore, receivedAfter, folderRestriction, orderProperty, orderDirection, countOffset,
                countLimit },
            delegate);
    }
    Q_INVOKABLE bool deleteCallListEntry(const QString &id, QObject *delegate)
    {
        return record("deleteCallListEntry", { id }, delegate);
    }
    Q_INVOKABLE bool deleteVoicemailListEntry(const QString &id, QObject *delegate)
    {
        return record("deleteVoicemailListEntry", { id }, delegate);
    }
    Q_INVOKABLE bool deleteFaxListEntry(const QString &id, QObject *delegate)
    {
        return record("deleteFaxListEntry", { id }, delegate);
    }
    Q_INVOKABLE bool getVoicemailFileUrl(const QString &id, QObject *delegate)
    {
        return record("getVoicemailFileUrl", { id }, delegate);
    }
    Q_INVOKABLE bool getFaxFileUrl(const QString &id, QObject *delegate)
    {
        return record("getFaxFileUrl", { id }, delegate);
    }

Q_SIGNALS:
    void connectionStateChanged();

private:
    // Keeps the delegate apart from the arguments, so that tests can compare the argument list by
    // value.
    bool record(const char *operation, const QVariantList &args, QObject *delegate)
    {
        if (m_state != 2)
            return false;
        // Stored before the hook runs, so the hook already finds its own request at the end of the
        // list.
        requests.append({ QString::fromLatin1(operation), args, delegate });
        // The hook gets a reference into the list. If it causes another request, the list may grow
        // and move, so it has to copy what it needs beforehand.
        if (answerWhileSending)
            answerWhileSending(requests.last());
        return true;
    }
    // Starts out connected, so requests are accepted without any setup.
    uint m_state = 2;
};
