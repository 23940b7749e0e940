#pragma once

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QIcon;

class QAction;
class QMenu;

// The status menu of the tray item: fixed item tags, titles from the localisation keys,
// the connect item following the connection state, the enable rules, the debug and
// removal items shown only while Ctrl is held as the menu opens, and the recent-calls
// submenu read through a provider (name, number; newest first).
//
// It only reports what the user chose (signals); the application acts on it.
// Thread: main thread.
class KVStatusMenu : public QObject {
    Q_OBJECT
public:
    enum Tag : int {
        MNCallMenuTag = 101,
        MNPrimaryPhoneMenuTag = 102,
        MNSignalledPhonenumberMenuTag = 103,
        MNConnectMenuTag = 104,
        MNPreferencesMenuTag = 105,
        MNQuitMenuTag = 106,
        MNListWindowMenuTag = 107,
        MNUmleitungmenuTag = 108,
        MNRecentCallsMenuTag = 109,
        MNHiddenSeparatorTag = 110,
        MNDebugMenuTag = 111,
        MNDeinstallMenuTag = 112,
    };
    Q_ENUM(Tag)

    using RecentCalls = QList<QPair<QString, QString>>; // (name, number)

    explicit KVStatusMenu(QObject *parent = nullptr);
    ~KVStatusMenu() override;

    QMenu *menu() const { return m_menu; }
    QMenu *recentCallsMenu() const { return m_recentMenu; }
    QAction *item(int tag) const;

    void setConnectionState(uint state);
    uint connectionState() const { return m_state; }
    void setUninstall(bool uninstall);
    void setDebugEnabled(bool enabled);
    void setPhoneInfo(const QString &primaryPhone, const QString &signalledNumber);
    void setRecentCallsProvider(std::function<RecentCalls()> provider) { m_recentCalls = std::move(provider); }
    // Why a login cannot start; shown on the connect item's tooltip.
    void setLoginProblem(const QString &problem);

    // What opening the menu does (also called by tests): with Ctrl held the hidden items show.
    void menuWillOpen(bool controlHeld);
    void menuDidClose();
    void fillRecentCalls();
    // Applies the enable rules to every item.
    void validate();

    // The icon name of a connection state ("menue-icon_offline", "menue-icon_online", ...).
    static QString iconName(uint state, bool useBlackIcon);
    // The status item's picture for the state, drawn from its SVG at the sizes trays ask for
    // (without the icon-engine plugin, whose loading delays the item at start).
    static QIcon statusIcon(uint state, bool useBlackIcon);

Q_SIGNALS:
    void newCallRequested();
    void connectRequested();
    void preferencesRequested();
    void quitRequested();
    void listWindowRequested();
    void redirectRequested();
    void dialRecentRequested(const QString &number);
    void debugToggled(bool enabled);
    void deinstallRequested();

private:
    QAction *addItem(int tag, const char *titleKey);
    void setTitle(int tag, const QString &text);

    QMenu *m_menu;
    QMenu *m_recentMenu;
    uint m_state = 0;
    bool m_uninstall = false;
    bool m_debugEnabled = false;
    QString m_loginProblem;
    std::function<RecentCalls()> m_recentCalls;
};
