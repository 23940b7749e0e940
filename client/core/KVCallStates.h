#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QVariantMap>

class KVPanelController;
class KVPhoneCall;
class ZNTCallerLookup;

// The call-state machine: turns the phone system's call states into call records (direction,
// placeholder name and picture, missed-call title, connected count), opens and fades their
// panels by the event settings, and looks the other party up in the address books. A record
// lives until its panel goes, or as long as a lookup still works on it.
//
// Thread: main thread; lookup results may arrive on any thread.
class KVCallStates : public QObject {
    Q_OBJECT
public:
    // Neither is owned; numbering may be null (no lookups).
    KVCallStates(KVPanelController *panels, ZNTCallerLookup *lookup, QObject *parent = nullptr);
    ~KVCallStates() override;

    QList<KVPhoneCall *> calls() const { return m_calls; }

    // One call state ("id", "state", "callerNumber", ...); garbage is logged and dropped.
    void handleCallState(const QVariantMap &state);
    // A new lookup of the call's other party (after the user added a card).
    void lookupCaller(KVPhoneCall *call);
    // The record is no longer shown: deleted, once no lookup works on it.
    void releaseCall(KVPhoneCall *call);

    // Caller lookup result (context: the call record). Any thread.
    Q_INVOKABLE void numberLookupFoundResult(const QVariantMap &result, void *context);

Q_SIGNALS:
    // After every call state (the event scripts run on it).
    void callStateHandled(KVPhoneCall *call);
    void callsChanged();

private:
    // The phone system names the other party of incoming calls but not of the calls placed
    // here: a call back would read "Unknown Caller" for a caller whose name was shown a moment
    // before, when no address book knows the number. The last names it gave are kept by number.
    static constexpr int NamesKept = 64;
    void rememberName(const QString &number, const QString &name);
    QString nameGivenFor(const QString &number) const;
    void startLookup(KVPhoneCall *call, const QString &number);
    void applyLookupResult(const QVariantMap &result, KVPhoneCall *call);

    KVPanelController *const m_panels;
    ZNTCallerLookup *const m_lookup;
    QList<KVPhoneCall *> m_calls;
    // Records a caller lookup still works on: kept until its result is handled.
    QHash<KVPhoneCall *, int> m_pendingLookups;
    QSet<KVPhoneCall *> m_released;
    // Number and name, the newest first; at most NamesKept.
    QList<QPair<QString, QString>> m_namesGiven;
};
