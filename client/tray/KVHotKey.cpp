#include "KVHotKey.h"

#include "SOASLLogger.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include <KGlobalAccel>

namespace {
const QString ServiceName = QStringLiteral("org.kde.kglobalaccel");
}

KVHotKey::KVHotKey(QObject *parent)
    : QObject(parent)
    , m_action(new QAction(this))
    , m_watcher(new QDBusServiceWatcher(
          ServiceName, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration, this))
{
    m_action->setObjectName(QLatin1String(Identifier));
    m_action->setProperty("componentName", QStringLiteral("orvanti-client"));
    m_action->setProperty("componentDisplayName", QStringLiteral("Orvanti Client"));
    m_action->setText(QStringLiteral("New call"));
    connect(m_action, &QAction::triggered, this, &KVHotKey::activated);
    // A service started after the key was set (a desktop session coming up late) gets it then.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_registered.reset();
        registerKey();
    });
}

bool KVHotKey::serviceAvailable()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(ServiceName);
}

void KVHotKey::apply(const QVariant &stored)
{
    m_current = QKeySequence::fromString(stored.toString(), QKeySequence::PortableText);
    registerKey();
}

void KVHotKey::registerKey()
{
    if (m_registered && *m_registered == m_current)
        return;
    if (!serviceAvailable()) {
        SOASLLogger::shared()->notice("%s no global shortcut service; hot key %@ registered when it appears",
            Q_FUNC_INFO, m_current.toString(QKeySequence::PortableText));
        return;
    }
    KGlobalAccel::self()->removeAllShortcuts(m_action);
    if (!m_current.isEmpty())
        KGlobalAccel::self()->setShortcut(m_action, { m_current }, KGlobalAccel::NoAutoloading);
    m_registered = m_current;
}
