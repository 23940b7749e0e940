/*
 * Opens message and call monitor panels through a factory and tracks them by window id. Messages
 * get a fresh id, while monitors use the call's id, so a later event for that call finds its
 * panel. The panels report back to this object as their delegate, and it passes their requests on
 * as signals. Closing takes two steps: windowClosed marks the id, and removeWindow later drops the
 * panel and releases its call. Without a factory no panel is opened.
 */
#include "KVPanelController.h"

#include "KVLocalizedString.h"
#include "KVPhoneCall.h"
#include "SOASLLogger.h"
#include "Settings.h"

#include <QTimer>
#include <QUuid>

KVPanelController::KVPanelController(KVHUDFactory panels, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(panels))
{
}

KVPanelController::~KVPanelController()
{
    // The delegate is cleared before closing, so that nothing a panel reports on its way out
    // reaches a controller being destroyed.
    for (KVHUDController *panel : qAsConst(m_panels)) {
        panel->setDelegate(nullptr);
        panel->close();
        panel->deleteLater();
    }
}

// Reads the settings afresh on each call. If a name occurs twice the last entry wins; an unknown
// name gives an empty map, which the two callers below read as false.
QVariantMap KVPanelController::eventSetting(const QString &eventName) const
{
    QVariantMap found;
    const QVariantList events = Settings::client().value(QStringLiteral("Events")).toList();
    for (const QVariant &entry : events) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("EventName")).toString() == eventName)
            found = map;
    }
    return found;
}

bool KVPanelController::isEventActive(const QString &eventName) const
{
    return eventSetting(eventName).value(QStringLiteral("ShowEvent")).toBool();
}

bool KVPanelController::shouldEventClose(const QString &eventName) const
{
    return eventSetting(eventName).value(QStringLiteral("AutomaticCloseEvent")).toBool();
}

// The events whose names are the ids of their messages, and the message ids given apart.
[[maybe_unused]] static const char *const EventMessageIds[] = { QT_TRID_NOOP("ConnectionDisconnectEvent"),
    QT_TRID_NOOP("ConnectionConnectEvent"), QT_TRID_NOOP("WrongIdentificationEvent"),
    QT_TRID_NOOP("FaxSuccessfulEvent"), QT_TRID_NOOP("FaxUnsuccessfulEvent"), QT_TRID_NOOP("ConnectionGenericError"),
    QT_TRID_NOOP("ConnectionNetworkError") };

void KVPanelController::showEventMessage(const QString &eventName, const QString &image, const QString &textKey,
    const QStringList &arguments, bool consultShowEvent)
{
    if (consultShowEvent && !isEventActive(eventName))
        return;
    const QString key = textKey.isEmpty() ? eventName : textKey;
    QString text = KVLocalizedString(key, key);
    for (const QString &argument : arguments) {
        // A text without the placeholder is left as it is, since arg() would only print a warning
        // for it.
        if (text.contains(QLatin1String("%1")))
            text = text.arg(argument);
    }
    openMessage({ { QStringLiteral("message"), text },
                    { QStringLiteral("titel"), KVLocalizedString(QStringLiteral("MessageTitel")) },
                    { QStringLiteral("image"), image } },
        shouldEventClose(eventName));
}

// The text is shown as given, without a lookup by key, and only when the user has ErrorEvent
// switched on.
void KVPanelController::showErrorMessage(const QString &text)
{
    if (!isEventActive(QStringLiteral("ErrorEvent")))
        return;
    openMessage({ { QStringLiteral("message"), text },
                    { QStringLiteral("titel"), KVLocalizedString(QStringLiteral("MessageTitel")) },
                    { QStringLiteral("image"), QStringLiteral("icon-meldung-fehler") } },
        shouldEventClose(QStringLiteral("ErrorEvent")));
}

void KVPanelController::openMessage(const QVariantMap &message, bool shouldFade)
{
    // Logged before the factory is checked, so the message reaches the log even when no panel can
    // be shown.
    SOASLLogger::shared()->info("%s %@", Q_FUNC_INFO, message.value(QStringLiteral("message")));
    if (!m_factory)
        return;
    KVHUDController *panel = m_factory(QLatin1String(KVHUDController::MessageLayout));
    if (!panel)
        return;
    // The map key and the panel's window id must be equal, because windowClosed and removeWindow
    // find the panel by the id it reports.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_panels.insert(id, panel);
    panel->setDelegate(this);
    panel->setWindowId(id);
    panel->setMessage(message);
    panel->showWindow();
    if (shouldFade)
        panel->setShouldFadeWindow(true);
}

// Finds a panel in three steps: the one already open for this call id, then one taken over from an
// ended call of the same number, then a new one from the factory.
void KVPanelController::openMonitor(KVPhoneCall *call, bool shouldFade)
{
    if (!m_factory)
        return;
    const QString id = call->callId();
    KVHUDController *panel = m_panels.value(id);
    quint64 previousCount = 0;
    if (!panel && !call->remoteNumber().isEmpty()) {
        // Only a panel whose call has ended, of the same known number, is taken over: a withheld
        // number says nothing about the caller, and a live call needs its own buttons.
        for (auto it = m_panels.begin(); it != m_panels.end(); ++it) {
            KVPhoneCall *shown = it.value()->phoneCall();
            // A panel marked as closed is skipped because its delayed removal is already
            // scheduled.
            if (!shown || shown == call || m_closed.contains(it.key()) || shown->callState() != QLatin1String("HANGUP")
                || shown->remoteNumber() != call->remoteNumber())
                continue;
            panel = it.value();
            previousCount = shown->callCount();
            // The panel moves from the old call's id to the new one. Changing the map invalidates
            // the iterator, so the loop must end right after this.
            m_panels.erase(it);
            m_panels.insert(id, panel);
            // The old call no longer has a panel, so its listeners are told here; removeWindow
            // will later report only the new call.
            Q_EMIT callReleased(shown);
            break;
        }
    } else if (panel && panel->phoneCall()) {
        previousCount = panel->phoneCall()->callCount();
    }
    if (!panel) {
        panel = m_factory(QLatin1String(KVHUDController::MonitorLayout));
        if (!panel)
            return;
        m_panels.insert(id, panel);
    }
    // A new panel starts at 1; taking over the panel of an ended call whose count was 2 gives this
    // call 3.
    call->setCallCount(previousCount + 1);
    panel->setDelegate(this);
    // Needed for a panel taken over as well: it still carries the old call's id, under which the
    // map no longer lists it.
    panel->setWindowId(id);
    panel->setPhoneCall(call);
    panel->showWindow();
    if (shouldFade)
        panel->setShouldFadeWindow(true);
}

void KVPanelController::fadePanelOf(const QString &callId)
{
    if (KVHUDController *panel = m_panels.value(callId))
        panel->setShouldFadeWindow(true);
}

// The three delegate calls from the panels are only passed on as signals; the telephony is left to
// whoever is connected.
void KVPanelController::placeCall(const QString &number) { Q_EMIT callBackRequested(number); }

void KVPanelController::hangupCall(const QString &callId) { Q_EMIT hangupRequested(callId); }

void KVPanelController::lookupCaller(KVPhoneCall *call) { Q_EMIT lookupRequested(call); }

void KVPanelController::windowClosed(const QString &windowId)
{
    // Marks the id until the removal runs, so that openMonitor does not hand this panel to another
    // call in the meantime. The timer is bound to this object and does not fire after its
    // destruction.
    m_closed.insert(windowId);
    QTimer::singleShot(WindowRemovalDelayMs, this, [this, windowId] { removeWindow(windowId); });
}

void KVPanelController::removeWindow(const QString &windowId)
{
    m_closed.remove(windowId);
    // Taken out of the map first, so a repeated removal for the same id finds nothing and returns.
    KVHUDController *panel = m_panels.take(windowId);
    if (!panel)
        return;
    KVPhoneCall *shown = panel->phoneCall();
    // Cleared before close(), so that closing here cannot report windowClosed and schedule another
    // removal.
    panel->setDelegate(nullptr);
    if (panel->isVisible())
        panel->close();
    panel->deleteLater();
    // Message panels have no call to release. The signal comes last, when the map no longer holds
    // the panel.
    if (shown)
        Q_EMIT callReleased(shown);
}
