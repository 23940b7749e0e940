#include "KVClientSession.h"

#include "ConnectionManager.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "RYVAgentBridge.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTPropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString KVClientSession::AgentLostText = QStringLiteral("Die Verbindung zu RYVAgent wurde unterbrochen");

KVClientSession::KVClientSession(KVHUDFactory panels, QObject *parent)
    : QObject(parent)
    , m_panels(std::move(panels))
{
}

KVClientSession::~KVClientSession()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_debugFd >= 0) {
        SOASLLogger::shared()->removeMirrorFileDescriptor(m_debugFd);
        ::close(m_debugFd);
    }
    delete m_manager;
}

static void initResources() { Q_INIT_RESOURCE(core); }

void KVClientSession::setupUserDefaults()
{
    initResources();
    QString error;
    const QVariantMap defaults = ZNTPropertyList::fromFile(QStringLiteral(":/client/defaults.plist"), &error).toMap();
    if (defaults.isEmpty()) {
        SOASLLogger::shared()->error("%s no defaults: %@", Q_FUNC_INFO, error);
        return;
    }
    Settings &settings = Settings::client();
    if (settings.contains(QStringLiteral("Events"))) {
        bool hasMissed = false;
        const QVariantList stored = settings.value(QStringLiteral("Events")).toList();
        for (const QVariant &entry : stored) {
            if (entry.toMap().value(QStringLiteral("EventName")).toString() == QLatin1String("MissedIncomingCallEvent"))
                hasMissed = true;
        }
        if (!hasMissed)
            settings.remove(QStringLiteral("Events"));
    }
    settings.registerDefaults(defaults);
}

void KVClientSession::start()
{
    if (m_started)
        return;
    m_started = true;
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("KVRestartAgent"), nullptr, [this](auto &&...) { restartAgent(); });
    createManager();
}

void KVClientSession::createManager()
{
    m_manager = new ConnectionManager(m_panels, this);
    connect(m_manager, &ConnectionManager::connectionStateChanged, this, &KVClientSession::observeState);
    Q_EMIT managerReplaced(m_manager);
    m_manager->start();
}

void KVClientSession::observeState(uint state)
{
    auto *log = SOASLLogger::shared();
    switch (state) {
    case ConnectionManager::KVConnectionConnecting:
        log->debug("KVConnectionConnecting");
        break;
    case ConnectionManager::KVConnectionConnected:
        log->debug("KVConnectionConnected");
        m_reconnectReceived = false;
        break;
    case ConnectionManager::KVConnectionNone:
        log->debug("KVConnectionNone");
        if (m_shouldTerminate) {
            QTimer::singleShot(QuitDelayMs, this, &KVClientSession::quitRequested);
            break;
        }
        if (m_uninstall)
            QTimer::singleShot(QuitDelayMs, this, &KVClientSession::uninstallRequested);
        break;
    default:
        break;
    }
    Q_EMIT connectionStateChanged(state);
}

void KVClientSession::restartAgent()
{
    if (m_shouldTerminate)
        return;
    if (m_reconnectReceived) {
        SOASLLogger::shared()->error("%s the agent was lost again before a login", Q_FUNC_INFO);
        Q_EMIT alertRequested(AgentLostText);
        return;
    }
    m_reconnectReceived = true;
    if (m_manager) {
        disconnect(m_manager, nullptr, this, nullptr);
        m_manager->deleteLater();
    }
    createManager();
}

void KVClientSession::terminate()
{
    SOASLLogger::shared()->debug("%s", Q_FUNC_INFO);
    m_shouldTerminate = true;
    if (!m_manager || m_manager->connectionState() != ConnectionManager::KVConnectionConnected) {
        Q_EMIT quitRequested();
        return;
    }
    m_manager->logout();
}

void KVClientSession::deinstall()
{
    m_uninstall = true;
    if (!m_manager || m_manager->connectionState() != ConnectionManager::KVConnectionConnected) {
        QTimer::singleShot(QuitDelayMs, this, &KVClientSession::uninstallRequested);
        return;
    }
    m_manager->logout();
}

void KVClientSession::shutdown()
{
    if (m_manager)
        m_manager->disconnectFromAgent();
}

QString KVClientSession::debugLogPath()
{
    return Paths::logsFolder() + QLatin1Char('/') + QLatin1String(DebugLogFileName);
}

void KVClientSession::setupDebug(bool enabled)
{
    Settings::client().setValue(QStringLiteral("DebugEnabled"), enabled);
    SOASLLogger *log = SOASLLogger::shared();
    if (!enabled) {
        log->setFilterLevel(SOASLLogger::Notice);
        if (m_debugFd >= 0) {
            log->removeMirrorFileDescriptor(m_debugFd);
            ::close(m_debugFd);
            m_debugFd = -1;
        }
        log->notice("Debug to log is off");
    } else if (m_debugFd < 0) {
        QDir().mkpath(Paths::logsFolder());
        const QByteArray path = QFile::encodeName(debugLogPath());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            log->error("%s cannot open %@: %s", Q_FUNC_INFO, debugLogPath(), strerror(errno));
        } else {
            ::fchmod(fd, 0600);
            const QLocale locale;
            const QDateTime now = QDateTime::currentDateTime();
            const QByteArray header = QStringLiteral("--- Log started at %1 %2 ---\n")
                                          .arg(locale.toString(now.date(), QLocale::ShortFormat),
                                              locale.toString(now.time(), QLocale::ShortFormat))
                                          .toUtf8();
            [[maybe_unused]] const auto written = ::write(fd, header.constData(), size_t(header.size()));
            m_debugFd = fd;
            log->setFilterLevel(SOASLLogger::Debug);
            log->addMirrorFileDescriptor(fd);
            log->notice("Debug to log is on");
        }
    }
    // The agent keeps its own debug log; it hears the switch once it is bound.
    auto pass = [enabled] { RYVAgentBridge::setDebugLogging(enabled); };
    if (m_manager && m_manager->connectedToAgent()) {
        pass();
    } else if (m_manager) {
        auto *once = new QObject(this);
        connect(m_manager, &ConnectionManager::connectedToAgentChanged, once, [this, once, pass] {
            if (m_manager && m_manager->connectedToAgent()) {
                pass();
                once->deleteLater();
            }
        });
    }
}
