#include "ClientApp.h"

#include "ConnectionManager.h"
#include "KVAddressManager.h"
#include "KVCallWindowController.h"
#include "KVClientSession.h"
#include "KVCompanyDirectory.h"
#include "KVDirectorySettings.h"
#include "KVEDSAddressSource.h"
#include "KVEventScriptHost.h"
#include "KVHotKey.h"
#include "KVHotKeyStatus.h"
#include "KVInstallation.h"
#include "KVKeychain.h"
#include "KVListController.h"
#include "KVListStore.h"
#include "KVListWindowController.h"
#include "KVLoginItems.h"
#include "KVMigration.h"
#include "KVRecentCallsSink.h"
#include "KVRedirectWindowController.h"
#include "KVScriptCommands.h"
#include "KVScriptingService.h"
#include "KVSessionWatcher.h"
#include "KVSplashScreenWindowController.h"
#include "KVStatusMenu.h"
#include "KVStatusNotifierItem.h"
#include "KVWindowActivation.h"
#include "Paths.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTCallerLookup.h"
#include "ZNTFirstRunInstaller.h"
#include "ZNTPreferencesController.h"
#include "ZNTTelephoneNumbering.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

namespace {
constexpr int WakeLoginDelayMs = 10 * 1000;
constexpr int InstallChecksLatestMs = 10 * 1000; // start-up checks without a login
constexpr int DeferredStartLatestMs = 500; // the rest of the start-up, without a tray host or agent
// The desktop's address books load EDS's libraries: after the first login and a dial from the
// command line, which would otherwise wait for the main thread.
constexpr int AddressBooksDelayMs = 1000;

// The call window remembers dialled numbers in the list store's recent calls.
class StoreRecentCalls : public KVRecentCallsSink {
public:
    explicit StoreRecentCalls(KVRecentCallsSource *store)
        : m_store(store)
    {
    }
    void addRecentCall(const QString &number, const QString &name) override { m_store->addRecentCall(number, name); }

private:
    KVRecentCallsSource *const m_store;
};
} // namespace

ClientApp::ClientApp(PanelFactoryMaker panels, QObject *parent)
    : QObject(parent)
    , m_panels(std::move(panels))
{
}

ClientApp::~ClientApp()
{
    if (m_installThread)
        m_installThread->wait(); // the checks end within their commands' limits
    if (m_removalThread)
        m_removalThread->wait(); // so do the removal's steps
    tearDownStatusItem();
    delete m_listWindowController; // before the controllers and the store it shows
    qDeleteAll(m_listControllers); // before the store they work on
    delete m_callWindowController;
    m_session.reset();
    if (SOASLLogger::shared() == m_logger.get())
        SOASLLogger::setShared(nullptr);
}

ConnectionManager *ClientApp::connectionManager() const { return m_session ? m_session->connectionManager() : nullptr; }

bool ClientApp::claimInstance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true; // no session bus: nothing to share the instance through
    // The object first: a call that started this program through D-Bus activation is
    // delivered as soon as the name is ours.
    bus.registerObject(QLatin1String(ObjectPath), this, QDBusConnection::ExportScriptableSlots);
    if (!bus.registerService(QLatin1String(ServiceName))) {
        bus.unregisterObject(QLatin1String(ObjectPath));
        return false;
    }
    return true;
}

bool ClientApp::forwardToRunningInstance(const QStringList &arguments)
{
    QDBusInterface running(QLatin1String(ServiceName), QLatin1String(ObjectPath),
        QStringLiteral("com.orvanti.Client.Application"), QDBusConnection::sessionBus());
    if (!running.isValid())
        return false;
    const QDBusMessage reply = running.call(QStringLiteral("HandleCommandLine"), arguments);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void ClientApp::applicationDidFinishLaunching()
{
    // Before the agent or a script is started: they must not inherit the start socket.
    KVInstallation::takeOverHandedSockets();
    m_logger = SOASLLogger::loggerForFacility(QLatin1String(Facility), LoggerOptions);
    m_logger->setFilterLevel(SOASLLogger::Notice);
    SOASLLogger::setShared(m_logger.get());
    m_logger->notice("Starting %@ %@ (%@)", QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
        QStringLiteral(ORVANTI_BUILD_VERSION));

    KVClientSession::setupUserDefaults();
    Settings &settings = Settings::client();

    // Files an older version left under former names, before the store or a script opens them.
    KVMigration::takeOverFormerFiles(QFileInfo(KVListStore::defaultPath()).fileName());

    // The agent starts first: its launch runs while the tray item is being set up.
    m_numbering = ZNTTelephoneNumbering::telephoneNumberingFromLocaleWithAreaCode();
    m_addressManager = std::make_unique<KVAddressManager>(Paths::contactsFolder(), m_numbering.get());
    settings.registerDefaults(KVDirectorySettings::defaults());
    m_companyDirectory = std::make_unique<KVCompanyDirectory>();

    m_session = std::make_unique<KVClientSession>(m_panels ? m_panels(m_addressManager.get()) : KVHUDFactory());
    connect(m_session.get(), &KVClientSession::managerReplaced, this, &ClientApp::bindManager);
    connect(m_session.get(), &KVClientSession::connectionStateChanged, this, &ClientApp::observeState);
    connect(m_session.get(), &KVClientSession::quitRequested, qApp, &QCoreApplication::quit);
    connect(m_session.get(), &KVClientSession::uninstallRequested, this, &ClientApp::performUninstall);
    connect(m_session.get(), &KVClientSession::alertRequested, this, [this](const QString &text) {
        if (m_alertShown)
            return;
        m_alertShown = true;
        showInformation(QCoreApplication::applicationName(), text);
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        tearDownStatusItem();
        if (m_session)
            m_session->shutdown();
        // Knocks seen by this run must not start it again once it has ended.
        if (!KVInstallation::uninstalled())
            KVInstallation::connectTolaunchd();
    });
    // The status item first, so that the tray host embeds it while the agent starts, and the
    // agent next: it gets ready while the rest is set up.
    setupStatusItem();
    m_session->start();
    bindFeatures();
    // Asked on the lookup threads: the problem arrives queued, once per episode.
    connect(m_companyDirectory.get(), &KVCompanyDirectory::problemChanged, this, [this](const QString &problem) {
        if (!problem.isEmpty() && m_session)
            m_session->showErrorMessage(problem);
    });
    // The pane saves several keys at once (and marks a new password with a key of its own).
    connect(settings.changes(), &SettingsChanges::valueChanged, this, [this](const QString &key) {
        if (key.startsWith(QLatin1String("CompanyDirectory")) && !m_directoryReconfigurePending) {
            m_directoryReconfigurePending = true;
            QTimer::singleShot(0, this, [this] {
                m_directoryReconfigurePending = false;
                configureCompanyDirectory();
            });
        }
    });
    configureCompanyDirectory();

    if (settings.value(QStringLiteral("SplashScreen")).toBool()) {
        m_splash = new KVSplashScreenWindowController(this);
        connect(m_splash, &KVSplashScreenWindowController::closed, this, &ClientApp::splashScreenClosed);
        m_splash->showWindow();
    }
    m_statusMenu->setConnectionState(m_session->connectionState());
    m_statusMenu->setLoginProblem(m_session->loginProblem());

    m_session->setupDebug(settings.value(QStringLiteral("DebugEnabled")).toBool());
    m_statusMenu->setDebugEnabled(settings.value(QStringLiteral("DebugEnabled")).toBool());
    KVInstallation::connectTolaunchd();
    // What the user need not wait for follows once the status item is there and the agent bound
    // (or a moment later without either): windows made at start would hold both up.
    QTimer::singleShot(DeferredStartLatestMs, this, &ClientApp::finishLaunching);
}

void ClientApp::startDesktopAddressBooks()
{
    Settings &settings = Settings::client();
    // The desktop's address books (the registry may first have to be started on the bus, and its
    // module loads EDS's libraries); the preferences switch them.
    m_edsSource.reset(KVEDSAddressSource::create());
    m_addressManager->addSource(m_edsSource.get());
    m_edsSource->setDisabledBooks(settings.value(QLatin1String(KVEDSAddressSource::DisabledBooksKey)).toStringList());
    connect(settings.changes(), &SettingsChanges::valueChanged, m_edsSource.get(),
        [source = m_edsSource.get()](const QString &key, const QVariant &value) {
            if (key == QLatin1String(KVEDSAddressSource::DisabledBooksKey))
                source->setDisabledBooks(value.toStringList());
        });
    m_edsSource->start();
}

void ClientApp::ensureListStore()
{
    if (m_listStore)
        return;
    // The local store of the server's lists; without a usable file the lists work in memory.
    // Opened after the start (its check reads the whole file) unless a window needs it sooner.
    m_listStore = std::make_unique<KVListStore>();
    connect(m_listStore.get(), &KVListStore::storeUnavailable, this, [this](const QString &message) {
        if (m_session)
            m_session->showErrorMessage(message);
    });
    m_listStore->open();
    m_recentCalls = std::make_unique<StoreRecentCalls>(m_listStore.get());
    if (m_statusMenu)
        m_statusMenu->validate();
}

void ClientApp::finishLaunchingWhenReady()
{
    if (m_statusItemShown && m_agentBound)
        finishLaunching();
}

void ClientApp::finishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    Settings &settings = Settings::client();
    ensureListStore();
    QTimer::singleShot(AddressBooksDelayMs, this, &ClientApp::startDesktopAddressBooks);
    bindLists();
    updateSettings();

    m_sessionWatcher = new KVSessionWatcher(this);
    connect(m_sessionWatcher, &KVSessionWatcher::willSleep, this, [this] { m_session->logout(); });
    connect(m_sessionWatcher, &KVSessionWatcher::didWake, this,
        [this] { QTimer::singleShot(WakeLoginDelayMs, this, [this] { m_session->login(); }); });
    auto fastUserSwitching
        = [] { return Settings::client().value(QStringLiteral("DisconnectOnFastUserSwitching")).toBool(); };
    connect(m_sessionWatcher, &KVSessionWatcher::sessionDidResignActive, this, [this, fastUserSwitching] {
        if (fastUserSwitching())
            m_session->logout();
    });
    connect(m_sessionWatcher, &KVSessionWatcher::sessionDidBecomeActive, this, [this, fastUserSwitching] {
        if (fastUserSwitching() && Settings::client().value(QStringLiteral("AutoLogin")).toBool())
            m_session->login();
    });

    m_hotKey = new KVHotKey(KVHotKeyStatus::shared(), this);
    connect(m_hotKey, &KVHotKey::activated, this, [this] {
        // The hot key toggles the call window; the menu item only shows it.
        if (KVCallWindowController *window = callWindowController())
            window->toggleWindow();
    });
    m_hotKey->apply(settings.value(QStringLiteral("CallHotKey")));
    // The preferences change the hot key while the program runs.
    connect(
        settings.changes(), &SettingsChanges::valueChanged, this, [this](const QString &key, const QVariant &value) {
            if (key == QLatin1String("CallHotKey"))
                m_hotKey->apply(value);
        });
    updateIcon();

    askToInstall();
    // Without an account there is nothing to log in with: ask for it first.
    if (settings.value(QStringLiteral("UserName")).toString().isEmpty()) {
        ZNTPreferencesController *preferences = ZNTPreferencesController::sharedPreferences();
        preferences->createPreferencesWindowAndDisplay(true);
        preferences->loadPrefsPaneNamed(qtTrId("Account"), true);
        preferences->showPreferencesWindow();
    }
    // The checks start programs; they wait for the first login (or InstallChecksLatestMs), as
    // programs started during the agent's login handshake have been seen to stall it.
    connect(m_session.get(), &KVClientSession::connectionStateChanged, this, [this](uint state) {
        if (state == ConnectionManager::KVConnectionConnected)
            startInstallationChecks();
    });
    QTimer::singleShot(InstallChecksLatestMs, this, &ClientApp::startInstallationChecks);
}

void ClientApp::startInstallationChecks()
{
    if (m_installThread || KVInstallation::uninstalled())
        return;
    // On a thread of their own: their waits for the commands must not run the main thread's
    // event loop in the middle of its calls to the agent.
    KVInstallation::Tools tools;
    tools.program = QCoreApplication::applicationFilePath();
    auto *installation = new KVInstallation(tools);
    m_installThread = new QThread(this);
    installation->moveToThread(m_installThread);
    connect(m_installThread, &QThread::finished, installation, &QObject::deleteLater);
    // Queued: carried out by the thread's own event loop, once it runs.
    QMetaObject::invokeMethod(
        installation,
        [installation] {
            installation->setupLaunchd();
            installation->setupPrinter();
            // Ends itself: told to quit while a command runs, its waits would only spin.
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    connect(installation, &KVInstallation::printerAdministrationFailed, this, [](const QString &command) {
        showInformation(qtTrId("FaxQueueAdminTitle"), qtTrId("FaxQueueAdminMsg").arg(command));
    });
    m_installThread->start();
}

void ClientApp::askToInstall()
{
    ZNTFirstRunInstaller installer;
    if (Settings::client().value(QStringLiteral("InstallQuestionAnswered")).toBool() || !installer.needInstall())
        return;
    makeInstallQuestion(installer.installCommand(), [] {
        ZNTFirstRunInstaller installer;
        Settings::client().setValue(QStringLiteral("AutoStart"), installer.installIgnoringPreviousInstallations(false));
    })->show();
}

QMessageBox *ClientApp::makeInstallQuestion(const QString &command, std::function<void()> install)
{
    QMessageBox *box = makeInformation(qtTrId("AskHelperTitle"), qtTrId("AskHelperMsg").arg(command), false);
    box->setObjectName(QStringLiteral("AskHelper"));
    QPushButton *installButton = box->addButton(qtTrId("Install"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(qtTrId("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(installButton);
    // Escape and the window's close button mean Cancel.
    box->setEscapeButton(cancel);
    // Asked once: an answer of any kind (Install, Cancel, Escape, closing the box) is final.
    connect(box, &QMessageBox::finished, box,
        [] { Settings::client().setValue(QStringLiteral("InstallQuestionAnswered"), true); });
    connect(box, &QMessageBox::buttonClicked, box, [installButton, install](QAbstractButton *button) {
        if (button == installButton && install)
            install();
    });
    return box;
}

QMessageBox *ClientApp::makeInformation(const QString &title, const QString &text, bool withOk)
{
    // Not modal: the program goes on (logging in, taking calls) while the box is open. Buttons
    // are added before the box is shown, so Escape and Return always point at a live one.
    auto *box
        = new QMessageBox(QMessageBox::Information, title, text, withOk ? QMessageBox::Ok : QMessageBox::NoButton);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    return box;
}

QMessageBox *ClientApp::showInformation(const QString &title, const QString &text)
{
    QMessageBox *box = makeInformation(title, text, true);
    box->show();
    return box;
}

void ClientApp::performUninstall()
{
    if (KVInstallation::uninstalled())
        return;
    if (m_installThread)
        m_installThread->wait(); // the start-up checks may still run; what they set up is undone below
    // The windows and the list store go first: their files are among those removed.
    delete m_listWindowController;
    if (QWidget *preferences = ZNTPreferencesController::sharedPreferences()->window())
        preferences->close(); // its panes would write settings back after they are removed
    delete m_redirectWindowController;
    delete m_callWindowController;
    qDeleteAll(m_listControllers);
    m_listControllers.clear();
    if (m_statusMenu)
        m_statusMenu->setRecentCallsProvider([] { return KVStatusMenu::RecentCalls(); });
    m_recentCalls.reset();
    m_listStore.reset();
    // The removal waits for the service manager and the printing system: on a thread of its
    // own, so that the main thread's event loop never runs inside those waits.
    m_removalThread = KVInstallation::performUninstallInBackground(KVInstallation::Tools(),
        std::make_shared<ZNTFirstRunInstaller>(), this, [this](bool) { m_logger->notice("Removal finished"); });
}

void ClientApp::bindFeatures()
{
    KVClientSession *session = m_session.get();
    // Event scripts and scripting commands ask the session. The host copies the call's values
    // at once, so it is told directly, before the record changes again.
    m_scriptHost = new KVEventScriptHost(session, this);
    m_scriptingService = new KVScriptingService(m_scriptHost->commands(), this);
    m_scriptingService->registerOn(QDBusConnection::sessionBus());
    connect(
        session, &KVClientSession::callStateHandled, m_scriptHost,
        [this](KVPhoneCall *call) { m_scriptHost->notifyCommunicationCallScripts(call, m_session->connectionState()); },
        Qt::DirectConnection);
    connect(session, &KVClientSession::loginProblemChanged, this, [this] {
        const QString problem = m_session->loginProblem();
        if (m_statusMenu)
            m_statusMenu->setLoginProblem(problem);
        const QString toolTip = problem.isEmpty() ? QCoreApplication::applicationName() : problem;
        if (m_statusItem)
            m_statusItem->setToolTip(toolTip);
        if (m_trayItem)
            m_trayItem->setToolTip(toolTip);
    });
    connect(session, &KVRequests::phoneIdsChanged, this, &ClientApp::updatePhoneInfo);
}

void ClientApp::bindLists()
{
    KVClientSession *session = m_session.get();
    // The lists refresh on the session's logins and finished calls, whichever manager serves.
    if (m_listStore) {
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
            auto *controller = new KVListController(kind, m_listStore.get(), session, this);
            controller->setLookupStarter([this](const QString &number, QObject *delegate) {
                ConnectionManager *manager = connectionManager();
                return manager
                    && manager->callerLookup()->startLookupForNumber(
                        number, delegate, nullptr, ZNTCallerLookup::AddressBookLookup);
            });
            m_listControllers.append(controller);
            // Made after a quick login: that login's refresh is due now.
            if (session->connectionState() == ConnectionManager::KVConnectionConnected)
                controller->onRefresh();
        }
    }
    if (m_listWindowController)
        m_listWindowController->setListControllers(listControllers());
}

void ClientApp::updatePhoneInfo()
{
    if (!m_statusMenu)
        return;
    // Only what the current login named: nothing before it, nothing stale after it.
    const QVariantList ids = m_session->phoneIds();
    const bool connected = m_session->connectionState() == ConnectionManager::KVConnectionConnected;
    m_statusMenu->setPhoneInfo(connected && !ids.isEmpty() ? ids.first().toString() : QString(), QString());
}

void ClientApp::bindManager(ConnectionManager *manager)
{
    if (!manager)
        return;
    connect(manager, &ConnectionManager::connectedToAgentChanged, this, [this, manager] {
        if (!manager->connectedToAgent())
            return;
        m_logger->notice("Bound to the agent");
        m_agentBound = true;
        QTimer::singleShot(0, this, &ClientApp::finishLaunchingWhenReady);
    });
    if (m_addressManager)
        manager->callerLookup()->setAddressManager(m_addressManager.get());
    manager->callerLookup()->setCompanyDirectory(m_companyDirectory.get());
    if (m_statusMenu)
        m_statusMenu->setConnectionState(manager->connectionState());
}

void ClientApp::configureCompanyDirectory()
{
    const KVDirectorySettings settings = KVDirectorySettings::load(Settings::client());
    auto apply = [this, settings](const QString &password) {
        m_companyDirectory->setConfiguration(settings, password);
        // Answers of the old directory go with it.
        if (ConnectionManager *manager = connectionManager())
            manager->callerLookup()->setCompanyDirectory(m_companyDirectory.get());
    };
    if (!settings.isConfigured() || settings.bindDn.isEmpty()) {
        apply(QString());
        return;
    }
    const int generation = ++m_directoryGeneration;
    KVKeychain::readPasswordAsync(KVDirectorySettings::KeyringAccount, this,
        [this, apply, generation, uri = settings.uri](const KVKeychain::Result &found) {
            if (generation != m_directoryGeneration)
                return; // newer settings are being read
            if (found.status == KVKeychain::Status::Error)
                m_logger->error("Company directory %@: the keyring gave no password: %@", uri, found.errorText);
            apply(found.status == KVKeychain::Status::Ok ? found.password : QString());
        });
}

void ClientApp::updateSettings()
{
    const QString program = QCoreApplication::applicationFilePath();
    if (Settings::client().value(QStringLiteral("AutoStart")).toBool())
        KVLoginItems::addToSessionLoginItems(program);
    else
        KVLoginItems::removeFromSessionLoginItems(program);
}

void ClientApp::setupStatusItem()
{
    if (m_statusItem || m_trayItem)
        return;
    m_statusMenu = std::make_unique<KVStatusMenu>();
    // Empty until the store is open (after the start); the menu is checked again then.
    m_statusMenu->setRecentCallsProvider(
        [this] { return m_listStore ? m_listStore->recentCallList() : KVStatusMenu::RecentCalls(); });
    connect(m_statusMenu.get(), &KVStatusMenu::connectRequested, this, &ClientApp::onConnect);
    connect(m_statusMenu.get(), &KVStatusMenu::newCallRequested, this, &ClientApp::onNewCall);
    connect(m_statusMenu.get(), &KVStatusMenu::dialRecentRequested, this, &ClientApp::onDialRecent);
    connect(m_statusMenu.get(), &KVStatusMenu::debugToggled, this, &ClientApp::onDebug);
    connect(m_statusMenu.get(), &KVStatusMenu::quitRequested, this, &ClientApp::onTerminate);
    connect(m_statusMenu.get(), &KVStatusMenu::deinstallRequested, this, &ClientApp::onDeinstall);
    connect(m_statusMenu.get(), &KVStatusMenu::listWindowRequested, this, &ClientApp::onListWindow);
    connect(m_statusMenu.get(), &KVStatusMenu::redirectRequested, this, &ClientApp::onRedirect);
    connect(m_statusMenu.get(), &KVStatusMenu::preferencesRequested, this, &ClientApp::onPreferences);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // The tray shows the menu itself, at the item (see KVStatusNotifierItem).
        m_trayItem = new KVStatusNotifierItem(m_statusMenu->menu(), this);
        m_trayItem->setToolTip(QCoreApplication::applicationName());
        connect(m_trayItem, &KVStatusNotifierItem::activated, this, &ClientApp::ShowMenu);
        connect(m_trayItem, &KVStatusNotifierItem::registered, this, [this] {
            if (m_statusItemShown)
                return;
            m_logger->notice("Status item shown");
            m_statusItemShown = true;
            QTimer::singleShot(0, this, &ClientApp::finishLaunchingWhenReady);
        });
        updateIcon();
        return;
    }
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setContextMenu(m_statusMenu->menu());
    m_statusItem->setToolTip(QCoreApplication::applicationName());
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            ShowMenu();
    });
    updateIcon();
    m_statusItem->show();
    // The icon is embedded by the tray host some time after show(); say when (start-up
    // measurements read this line).
    auto *embedded = new QTimer(this);
    embedded->setInterval(5);
    auto polls = std::make_shared<int>(0);
    connect(embedded, &QTimer::timeout, this, [this, embedded, polls] {
        // Stopped at once: deleteLater leaves the timer running until the event loop gets to it.
        if (m_statusItem && m_statusItem->geometry().isValid()) {
            embedded->stop();
            m_logger->notice("Status item shown");
            embedded->deleteLater();
            m_statusItemShown = true;
            QTimer::singleShot(0, this, &ClientApp::finishLaunchingWhenReady);
        } else if (++*polls > 2000) { // no tray host: stop asking after 10 s
            embedded->stop();
            embedded->deleteLater();
        }
    });
    embedded->start();
}

void ClientApp::tearDownStatusItem()
{
    if (m_statusItem)
        m_statusItem->hide();
    delete m_trayItem; // before the menu it exports
    m_trayItem = nullptr;
}

void ClientApp::updateIcon()
{
    if (!m_statusItem && !m_trayItem)
        return;
    const uint state = m_session ? m_session->connectionState() : 0;
    const bool black = Settings::client().value(QStringLiteral("UseBlackIcon")).toBool();
    const QIcon icon = KVStatusMenu::statusIcon(state, black);
    if (m_statusItem)
        m_statusItem->setIcon(icon);
    if (m_trayItem)
        m_trayItem->setIcon(icon);
}

void ClientApp::observeState(uint state)
{
    if (m_session && m_session->shouldTerminate() && state == ConnectionManager::KVConnectionNone)
        return; // quitting: change nothing else
    if (state == ConnectionManager::KVConnectionConnected)
        m_alertShown = false;
    if (m_statusMenu)
        m_statusMenu->setConnectionState(state);
    updatePhoneInfo();
    updateIcon();
}

void ClientApp::splashScreenClosed()
{
    // The session logs in now, or once the agent is bound when it is slower than the splash.
    if (Settings::client().value(QStringLiteral("AutoLogin")).toBool())
        m_session->login();
}

void ClientApp::Dial(const QString &text)
{
    QTimer::singleShot(0, this, [this, text] { dial(text); });
}

void ClientApp::dial(const QString &text)
{
    m_logger->debug("Entering method %s", Q_FUNC_INFO);
    const QString number = text.trimmed();
    if (!number.isEmpty() && m_session) {
        m_logger->debug("dial %@", number);
        placeCall(number);
    }
    m_logger->debug("Exiting method %s", Q_FUNC_INFO);
}

void ClientApp::HandleCommandLine(const QStringList &arguments)
{
    // Carried out after the reply: a second start ends at once, even when the call has to
    // wait for the login first.
    QTimer::singleShot(0, this, [this, arguments] { handleCommandLine(arguments); });
}

void ClientApp::handleCommandLine(const QStringList &arguments)
{
    // The second start's activation token: a window this command opens may take the focus.
    const int token = arguments.indexOf(QLatin1String(ActivationTokenOption));
    if (token >= 0 && token + 1 < arguments.size())
        KVWindowActivation::setToken(arguments.at(token + 1).toUtf8());
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--dial") && i + 1 < arguments.size())
            dial(arguments.at(++i));
        else if (a.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)
            || a.startsWith(QLatin1String("callto:"), Qt::CaseInsensitive))
            openURL(a); // the link is parsed, never run or passed to a shell
        else if (a == QLatin1String("--quit"))
            onTerminate();
        else if (a == QLatin1String("--show") && i + 1 < arguments.size())
            showWindowNamed(arguments.at(++i));
        else if (a == QLatin1String(ActivationTokenOption))
            ++i;
    }
    KVWindowActivation::setToken({}); // spent, or of no use to a later window
}

void ClientApp::showWindowNamed(const QString &name)
{
    if (name == QLatin1String("call")) {
        if (KVCallWindowController *window = callWindowController())
            window->showWindow();
    } else if (name == QLatin1String("redirect")) {
        onRedirect();
    } else if (name == QLatin1String("preferences")) {
        onPreferences();
    } else if (name == QLatin1String("list") || name.startsWith(QLatin1String("list/"))) {
        onListWindow(); // "list/<source-list item>" also picks a list, e.g. "list/FaxList"
        if (m_listWindowController && name.size() > 5)
            m_listWindowController->showSourceListItem(name.mid(5));
    } else if (name == QLatin1String("menu")) {
        ShowMenu();
    } else {
        m_logger->notice("%s no window named %@", Q_FUNC_INFO, name);
    }
}

void ClientApp::ShowMenu()
{
    if (!m_statusMenu)
        return;
    QMenu *menu = m_statusMenu->menu();
    QPoint at = m_statusItem ? m_statusItem->geometry().bottomLeft() : QPoint();
    if (at.isNull())
        at = QCursor::pos();
    menu->popup(at);
}

void ClientApp::onConnect()
{
    if (m_session)
        m_session->toggleConnection();
}

void ClientApp::placeCall(const QString &number)
{
    // Sent once logged in (a login is started when needed); a call that cannot be placed is
    // said in words, also when no window is open.
    const QPointer<ClientApp> self(this);
    m_session->placeCall(number, QLatin1String(""), [self](const KVAnswer &answer) {
        if (!answer.ok() && self && self->m_session)
            self->m_session->showErrorMessage(answer.error);
    });
}

KVCallWindowController *ClientApp::callWindowController()
{
    if (!m_session)
        return nullptr;
    if (!m_callWindowController) {
        ensureListStore();
        m_callWindowController
            = new KVCallWindowController(m_session.get(), m_addressManager.get(), m_recentCalls.get(), this);
        m_callWindowController->setCompanyDirectory(m_companyDirectory.get());
    }
    return m_callWindowController;
}

void ClientApp::onNewCall()
{
    if (KVCallWindowController *window = callWindowController())
        window->showWindow();
}

void ClientApp::openURL(const QString &url)
{
    if (KVCallWindowController *window = callWindowController())
        window->openURL(url);
}

void ClientApp::onDialRecent(const QString &number)
{
    if (m_session)
        placeCall(number);
    ensureListStore();
    m_listStore->addRecentCall(number);
}

void ClientApp::onDebug(bool enabled)
{
    if (m_session)
        m_session->setupDebug(enabled);
    if (m_statusMenu)
        m_statusMenu->setDebugEnabled(enabled);
}

void ClientApp::onTerminate()
{
    if (m_session)
        m_session->terminate();
    else
        QCoreApplication::quit();
}

void ClientApp::onDeinstall()
{
    if (m_statusMenu)
        m_statusMenu->setUninstall(true);
    if (m_session)
        m_session->deinstall();
}

QList<KVListController *> ClientApp::listControllers() const
{
    QList<KVListController *> out;
    for (const QPointer<KVListController> &c : m_listControllers) {
        if (c)
            out << c.data();
    }
    return out;
}

KVListWindowController *ClientApp::listWindowController()
{
    ensureListStore();
    if (!m_listWindowController) {
        m_listWindowController = new KVListWindowController(m_listStore.get(), m_addressManager.get(), this);
        m_listWindowController->setListControllers(listControllers());
    }
    return m_listWindowController;
}

void ClientApp::onListWindow()
{
    m_logger->debug("%s", Q_FUNC_INFO);
    if (KVListWindowController *window = listWindowController())
        window->showWindow();
}
void ClientApp::onRedirect()
{
    if (!m_session)
        return;
    if (!m_redirectWindowController)
        m_redirectWindowController = new KVRedirectWindowController(m_session.get(), this);
    m_redirectWindowController->showAndRefresh();
}
void ClientApp::onPreferences() { ZNTPreferencesController::sharedPreferences()->showPreferencesWindow(); }
