#pragma once

#include "KVHUDController.h"
#include "Paths.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class ConnectionManager;
class KVAddressManager;
class KVEDSAddressSource;
class KVClientSession;
class KVCompanyDirectory;
class KVCallWindowController;
class KVEventScriptHost;
class KVHotKey;
class QMessageBox;
class QThread;
class KVListController;
class KVListStore;
class KVListWindowController;
class KVScriptingService;
class KVRecentCallsSink;
class KVRedirectWindowController;
class KVSessionWatcher;
class KVSplashScreenWindowController;
class KVStatusMenu;
class KVStatusNotifierItem;
class QSystemTrayIcon;
class SOASLLogger;
class ZNTTelephoneNumbering;

// The tray application: creates and owns every client object (logger, settings, session
// with its connection manager, status item and menu, panels, hot key, address books),
// wires them together, and offers the application's D-Bus door
// (com.orvanti.Client, /com/orvanti/Client/Application) through which a second start hands
// over its command line and other programs dial.
//
// Thread: main thread.
class ClientApp : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanti.Client.Application")
public:
    static constexpr const char *ServiceName = Paths::ApplicationId;
    static constexpr const char *ObjectPath = "/com/orvanti/Client/Application";
    static constexpr const char *Facility = "com.orvanti.RYV";
    static constexpr quint32 LoggerOptions = 7; // echo to standard error, connect at once, no remote filter
    // Added by a second start to the command line it hands over: the window system's token
    // that lets a window it opens take the focus (see KVWindowActivation).
    static constexpr const char *ActivationTokenOption = "--activation-token";

    // Makes the panel factory once the address books exist.
    using PanelFactoryMaker = std::function<KVHUDFactory(KVAddressManager *)>;
    explicit ClientApp(PanelFactoryMaker panels = {}, QObject *parent = nullptr);
    ~ClientApp() override;

    // Claims the session bus name; false when another instance has it.
    bool claimInstance();
    // The start-up sequence up to the status item and the agent's start; then the event loop
    // runs, and finishLaunching follows once the item is shown (or soon after without a tray).
    void applicationDidFinishLaunching();
    // The rest of the start-up: session watcher, hot key, first-run question, account window.
    void finishLaunching();
    void finishLaunchingWhenReady();
    void startDesktopAddressBooks();
    // Opens the list store the first time it is needed.
    void ensureListStore();

    KVClientSession *session() const { return m_session.get(); }
    ConnectionManager *connectionManager() const;
    KVStatusMenu *statusMenu() const { return m_statusMenu.get(); }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    // The list window, made on first use; it follows the list controllers of the current manager.
    KVListWindowController *listWindowController();

    // The first-run question, not shown yet: Install (the default, Return) runs `install`;
    // Cancel, Escape and the close button do nothing else. Any answer is remembered
    // ("InstallQuestionAnswered"), so it is asked once. Deletes itself when closed.
    static QMessageBox *makeInstallQuestion(const QString &command, std::function<void()> install);
    // An information box that does not block the program; deletes itself when closed.
    static QMessageBox *showInformation(const QString &title, const QString &text);

    // Hands a command line to the running instance; false when none answers.
    static bool forwardToRunningInstance(const QStringList &arguments);

public Q_SLOTS:
    // D-Bus: the "dial" service: places a call to the text (a number or a tel:/callto: link).
    Q_SCRIPTABLE void Dial(const QString &text);
    // D-Bus: the command line of a second start.
    Q_SCRIPTABLE void HandleCommandLine(const QStringList &arguments);
    Q_SCRIPTABLE void ShowMenu();

    // A tel: or callto: link (from a second start or a desktop's link handler).
    void openURL(const QString &url);
    // "call", "redirect", "preferences", "list" (or "list/<list>", e.g. "list/FaxList") or "menu": what --show
    // opens (scripts and screenshots).
    void showWindowNamed(const QString &name);

    void onConnect();
    void onNewCall();
    void onDialRecent(const QString &number);
    void onDebug(bool enabled);
    void onTerminate();
    void onDeinstall();
    void onListWindow();
    void onRedirect();
    void onPreferences();

private:
    KVCallWindowController *callWindowController();
    QList<KVListController *> listControllers() const;
    void dial(const QString &text);
    void handleCommandLine(const QStringList &arguments);
    void setupStatusItem();
    void tearDownStatusItem();
    void updateSettings();
    void observeState(uint state);
    // The features hold the session; made once, before the first manager.
    void bindFeatures();
    // The list controllers, made once the start-up is through.
    void bindLists();
    void bindManager(ConnectionManager *manager);
    // The company directory's settings, and its password from the keyring (without waiting).
    void configureCompanyDirectory();
    void updatePhoneInfo();
    void placeCall(const QString &number);
    void updateIcon();
    void splashScreenClosed();
    // The first-run question: how the fax parts are installed, and the autostart entry.
    void askToInstall();
    // The launch job and the fax queue, checked once per run on a thread of their own.
    void startInstallationChecks();
    // The user's removal, once the connection is down; afterwards only Quit is enabled.
    void performUninstall();
    // An information box, not shown yet: buttons of one's own are added first (withOk false).
    static QMessageBox *makeInformation(const QString &title, const QString &text, bool withOk);

    const PanelFactoryMaker m_panels;
    std::unique_ptr<SOASLLogger> m_logger;
    // Before the session: its lookups may still ask the directory while it goes.
    std::unique_ptr<KVCompanyDirectory> m_companyDirectory;
    int m_directoryGeneration = 0; // the newest password read counts
    bool m_directoryReconfigurePending = false;
    std::unique_ptr<KVClientSession> m_session;
    std::unique_ptr<KVStatusMenu> m_statusMenu;
    QSystemTrayIcon *m_statusItem = nullptr;
    KVStatusNotifierItem *m_trayItem = nullptr; // the status item on Wayland, in place of m_statusItem
    std::unique_ptr<ZNTTelephoneNumbering> m_numbering; // the address books' canonical numbers
    std::unique_ptr<KVAddressManager> m_addressManager;
    std::unique_ptr<KVEDSAddressSource> m_edsSource; // goes before the manager
    KVHotKey *m_hotKey = nullptr;
    KVSessionWatcher *m_sessionWatcher = nullptr;
    QPointer<KVSplashScreenWindowController> m_splash;
    QPointer<KVRedirectWindowController> m_redirectWindowController;
    QPointer<KVCallWindowController> m_callWindowController;
    std::unique_ptr<KVListStore> m_listStore;
    std::unique_ptr<KVRecentCallsSink> m_recentCalls;
    QList<QPointer<KVListController>> m_listControllers;
    QPointer<KVListWindowController> m_listWindowController;
    QPointer<KVEventScriptHost> m_scriptHost;
    QPointer<KVScriptingService> m_scriptingService;
    QThread *m_installThread = nullptr; // the start-up checks of the installation
    QThread *m_removalThread = nullptr; // the user's removal, once asked for
    bool m_alertShown = false;
    bool m_launched = false;
    bool m_statusItemShown = false;
    bool m_agentBound = false;
};
