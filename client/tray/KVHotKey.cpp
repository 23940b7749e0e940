#include "KVHotKey.h"

#include "SOASLLogger.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <KGlobalAccel>

KVHotKey::KVHotKey(QObject *parent)
    : QObject(parent)
    , m_action(new QAction(this))
{
    m_action->setObjectName(QLatin1String(Identifier));
    m_action->setProperty("componentName", QStringLiteral("orvanti-client"));
    m_action->setProperty("componentDisplayName", QStringLiteral("Orvanti Client"));
    m_action->setText(QStringLiteral("New call"));
    connect(m_action, &QAction::triggered, this, &KVHotKey::activated);
}

bool KVHotKey::serviceAvailable()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.kde.kglobalaccel"));
}

void KVHotKey::apply(const QVariant &stored)
{
    const QKeySequence sequence = QKeySequence::fromString(stored.toString(), QKeySequence::PortableText);
    if (sequence == m_current)
        return;
    m_current = sequence;
    if (!serviceAvailable()) {
        SOASLLogger::shared()->notice("%s no global shortcut service; hot key %@ not registered", Q_FUNC_INFO,
            sequence.toString(QKeySequence::PortableText));
        return;
    }
    KGlobalAccel::self()->removeAllShortcuts(m_action);
    if (sequence.isEmpty())
        return;
    KGlobalAccel::self()->setShortcut(m_action, { sequence }, KGlobalAccel::NoAutoloading);
}
