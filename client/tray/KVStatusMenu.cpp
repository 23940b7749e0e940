/*
 * Builds the tray menu once and afterwards only changes its items: texts, visibility, check mark
 * and enabled state. Each item carries a numeric tag in its action data, and the setters and
 * validate() find items by that tag instead of keeping pointers. Setters store the new state and,
 * where it affects what may be chosen, run validate(), which works out the enabled flags afresh.
 * Opening the menu validates again and may reveal the hidden items, while closing hides them. User
 * choices leave as signals, and the state icons are drawn by static functions that need no menu
 * object.
 */
#include "KVStatusMenu.h"

#include "Settings.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The macro declares an external function, so it has to be used outside any namespace; a free
// function also lets the constructor and the static statusIcon() share it.
static void initResources() { Q_INIT_RESOURCE(tray); }

// The order matters: setPhoneInfo() and menuDidClose() use the result of item() without a null
// check, so the items they touch must be added before those calls at the end.
KVStatusMenu::KVStatusMenu(QObject *parent)
    : QObject(parent)
    , m_menu(new QMenu)
    , m_recentMenu(new QMenu)
{
    initResources();
    m_menu->setTitle(QStringLiteral("KVStatus"));
    m_menu->setObjectName(QStringLiteral("KVStatus"));
    m_recentMenu->setTitle(qtTrId("RecentCalls"));
    m_recentMenu->setObjectName(QStringLiteral("KVRecentCalls"));

    // QT_TRID_NOOP only marks the id for the translation tools; addItem() does the lookup at run
    // time.
    connect(
        addItem(MNCallMenuTag, QT_TRID_NOOP("NewCall")), &QAction::triggered, this, &KVStatusMenu::newCallRequested);
    m_menu->addSeparator();
    // This item and the next are pure information. validate() skips their tags, so the disabled
    // state set here lasts.
    addItem(MNPrimaryPhoneMenuTag, QT_TRID_NOOP("PrimaryPhone"))->setEnabled(false);
    addItem(MNSignalledPhonenumberMenuTag, QT_TRID_NOOP("SignalledPhonenumber"))->setEnabled(false);
    m_menu->addSeparator();
    QAction *recent = addItem(MNRecentCallsMenuTag, QT_TRID_NOOP("RecentCalls"));
    recent->setMenu(m_recentMenu);
    connect(addItem(MNListWindowMenuTag, QT_TRID_NOOP("ListWindow")), &QAction::triggered, this,
        &KVStatusMenu::listWindowRequested);
    connect(addItem(MNUmleitungmenuTag, QT_TRID_NOOP("Umleitungen")), &QAction::triggered, this,
        &KVStatusMenu::redirectRequested);
    m_menu->addSeparator();
    connect(
        addItem(MNConnectMenuTag, QT_TRID_NOOP("Connect")), &QAction::triggered, this, &KVStatusMenu::connectRequested);
    connect(addItem(MNPreferencesMenuTag, QT_TRID_NOOP("Preferences")), &QAction::triggered, this,
        &KVStatusMenu::preferencesRequested);
    QAction *separator = m_menu->addSeparator();
    // Tagged so that it can be hidden together with the debug and removal items; otherwise a stray
    // line would stay in the menu.
    separator->setData(int(MNHiddenSeparatorTag));
    QAction *debug = addItem(MNDebugMenuTag, QT_TRID_NOOP("DebugLog"));
    debug->setCheckable(true);
    // triggered fires for a user's click but not for setChecked(), so setDebugEnabled() does not
    // come back as a debugToggled signal.
    connect(debug, &QAction::triggered, this, [this](bool checked) { Q_EMIT debugToggled(checked); });
    connect(addItem(MNDeinstallMenuTag, QT_TRID_NOOP("Deinstall")), &QAction::triggered, this,
        &KVStatusMenu::deinstallRequested);
    m_menu->addSeparator();
    connect(
        addItem(MNQuitMenuTag, QT_TRID_NOOP("QuitClient")), &QAction::triggered, this, &KVStatusMenu::quitRequested);

    setPhoneInfo(QString(), QString()); // nothing to show before the first login
    menuDidClose();
    // The modifiers are queried at the moment of opening, because the key may have been pressed
    // while no window of the program had the focus.
    connect(m_menu, &QMenu::aboutToShow, this,
        [this] { menuWillOpen(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier)); });
    connect(m_menu, &QMenu::aboutToHide, this, &KVStatusMenu::menuDidClose);
    connect(m_recentMenu, &QMenu::aboutToShow, this, &KVStatusMenu::fillRecentCalls);
    validate();
}

// Both menus were created without a parent, and QAction::setMenu() does not take ownership of the
// submenu, so each is deleted here.
KVStatusMenu::~KVStatusMenu()
{
    delete m_menu;
    delete m_recentMenu;
}

// The tag goes into the action data for item() and validate(). The object name is the untranslated
// key, so it stays the same in every language.
QAction *KVStatusMenu::addItem(int tag, const char *titleKey)
{
    QAction *action = m_menu->addAction(qtTrId(titleKey));
    action->setData(tag);
    action->setObjectName(QLatin1String(titleKey));
    return action;
}

// Searches the top-level menu only and returns nullptr for an unknown tag. Plain separators have
// no data and read as 0, which no tag uses. Entries of the recent-calls submenu hold phone numbers
// as data, but they are not searched, so a number such as 106 cannot be taken for the quit item.
QAction *KVStatusMenu::item(int tag) const
{
    const auto actions = m_menu->actions();
    for (QAction *action : actions) {
        if (action->data().toInt() == tag)
            return action;
    }
    return nullptr;
}

void KVStatusMenu::setTitle(int tag, const QString &text)
{
    if (QAction *action = item(tag))
        action->setText(text);
}

// Static, so it may run before a menu exists; that is why it loads the resources itself.
QIcon KVStatusMenu::statusIcon(uint state, bool useBlackIcon)
{
    initResources();
    QSvgRenderer renderer(QStringLiteral(":/tray/") + iconName(state, useBlackIcon));
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64 }) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined content; without the fill, the parts the SVG leaves open
        // would show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // Painting has to end before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// State 2 is the only one with an online picture, and useBlackIcon matters only there; every other
// state, 1 included, shows the offline picture.
QString KVStatusMenu::iconName(uint state, bool useBlackIcon)
{
    if (state == 2)
        return useBlackIcon ? QStringLiteral("menue-icon_online_sw-trsp") : QStringLiteral("menue-icon_online");
    return QStringLiteral("menue-icon_offline");
}

void KVStatusMenu::setConnectionState(uint state)
{
    m_state = state;
    switch (state) {
    case 1:
        setTitle(MNConnectMenuTag, qtTrId("Connecting"));
        break;
    case 2:
        setTitle(MNConnectMenuTag, qtTrId("Disconnect"));
        break;
    case 0:
        setTitle(MNConnectMenuTag, qtTrId("Connect"));
        break;
    // An unknown state keeps the previous title but is still stored, so validate() below works
    // with it.
    default:
        break;
    }
    validate();
}

void KVStatusMenu::setUninstall(bool uninstall)
{
    m_uninstall = uninstall;
    validate();
}

void KVStatusMenu::setDebugEnabled(bool enabled)
{
    m_debugEnabled = enabled;
    item(MNDebugMenuTag)->setChecked(enabled);
}

// The translated texts need a %1 for the number. A line whose number is empty is hidden, not shown
// with a gap.
void KVStatusMenu::setPhoneInfo(const QString &primaryPhone, const QString &signalledNumber)
{
    item(MNPrimaryPhoneMenuTag)->setText(qtTrId("PrimaryPhone").arg(primaryPhone));
    item(MNSignalledPhonenumberMenuTag)->setText(qtTrId("SignalledPhonenumber").arg(signalledNumber));
    item(MNPrimaryPhoneMenuTag)->setVisible(!primaryPhone.isEmpty());
    item(MNSignalledPhonenumberMenuTag)->setVisible(!signalledNumber.isEmpty());
}

void KVStatusMenu::setLoginProblem(const QString &problem)
{
    m_loginProblem = problem;
    item(MNConnectMenuTag)->setToolTip(problem);
    // QMenu shows no action tooltips by default; they are switched on for the whole menu just
    // while there is a problem to explain.
    m_menu->setToolTipsVisible(!problem.isEmpty());
    validate();
}

// Computes each flag from the current state rather than adjusting the old one, so it can be called
// at any time and repeatedly. For example, with a user name set and m_state 1, the connect item is
// disabled while the redirect item is enabled.
void KVStatusMenu::validate()
{
    const bool noUser = Settings::client().value(QStringLiteral("UserName")).toString().isEmpty();
    const auto actions = m_menu->actions();
    for (QAction *action : actions) {
        const int tag = action->data().toInt();
        // Tag 0 stands for the plain separators; the others skipped here have a fixed enabled
        // state.
        if (tag == 0 || tag == MNHiddenSeparatorTag || tag == MNPrimaryPhoneMenuTag
            || tag == MNSignalledPhonenumberMenuTag)
            continue;
        bool enabled = true;
        if (tag == MNConnectMenuTag)
            enabled = !noUser && m_state != 1;
        else if (tag == MNUmleitungmenuTag)
            enabled = m_state != 0;
        // Comes after the other rules because it overrides them: during removal, quitting is all
        // that remains.
        if (m_uninstall)
            enabled = tag == MNQuitMenuTag;
        action->setEnabled(enabled);
    }
    // Must follow the loop, which has just enabled this item by the default rule. The provider is
    // called on each validation, so it should answer quickly.
    if (QAction *recent = item(MNRecentCallsMenuTag)) {
        const bool available = m_recentCalls && !m_recentCalls().isEmpty();
        recent->setEnabled(!m_uninstall && available);
    }
}

void KVStatusMenu::menuWillOpen(bool controlHeld)
{
    // The stored user name and the recent calls can change without a call to this class, so the
    // rules are applied again at each opening.
    validate();
    if (controlHeld) {
        for (int tag : { MNDebugMenuTag, MNDeinstallMenuTag, MNHiddenSeparatorTag })
            item(tag)->setVisible(true);
    }
}

void KVStatusMenu::menuDidClose()
{
    for (int tag : { MNDebugMenuTag, MNDeinstallMenuTag, MNHiddenSeparatorTag })
        item(tag)->setVisible(false);
}

// Rebuilt on each opening. clear() deletes the old actions, which the submenu owns, and their
// connections go with them.
void KVStatusMenu::fillRecentCalls()
{
    m_recentMenu->clear();
    if (!m_recentCalls)
        return;
    const RecentCalls calls = m_recentCalls();
    for (const auto &call : calls) {
        const QString &name = call.first;
        const QString &number = call.second;
        // A call named Office with number 123 reads "Office (123)". The two-argument arg()
        // replaces both places in one pass, so a percent sign in a name is not taken for a
        // placeholder.
        const QString title = name.isEmpty() ? number : QStringLiteral("%1 (%2)").arg(name, number);
        QAction *action = m_recentMenu->addAction(title);
        action->setData(number);
        action->setEnabled(true);
        // The number is captured by value because the list it comes from is gone when the user
        // clicks.
        connect(action, &QAction::triggered, this, [this, number] { Q_EMIT dialRecentRequested(number); });
    }
}
