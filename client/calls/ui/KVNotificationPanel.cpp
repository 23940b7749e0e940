/*
 * Shows a call or a message as a freedesktop desktop notification over asynchronous D-Bus. Setters
 * and signals of the call go to scheduleUpdate, whose zero-interval timer runs send; send builds
 * the content from the current state and issues Notify. One request is under way at a time: later
 * changes set m_dirty, and notifyAnswered stores the id and sends again. The server's signals come
 * back through notificationClosed and actionInvoked, which compare that id. m_closed is final:
 * once it is set nothing more is shown, and a late answer leads only to closing the notification.
 */
#include "KVNotificationPanel.h"

#include "KVHUDImages.h"
#include "KVHUDPanel.h"
#include "KVHUDWindowController.h"
#include "KVLocalizedString.h"
#include "KVPhoneCall.h"
#include "Paths.h"
#include "SOASLLogger.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>

const QString KVNotificationPanel::Service = QStringLiteral("org.freedesktop.Notifications");
const QString KVNotificationPanel::Path = QStringLiteral("/org/freedesktop/Notifications");
const QString KVNotificationPanel::Interface = QStringLiteral("org.freedesktop.Notifications");
const QString KVNotificationPanel::ApplicationName = QStringLiteral("Orvanti Client");
const QString KVNotificationPanel::RecallAction = QStringLiteral("recall");
const QString KVNotificationPanel::RepeatAction = QStringLiteral("repeat");
const QString KVNotificationPanel::HangupAction = QStringLiteral("hangup");
const QString KVNotificationPanel::RejectAction = QStringLiteral("reject");

namespace {

constexpr uchar NormalUrgency = 1;
} // namespace

// Fits the picture into ImageSize while keeping its proportions; smaller pictures keep their size.
// A 192x96 source becomes 96x48 with a row stride of 384 and 48 * 384 = 18432 data bytes. A null
// image gives zero sizes and no data.
KVNotificationImage KVNotificationImage::fromImage(const QImage &source)
{
    KVNotificationImage result;
    if (source.isNull())
        return result;
    QImage image = source;
    if (image.width() > KVNotificationPanel::ImageSize || image.height() > KVNotificationPanel::ImageSize)
        image = image.scaled(KVNotificationPanel::ImageSize, KVNotificationPanel::ImageSize, Qt::KeepAspectRatio,
            Qt::SmoothTransformation);
    // Byte order R, G, B, A whatever the machine's endianness.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    result.width = image.width();
    result.height = image.height();
    result.rowstride = int(image.bytesPerLine());
    // This constructor copies the bytes, so the result does not depend on the local image that
    // owns the pixels.
    result.data = QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
    return result;
}

// The order of the fields here is the wire signature (iiibiiay). The reading operator below must
// keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const KVNotificationImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowstride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KVNotificationImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowstride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

KVNotificationPanel::KVNotificationPanel(const QString &layoutName, const QDBusConnection &bus, QObject *parent)
    : KVHUDController(parent)
    , m_layoutName(layoutName)
    , m_bus(bus)
    , m_updateTimer(new QTimer(this))
{
    // The type must be registered before a QVariant holding it can be marshalled in the hints. The
    // static makes this happen once per process.
    static const int registered = qDBusRegisterMetaType<KVNotificationImage>();
    Q_UNUSED(registered)
    // One notification for the changes of one turn of the event loop.
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(0);
    connect(m_updateTimer, &QTimer::timeout, this, &KVNotificationPanel::send);
    // These subscriptions name no notification id, so both slots have to compare the id
    // themselves.
    m_bus.connect(
        Service, Path, Interface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
}

KVNotificationPanel::~KVNotificationPanel()
{
    m_bus.disconnect(
        Service, Path, Interface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    m_bus.disconnect(
        Service, Path, Interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    // Actions of a notification without its controller would go nowhere.
    if (isVisible())
        closeOnServer();
}

// Disconnecting the old call first also covers setting the same call again, which would otherwise
// connect each signal twice. With a null call the content comes from message() instead.
void KVNotificationPanel::setPhoneCall(KVPhoneCall *call)
{
    if (KVPhoneCall *old = phoneCall()) {
        disconnect(old, nullptr, this, nullptr);
        // The fade was decided for the call that ended, not for the next (ringing) one.
        if (old != call)
            setShouldFadeWindow(false);
    }
    KVHUDController::setPhoneCall(call);
    if (call) {
        for (auto signal : { &KVPhoneCall::callStateChanged, &KVPhoneCall::remoteInfoChanged,
                 &KVPhoneCall::headerTitleChanged, &KVPhoneCall::userImageChanged, &KVPhoneCall::callCountTextChanged })
            connect(call, signal, this, &KVNotificationPanel::scheduleUpdate);
    }
    scheduleUpdate();
}

void KVNotificationPanel::setMessage(const QVariantMap &message)
{
    KVHUDController::setMessage(message);
    scheduleUpdate();
}

void KVNotificationPanel::setShouldFadeWindow(bool fade)
{
    if (fade == shouldFadeWindow())
        return;
    KVHUDController::setShouldFadeWindow(fade);
    scheduleUpdate();
}

// A closed panel cannot be shown again, because nothing resets m_closed. Content set before this
// call is not sent until m_shown is true.
void KVNotificationPanel::showWindow()
{
    if (m_closed)
        return;
    m_shown = true;
    scheduleUpdate();
}

// m_closed is set before anything else, so a Notify still awaiting its answer is recognised as
// outdated in notifyAnswered. The timer is stopped so that no queued update follows.
void KVNotificationPanel::close()
{
    if (!m_closed) {
        m_closed = true;
        m_updateTimer->stop();
        closeOnServer();
    }
    reportClosed();
}

void KVNotificationPanel::closeOnServer()
{
    // A notification whose id is not known yet is closed when Notify answers.
    if (m_id == 0)
        return;
    QDBusMessage message
        = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("CloseNotification"));
    message << m_id;
    m_bus.asyncCall(message, CallTimeout);
}

// --- content ---

QString KVNotificationPanel::summary() const
{
    // Builds "kind (count), time" and leaves out what is missing: kind "K", count text "3" and
    // time "10:15" give "K (3), 10:15". A header title that cannot be split is used whole as the
    // kind.
    KVPhoneCall *call = phoneCall();
    if (!call)
        return message().value(QStringLiteral("titel")).toString();
    const KVHUDPanel::TitleParts parts = KVHUDPanel::titleParts(call->headerTitle());
    QString kind = parts.split ? parts.kind : parts.whole;
    // A notification has no call-state line as the panel has: its title says how the call
    // stands once it is answered or over (a missed call keeps its own title).
    const bool ordinary
        = call->title() == QLatin1String("IncomingCallEvent") || call->title() == QLatin1String("OutgoingCallEvent");
    if (ordinary && call->callState() == QLatin1String("CONNECTED"))
        kind = qtTrId("CallConnected");
    else if (ordinary && call->callState() == QLatin1String("HANGUP"))
        kind = qtTrId("CallEnded");
    if (!call->callCountText().isEmpty())
        kind = QStringLiteral("%1 (%2)").arg(kind, call->callCountText());
    return parts.split ? QStringLiteral("%1, %2").arg(kind, parts.time) : kind;
}

QString KVNotificationPanel::body() const
{
    KVPhoneCall *call = phoneCall();
    QStringList lines;
    if (!call) {
        lines.append(message().value(QStringLiteral("message")).toString());
    } else {
        // Empty and repeated parts are dropped, so a caller whose remote name is just the number
        // gets one line instead of two.
        for (const QString &line : { call->remoteName(), call->company(), call->remoteNumber() })
            if (!line.isEmpty() && !lines.contains(line))
                lines.append(line);
    }
    QString text = lines.join(QLatin1Char('\n'));
    // Servers with markup would read a caller named "A & <B>" as markup.
    return m_bodyMarkup ? text.toHtmlEscaped() : text;
}

// Chooses key and label pairs by the call's state. m_actions is a member because unlisted states
// keep the former choice and because actionInvoked checks clicks against it. send calls this just
// before it builds Notify, so the list matches what goes to the server.
void KVNotificationPanel::updateActions()
{
    KVPhoneCall *call = phoneCall();
    if (!call) {
        m_actions.clear();
        return;
    }
    // The same choice as the panel's buttons.
    const QString state = call->callState();
    if (state == QLatin1String("REQUESTED") || state == QLatin1String("PROCEEDING")) {
        m_actions.clear();
    } else if (state == QLatin1String("INCOMING") || state == QLatin1String("RINGBACK")
        || state == QLatin1String("RINGING") || state == QLatin1String("CONNECTED")) {
        // A connected call can be hung up whatever its direction. Before that, an incoming call
        // offers reject and an outgoing one offers hangup.
        if (state == QLatin1String("CONNECTED") || !call->incoming())
            m_actions = QStringList { HangupAction, qtTrId("Hangup") };
        else
            m_actions = QStringList { RejectAction, qtTrId("Reject") };
    } else if (state == QLatin1String("HANGUP")) {
        if (call->incoming())
            m_actions = QStringList { RecallAction, qtTrId("Recall") };
        else
            m_actions = QStringList { RepeatAction, qtTrId("Repeat") };
    }
    // Any other state leaves the actions as they are.
}

QStringList KVNotificationPanel::actions() const { return m_actions; }

QVariantMap KVNotificationPanel::hints() const
{
    QImage image;
    if (KVPhoneCall *call = phoneCall()) {
        image = call->userImage();
        if (image.isNull())
            image = KVHUDImages::image(QStringLiteral("UnknownCaller"), QSize(ImageSize, ImageSize));
    } else {
        // The message's "image" entry may be a QImage or the name of an image to look up.
        const QVariant name = message().value(QStringLiteral("image"));
        image = name.userType() == QMetaType::QImage ? name.value<QImage>()
                                                     : KVHUDImages::image(name.toString(), QSize(ImageSize, ImageSize));
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QLatin1String(Paths::ApplicationId));
    // The notification specification wants a byte here. A plain int would be marshalled as a
    // 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(NormalUrgency));
    // "call back" leaves the panel open; the server must not drop it when the action runs.
    hints.insert(QStringLiteral("resident"), true);
    if (!image.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(KVNotificationImage::fromImage(image)));
    return hints;
}

// In milliseconds: a fade interval of 2.5 s gives 2500 plus FadeDuration. Zero tells the server
// not to expire the notification.
int KVNotificationPanel::expireTimeout() const
{
    if (!shouldFadeWindow())
        return 0;
    return qRound(KVHUDWindowController::fadeInterval() * 1000.0) + KVHUDWindowController::FadeDuration;
}

// --- talking to the server ---

void KVNotificationPanel::scheduleUpdate()
{
    if (m_shown && !m_closed)
        m_updateTimer->start();
}

// Sends the state as it is now, not a queued copy, so several changes during one pending request
// need a single resend.
void KVNotificationPanel::send()
{
    if (!m_shown || m_closed)
        return;
    // Until the first answer m_id is 0, and a second Notify with 0 would open another notification
    // instead of replacing the first.
    if (m_pending) {
        m_dirty = true;
        return;
    }
    m_pending = true;
    m_dirty = false;
    // Asked once, before the first Notify, because body() must know whether to escape markup.
    if (!m_capabilitiesKnown) {
        const QDBusMessage question
            = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question, CallTimeout), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
            watcher->deleteLater();
            const QDBusPendingReply<QStringList> reply = *watcher;
            // An error also counts as an answer: the body then goes out as plain text and the
            // question is not repeated.
            m_capabilitiesKnown = true;
            m_bodyMarkup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
            // Must be cleared before send(), which would otherwise just set m_dirty and return. If
            // the panel was closed in the meantime, send() stops at its first check.
            m_pending = false;
            send();
        });
        return;
    }
    updateActions();
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // The order is fixed by the Notify method: application, id to replace, icon, summary, body,
    // actions, hints, timeout. An m_id of 0 asks for a new notification, another value replaces
    // that one in place.
    notify << ApplicationName << m_id << QString() << summary() << body() << actions() << hints() << expireTimeout();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify, CallTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &KVNotificationPanel::notifyAnswered);
}

void KVNotificationPanel::notifyAnswered(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    m_pending = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        SOASLLogger::shared()->error("Notification not shown: %@", reply.error().message());
        // Without a notification there is no panel: the manager may forget it.
        if (!m_closed) {
            m_closed = true;
            reportClosed();
        }
        return;
    }
    // Stored before the check for m_closed, because closeOnServer needs the id. If close() ran
    // while the first Notify was pending, it found m_id 0 and did nothing, so the notification is
    // closed here.
    m_id = reply.value();
    if (m_closed) {
        closeOnServer();
        return;
    }
    if (m_dirty)
        send();
}

// Signals for other ids are ignored. The m_closed check also absorbs the signal that answers our
// own CloseNotification, so the closing is not reported again from here.
void KVNotificationPanel::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason) // expired, dismissed or closed: the panel is gone in each case
    if (id == 0 || id != m_id || m_closed)
        return;
    m_closed = true;
    m_updateTimer->stop();
    reportClosed();
}

void KVNotificationPanel::actionInvoked(uint id, const QString &actionKey)
{
    KVPhoneCall *call = phoneCall();
    if (id == 0 || id != m_id || m_closed || !call)
        return;
    // Only what the notification offers now (a server may report a click on an older form).
    bool offered = false;
    // Keys stand at even positions and labels at odd ones, so the step is two: in { "hangup",
    // label } only index 0 is compared.
    for (int i = 0; i + 1 < m_actions.size(); i += 2)
        offered = offered || m_actions.at(i) == actionKey;
    if (!offered)
        return;
    // The delegate may delete this panel while it handles the request, so self is checked before
    // close() touches any member.
    QPointer<KVNotificationPanel> self(this);
    if (actionKey == RecallAction) {
        if (KVHUDDelegate *delegate = hudDelegate())
            delegate->placeCall(call->callerNumber());
    } else if (actionKey == RepeatAction) {
        if (KVHUDDelegate *delegate = hudDelegate())
            delegate->placeCall(call->calledNumber());
        if (self)
            close();
    } else if (actionKey == HangupAction || actionKey == RejectAction) {
        if (KVHUDDelegate *delegate = hudDelegate())
            delegate->hangupCall(call->callId());
        if (self)
            close();
    }
}
