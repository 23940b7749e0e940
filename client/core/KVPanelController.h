#pragma once

#include "KVHUDController.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

class KVPhoneCall;

// Decides which panel shows what: a call's panel (reused for the next call of the same known
// number once the earlier call has ended), message panels, and the event settings ("Events")
// that say whether an event shows and closes by itself. It is the panels' delegate: their
// requests (call back, hang up, look up again) go out as signals; a closed panel is removed a
// moment later, and with it the call it showed.
//
// Thread: main thread only.
class KVPanelController : public QObject, public KVHUDDelegate {
    Q_OBJECT
public:
    static constexpr int WindowRemovalDelayMs = 1000;

    // panels: makes the call and message panels; may be empty (no panels are shown).
    explicit KVPanelController(KVHUDFactory panels, QObject *parent = nullptr);
    ~KVPanelController() override;

    QHash<QString, KVHUDController *> panels() const { return m_panels; }

    bool isEventActive(const QString &eventName) const;
    bool shouldEventClose(const QString &eventName) const;

    void openMessage(const QVariantMap &message, bool shouldFade);
    // A message for an event: its localised text (or that of textKey), title and image.
    void showEventMessage(const QString &eventName, const QString &image, const QString &textKey = QString(),
        const QStringList &arguments = {}, bool consultShowEvent = true);
    void showErrorMessage(const QString &text);
    // Shows the call in its panel: its own, or the panel of an ended call of the same known
    // number (the count goes up), or a new one. Every live call keeps a panel of its own.
    void openMonitor(KVPhoneCall *call, bool shouldFade);
    // Lets the call's panel fade, if it has one.
    void fadePanelOf(const QString &callId);
    void removeWindow(const QString &windowId);

    // KVHUDDelegate
    void placeCall(const QString &number) override;
    void hangupCall(const QString &callId) override;
    void lookupCaller(KVPhoneCall *call) override;
    void windowClosed(const QString &windowId) override;

Q_SIGNALS:
    void callBackRequested(const QString &number);
    void hangupRequested(const QString &callId);
    void lookupRequested(KVPhoneCall *call);
    // The call record is no longer shown (its panel went, or shows a later call now).
    void callReleased(KVPhoneCall *call);

private:
    QVariantMap eventSetting(const QString &eventName) const;

    const KVHUDFactory m_factory;
    QHash<QString, KVHUDController *> m_panels;
    // Closed panels waiting for their removal: never taken over by another call.
    QSet<QString> m_closed;
};
