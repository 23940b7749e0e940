/*
 * Keeps one global key bound through whichever mechanism is present and forwards its press as
 * activated. apply stores the key and registerKey places it: with KGlobalAccel when its service is
 * on the session bus, otherwise as an X11 grab, otherwise nowhere. The service watcher runs
 * registerKey again whenever the service comes or goes, and each pass ends in one report to the
 * status object.
 */
#include "KVHotKey.h"

#include "KVX11HotKey.h"
#include "SOASLLogger.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include <KGlobalAccel>

namespace {
const QString ServiceName = QStringLiteral("org.kde.kglobalaccel");
}

KVHotKey::KVHotKey(KVHotKeyStatus *status, QObject *parent)
    : QObject(parent)
    , m_status(status)
    , m_action(new QAction(this))
    , m_watcher(new QDBusServiceWatcher(ServiceName, QDBusConnection::sessionBus(),
          QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this))
{
    // The service identifies the action by its object name and component name, so these are set
    // before a shortcut is registered.
    m_action->setObjectName(QLatin1String(Identifier));
    m_action->setProperty("componentName", QStringLiteral("orvanti-client"));
    m_action->setProperty("componentDisplayName", QStringLiteral("Orvanti Client"));
    m_action->setText(QStringLiteral("New call"));
    connect(m_action, &QAction::triggered, this, &KVHotKey::activated);
    // Without X11 m_grab stays null, which registerKey takes as having no fallback.
    if (KVX11HotKey::available()) {
        m_grab = new KVX11HotKey(this);
        connect(m_grab, &KVX11HotKey::activated, this, &KVHotKey::activated);
    }
    // A service started after the key was set (a desktop session coming up late) gets it then;
    // one that ends hands the key back to the X server.
    auto serviceChanged = [this] {
        // A newly started service is not assumed to hold the key; without this reset registerKey
        // would find m_registered equal to m_current and skip the registration.
        m_registered.reset();
        registerKey();
    };
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, serviceChanged);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, serviceChanged);
}

KVHotKey::~KVHotKey() = default;

bool KVHotKey::serviceAvailable()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(ServiceName);
}

void KVHotKey::apply(const QVariant &stored)
{
    // A null variant gives an empty string and so an empty sequence, which registerKey treats as
    // no key.
    m_current = QKeySequence::fromString(stored.toString(), QKeySequence::PortableText);
    registerKey();
}

void KVHotKey::registerKey()
{
    SOASLLogger *log = SOASLLogger::shared();
    const QString key = m_current.toString(QKeySequence::PortableText);
    if (serviceAvailable()) {
        if (m_grab)
            m_grab->release(); // the service grabs for us now
        // Applying the same key twice leaves the service alone. An unset m_registered differs from
        // one holding an empty sequence: the first forces a registration, the second records that
        // the key was cleared.
        if (!m_registered || *m_registered != m_current) {
            KGlobalAccel::self()->removeAllShortcuts(m_action);
            // NoAutoloading makes the key given here win over one the service has saved for this
            // action.
            if (!m_current.isEmpty())
                KGlobalAccel::self()->setShortcut(m_action, { m_current }, KGlobalAccel::NoAutoloading);
            m_registered = m_current;
        }
        report(m_current.isEmpty() ? KVHotKeyStatus::State::None : KVHotKeyStatus::State::Active);
        return;
    }
    // With the service gone nothing is held there, so a later return has to register afresh.
    m_registered.reset();
    if (!m_grab) {
        if (!m_current.isEmpty() && log)
            log->notice("%s no global shortcut service and no X11: hot key %@ works once the desktop's keyboard "
                        "settings bind \"%s\"",
                Q_FUNC_INFO, key, KVHotKeyStatus::ShowCallCommand);
        report(KVHotKeyStatus::State::DesktopBinding);
        return;
    }
    // An empty key goes through grab as well; its Grabbed result is then reported as None.
    switch (m_grab->grab(m_current)) {
    case KVX11HotKey::Result::Grabbed:
        if (!m_current.isEmpty() && log)
            log->notice("%s no global shortcut service: hot key %@ grabbed on the X root window", Q_FUNC_INFO, key);
        report(m_current.isEmpty() ? KVHotKeyStatus::State::None : KVHotKeyStatus::State::Active);
        break;
    case KVX11HotKey::Result::Taken:
        if (log)
            log->error("%s hot key %@ is taken by another program (the X server refused the grab); choose another key",
                Q_FUNC_INFO, key);
        report(KVHotKeyStatus::State::Taken);
        break;
    case KVX11HotKey::Result::NoSuchKey:
        if (log)
            log->error("%s hot key %@: the keyboard has no such key", Q_FUNC_INFO, key);
        report(KVHotKeyStatus::State::Unavailable);
        break;
    }
}

void KVHotKey::report(KVHotKeyStatus::State state)
{
    if (m_status)
        m_status->report(state, m_current);
}
