/*
 * Runs one KVHUDPanel from its layout to its closing, and connects it with a phone call or a
 * message. For a call, the signals of KVPhoneCall lead to refreshCall and updateButtons, while
 * buttons and menu entries lead back to the delegate and the address manager. showWindow places
 * the panel beside the other open ones, which it finds in a list shared by all controllers. A
 * single-shot timer and then an opacity animation fade it out; each way of closing ends in
 * reportClosed.
 */
#include "KVHUDWindowController.h"

#include "KVAddressManager.h"
#include "KVDirectoryEntryDialog.h"
#include "KVHUDImages.h"
#include "KVHUDPanel.h"
#include "KVLocalizedString.h"
#include "KVPhoneCall.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ui_KVMessageWindow.h"
#include "ui_KVMonitorWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

const QString KVHUDWindowController::FadeIntervalDefaultsKey = QStringLiteral("de.talimore.KVMonitor.FadeInterval");

namespace {
// Open panels in the order they were created: placement looks at them in this order.
QList<KVHUDWindowController *> &openControllers()
{
    // The constructor adds each controller and the destructor removes it; the list does not own
    // them.
    static QList<KVHUDWindowController *> controllers;
    return controllers;
}

QRect &screenAreaOverride()
{
    // Starts out invalid, which screenArea takes as "no override".
    static QRect area;
    return area;
}

const char *const TagProperty = "tag";
const char *const BookNameProperty = "addressBookName";
constexpr int UserImageSize = 44;
constexpr int DirectionImageSize = 16;
constexpr int MessageImageSize = 32;
constexpr int PlacementRounds = 10000; // far more panels than any screen holds

QPixmap pixmapOf(const QImage &image, int size)
{
    if (image.isNull())
        return QPixmap();
    // The longer side becomes size: an 88 by 44 picture at size 44 turns into 44 by 22.
    return QPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
} // namespace

KVHUDWindowController::KVHUDWindowController(
    const QString &layoutName, KVAddressManager *addressManager, QObject *parent)
    : KVHUDController(parent)
    , m_layoutName(layoutName)
    , m_addressManager(addressManager)
    , m_panel(std::make_unique<KVHUDPanel>())
{
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setSingleShot(true);
    connect(m_fadeTimer, &QTimer::timeout, this, &KVHUDWindowController::fadeTimerFired);

    // Any other name gets the message layout. Only one of m_monitorUi and m_messageUi is ever set,
    // and the methods below test them to learn which kind of panel this is.
    if (layoutName == QLatin1String(MonitorLayout))
        loadMonitorLayout();
    else
        loadMessageLayout();
    // Must follow the layout, which gives the panel its size; fitName later compares with it.
    m_panel->setDesignedSize(m_panel->size());
    // Caller names come from the phone system and the directories: never rich text.
    for (QLabel *label : m_panel->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);

    connect(m_panel.get(), &KVHUDPanel::closing, this, &KVHUDWindowController::panelClosing);
    connect(m_panel.get(), &KVHUDPanel::clicked, this, &KVHUDWindowController::panelClicked);
    openControllers().append(this);
}

KVHUDWindowController::~KVHUDWindowController()
{
    // Leaves the list first, so that another panel being placed no longer meets this one.
    openControllers().removeAll(this);
    if (m_observedCall)
        disconnect(m_observedCall, nullptr, this, nullptr);
    m_fadeTimer->stop();
    if (m_fadeAnimation) {
        m_fadeAnimation->stop();
        // Deleted at once rather than later, because the animation works on the panel that is
        // destroyed below.
        delete m_fadeAnimation;
    }
    // Cut off before the panel goes, so nothing it emits on its way out reaches a half-destroyed
    // controller.
    disconnect(m_panel.get(), nullptr, this, nullptr);
    m_panel.reset();
}

void KVHUDWindowController::loadMonitorLayout()
{
    m_monitorUi = std::make_unique<Ui::KVMonitorWindow>();
    m_monitorUi->setupUi(m_panel.get());
    m_panel->setNameField(m_monitorUi->name);

    // The context menu holds the layout's tagged entries; menuWillOpen decides what shows.
    m_contextMenu = new QMenu(m_panel.get());
    for (QAction *action : m_panel->actions()) {
        // An action without the "tag" property reads as 0 and stays out of the menu.
        if (tagOf(action) == 0)
            continue;
        m_contextMenu->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] {
            switch (tagOf(action)) {
            case RecallTag:
                doRecall();
                break;
            case HangupTag:
                doReject();
                break;
            case RepeatTag:
                doRepeat();
                break;
            }
        });
    }
    connect(m_contextMenu, &QMenu::aboutToShow, this, &KVHUDWindowController::menuWillOpen);
    m_panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_panel.get(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Without a call, menuWillOpen would hide every entry, so the menu is not opened at all.
        if (phoneCall())
            m_contextMenu->popup(m_panel->mapToGlobal(pos));
    });

    m_monitorUi->addressButton->setIcon(KVHUDImages::icon(QStringLiteral("adressbuch")));
    connect(m_monitorUi->callButton, &QToolButton::clicked, this, &KVHUDWindowController::onCallButton);
    connect(m_monitorUi->hangupButton, &QToolButton::clicked, this, &KVHUDWindowController::onHangupButton);
    connect(m_monitorUi->addressButton, &QToolButton::clicked, this, &KVHUDWindowController::onAddressButton);
    buildAddressMenu();
    updateButtons();
}

void KVHUDWindowController::loadMessageLayout()
{
    m_messageUi = std::make_unique<Ui::KVMessageWindow>();
    m_messageUi->setupUi(m_panel.get());
}

int KVHUDWindowController::tagOf(const QAction *action) { return action ? action->property(TagProperty).toInt() : 0; }

void KVHUDWindowController::buildAddressMenu()
{
    m_addressMenu = new QMenu(m_panel.get());
    // Without a manager the menu stays empty and m_addToMenu unset, so the button that opens it is
    // disabled.
    if (!m_addressManager) {
        m_monitorUi->addressButton->setEnabled(false);
        return;
    }
    QAction *open = m_addressMenu->addAction(qtTrId("OpenAddressBook"));
    open->setProperty(TagProperty, int(OpenAddressBookTag));
    connect(open, &QAction::triggered, this, &KVHUDWindowController::onOpenAddressBook);
    m_addToMenu = m_addressMenu->addMenu(qtTrId("AddToAddressBook"));
    m_addToMenu->menuAction()->setProperty(TagProperty, int(AddToAddressBookTag));
    refreshAddressBooks();
    connect(m_addressMenu, &QMenu::aboutToShow, this, [this] {
        // Books may have come or gone since the panel opened.
        refreshAddressBooks();
        for (QAction *action : m_addressMenu->actions())
            action->setEnabled(validateMenuItem(action));
    });
    // The entries also get their state now, not only when the menu is about to show.
    for (QAction *action : m_addressMenu->actions())
        action->setEnabled(validateMenuItem(action));
}

void KVHUDWindowController::refreshAddressBooks()
{
    if (!m_addToMenu || !m_addressManager)
        return;
    // Clearing deletes the old entries and their connections with them, so repeated refreshes do
    // not pile up handlers.
    m_addToMenu->clear();
    for (const QString &name : m_addressManager->writableAdressBookNames()) {
        // A menu title reads "&" as a mnemonic; the book's name travels unchanged beside it.
        QString title = name;
        // replace changes title in place, hence the copy. A book named "R&D" becomes "R&&D" here
        // and is displayed as "R&D", while the property keeps the name that createPerson is given.
        QAction *entry = m_addToMenu->addAction(title.replace(QLatin1Char('&'), QLatin1String("&&")));
        entry->setProperty(TagProperty, int(AddressBookEntryTag));
        entry->setProperty(BookNameProperty, name);
        connect(entry, &QAction::triggered, this, [this, entry] { onAddToAddressBook(entry); });
    }
}

// These three return null for a message panel, which has no such buttons.
QToolButton *KVHUDWindowController::callButton() const { return m_monitorUi ? m_monitorUi->callButton : nullptr; }
QToolButton *KVHUDWindowController::hangupButton() const { return m_monitorUi ? m_monitorUi->hangupButton : nullptr; }
QToolButton *KVHUDWindowController::addressButton() const { return m_monitorUi ? m_monitorUi->addressButton : nullptr; }

// --- the call and the message ---

void KVHUDWindowController::setPhoneCall(KVPhoneCall *call)
{
    // Otherwise the previous call would go on refreshing a panel that now shows another one.
    if (m_observedCall)
        disconnect(m_observedCall, nullptr, this, nullptr);
    // A reused panel shows the next call of the number, which is ringing: whether to fade
    // was decided for the call that ended.
    if (phoneCall() && call != phoneCall())
        setShouldFadeWindow(false);
    KVHUDController::setPhoneCall(call);
    m_observedCall = call;
    if (call && m_monitorUi) {
        // A change of state affects only the buttons; the signals below change what the fields
        // show and lead to a full refresh.
        connect(call, &KVPhoneCall::callStateChanged, this, &KVHUDWindowController::updateButtons);
        for (auto signal : { &KVPhoneCall::remoteInfoChanged, &KVPhoneCall::headerTitleChanged,
                 &KVPhoneCall::userImageChanged, &KVPhoneCall::directionImageChanged,
                 &KVPhoneCall::callCountTextChanged, &KVPhoneCall::addressBookUIDChanged })
            connect(call, signal, this, &KVHUDWindowController::refreshCall);
        // Keeps the next setPhoneCall and the destructor from disconnecting a call that no longer
        // exists.
        connect(call, &QObject::destroyed, this, [this] { m_observedCall = nullptr; });
    }
    // The signals report only later changes, so the call's present state is brought in by hand.
    refreshCall();
    updateButtons();
}

void KVHUDWindowController::refreshCall()
{
    if (!m_monitorUi)
        return;
    KVPhoneCall *call = phoneCall();
    // Without a call only the title is cleared; the fields keep their last texts.
    if (!call) {
        m_panel->setWindowTitle(QString());
        return;
    }
    m_panel->setWindowTitle(call->headerTitle());
    // remoteInfo ends in a line break when the company is empty; the field shows no blank line.
    QString info = call->remoteInfo();
    // "Anna\n" becomes "Anna", while a line break between name and company stays.
    while (info.endsWith(QLatin1Char('\n')))
        info.chop(1);
    m_monitorUi->name->setText(info);
    m_monitorUi->remoteNumber->setText(call->remoteNumber());
    m_monitorUi->eigeneNummer->setText(eigeneNummer());
    m_monitorUi->callCount->setText(call->callCountText());
    // Hidden when empty, so the layout gives its room to the other fields.
    m_monitorUi->callCount->setVisible(!call->callCountText().isEmpty());
    const QImage user
        = call->userImage().isNull() ? KVHUDImages::image(QStringLiteral("UnknownCaller")) : call->userImage();
    m_monitorUi->userImage->setPixmap(pixmapOf(user, UserImageSize));
    m_monitorUi->directionImage->setPixmap(pixmapOf(call->directionImage(), DirectionImageSize));
    // The new texts take effect on the label sizes only when the layout runs. Doing it now lets
    // fitName measure the name field at its real width.
    if (QLayout *layout = m_panel->layout())
        layout->activate();
    m_panel->fitName();
}

QString KVHUDWindowController::eigeneNummer() const
{
    KVPhoneCall *call = phoneCall();
    if (!call)
        return QString();
    // Both values go into one arg call, so a "%" sequence in the number is not taken for a
    // placeholder.
    return QStringLiteral("%1 %2").arg(call->incoming() ? qtTrId("to") : qtTrId("from"), call->localNumber());
}

void KVHUDWindowController::updateButtons()
{
    KVPhoneCall *call = phoneCall();
    if (!m_monitorUi || !call)
        return;
    // Three cases: while a call is being set up neither button works, while it rings or is
    // connected only hanging up does, and after HANGUP only calling does.
    const QString state = call->callState();
    bool callEnabled, hangupEnabled;
    if (state == QLatin1String("REQUESTED") || state == QLatin1String("PROCEEDING")) {
        callEnabled = false;
        hangupEnabled = false;
    } else if (state == QLatin1String("INCOMING") || state == QLatin1String("RINGBACK")
        || state == QLatin1String("RINGING") || state == QLatin1String("CONNECTED")) {
        callEnabled = false;
        hangupEnabled = true;
    } else if (state == QLatin1String("HANGUP")) {
        callEnabled = true;
        hangupEnabled = false;
    } else {
        return; // a state we do not know leaves the buttons as they are
    }
    QToolButton *callButton = m_monitorUi->callButton, *hangupButton = m_monitorUi->hangupButton;
    callButton->setIcon(KVHUDImages::icon(callEnabled ? QStringLiteral("anrufen") : QStringLiteral("anrufen_dis")));
    callButton->setEnabled(callEnabled);
    hangupButton->setIcon(
        KVHUDImages::icon(hangupEnabled ? QStringLiteral("auflegen") : QStringLiteral("auflegen_dis")));
    hangupButton->setEnabled(hangupEnabled);
    callButton->setToolTip(call->incoming() ? qtTrId("Recall") : qtTrId("Repeat"));
    // An incoming call that is still ringing is rejected; a connected one, and any outgoing one,
    // is hung up.
    hangupButton->setToolTip(
        state == QLatin1String("CONNECTED") || !call->incoming() ? qtTrId("Hangup") : qtTrId("Reject"));
}

void KVHUDWindowController::setMessage(const QVariantMap &message)
{
    KVHUDController::setMessage(message);
    if (!m_messageUi)
        return;
    m_panel->setWindowTitle(message.value(QStringLiteral("titel")).toString());
    m_messageUi->message->setText(message.value(QStringLiteral("message")).toString());
    const QVariant image = message.value(QStringLiteral("image"));
    // The image may be a picture or the name of one of the panel images. If neither gives a
    // picture, the pixmap is empty and the field is cleared, so no image of an earlier message
    // remains.
    const QImage picture = image.userType() == QMetaType::QImage
        ? image.value<QImage>()
        : KVHUDImages::image(image.toString(), QSize(MessageImageSize, MessageImageSize));
    m_messageUi->image->setPixmap(pixmapOf(picture, MessageImageSize));
}

// --- actions ---

void KVHUDWindowController::onCallButton()
{
    KVPhoneCall *call = phoneCall();
    if (!call)
        return;
    // The button does what its tooltip says: it calls an incoming caller back or dials an outgoing
    // number again.
    if (call->incoming())
        doRecall();
    else
        doRepeat();
}

void KVHUDWindowController::doRecall()
{
    if (KVPhoneCall *call = phoneCall())
        if (KVHUDDelegate *delegate = hudDelegate())
            delegate->placeCall(call->callerNumber());
}

void KVHUDWindowController::doRepeat()
{
    KVPhoneCall *call = phoneCall();
    if (!call)
        return;
    // The manager may run an event loop (login first) in which this panel goes away.
    QPointer<KVHUDWindowController> self(this);
    if (KVHUDDelegate *delegate = hudDelegate())
        delegate->placeCall(call->calledNumber());
    // self becomes null if the panel was destroyed during placeCall; closing then would touch a
    // deleted object.
    if (self)
        close();
}

void KVHUDWindowController::onHangupButton() { doReject(); }

void KVHUDWindowController::doReject()
{
    KVPhoneCall *call = phoneCall();
    if (!call)
        return;
    // As in doRepeat, the controller may be gone when the delegate returns.
    QPointer<KVHUDWindowController> self(this);
    if (KVHUDDelegate *delegate = hudDelegate())
        delegate->hangupCall(call->callId());
    if (self)
        close();
}

void KVHUDWindowController::onAddressButton()
{
    if (!m_monitorUi || !m_addressMenu)
        return;
    QToolButton *button = m_monitorUi->addressButton;
    // popup returns at once and does not wait for a choice; the entries act through their
    // triggered signals.
    m_addressMenu->popup(button->mapToGlobal(QPoint(AddressMenuOffset, AddressMenuOffset)));
}

void KVHUDWindowController::openCard(const QString &uid)
{
    // The program that owns the person shows it: the user's program for vCards opens a card
    // file, the desktop's address book a person of Evolution Data Server.
    if (!m_addressManager || !m_addressManager->openPerson(uid))
        SOASLLogger::shared()->error("Cannot open the address card of %@", uid);
}

void KVHUDWindowController::onOpenAddressBook()
{
    KVPhoneCall *call = phoneCall();
    if (!call)
        return;
    // A card in the address book takes precedence; the directory entry is shown only for a caller
    // without one.
    if (!call->addressBookUID().isEmpty()) {
        openCard(call->addressBookUID());
    } else if (!call->directoryEntry().isEmpty()) {
        // The company's directory has no program of the user's to open it in: shown here.
        auto *dialog = new KVDirectoryEntryDialog(call->remoteName(), call->directoryEntry());
        // With no parent to delete it, a dialog still open when the program ends is cleaned up
        // here.
        connect(qApp, &QCoreApplication::aboutToQuit, dialog, &QObject::deleteLater);
        m_directoryEntryDialog = dialog;
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

void KVHUDWindowController::onAddToAddressBook(QAction *entry)
{
    KVPhoneCall *call = phoneCall();
    if (!call || !m_addressManager || !entry)
        return;
    const QString book = entry->property(BookNameProperty).toString();
    const QString uid = m_addressManager->createPerson(call->remoteName(), call->remoteNumber(), book);
    // An empty id means no card was created, so there is nothing to open or look up.
    if (uid.isEmpty())
        return;
    QPointer<KVHUDWindowController> self(this);
    openCard(uid);
    // A fresh lookup brings the new card's name and id into the panel.
    if (self)
        if (KVHUDDelegate *delegate = hudDelegate())
            delegate->lookupCaller(call);
}

void KVHUDWindowController::dismissMessage() { close(); }

void KVHUDWindowController::menuWillOpen()
{
    if (!m_contextMenu)
        return;
    KVPhoneCall *call = phoneCall();
    for (QAction *action : m_contextMenu->actions()) {
        QString title;
        // Entries start hidden, and the tag decides whether they appear. The conditions exclude
        // each other: while ringing() holds only the hangup entry shows, otherwise Recall for an
        // incoming call or Repeat for an outgoing one.
        bool visible = false;
        if (call) {
            const bool incoming = call->incoming(), ringing = call->ringing();
            switch (tagOf(action)) {
            case RecallTag:
                title = qtTrId("Recall");
                visible = incoming && !ringing;
                break;
            case HangupTag:
                title
                    = incoming && call->callState() != QLatin1String("CONNECTED") ? qtTrId("Reject") : qtTrId("Hangup");
                visible = ringing;
                break;
            case RepeatTag:
                title = qtTrId("Repeat");
                visible = !incoming && !ringing;
                break;
            }
        }
        action->setText(visible ? title : QString());
        action->setVisible(visible);
    }
}

bool KVHUDWindowController::validateMenuItem(const QAction *item) const
{
    KVPhoneCall *call = phoneCall();
    // A caller with a card can be opened but not added again. One known only from the directory
    // can be both opened and added, and an unknown one only added.
    const bool hasCard = call && !call->addressBookUID().isEmpty();
    switch (tagOf(item)) {
    case OpenAddressBookTag:
        return hasCard || (call && !call->directoryEntry().isEmpty());
    case AddToAddressBookTag:
        return !hasCard;
    case AddressBookEntryTag:
        return true;
    default:
        // Entries without a known tag are disabled.
        return false;
    }
}

// --- showing, placing, fading, closing ---

QRect KVHUDWindowController::screenArea()
{
    if (screenAreaOverride().isValid())
        return screenAreaOverride();
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the area is empty; availableGeometry leaves out space reserved for task
    // bars and the like.
    return screen ? screen->availableGeometry() : QRect();
}

void KVHUDWindowController::setScreenAreaOverride(const QRect &area) { screenAreaOverride() = area; }

void KVHUDWindowController::place()
{
    const QRect area = screenArea();
    QRect frame(QPoint(), m_panel->size());
    // Starts in the top right corner. x + width is used because QRect::right() is one pixel less.
    // In an area 1920 wide starting at 0, a panel 300 wide begins at 1620 less ScreenMargin.
    frame.moveTopLeft(QPoint(area.x() + area.width() - ScreenMargin - frame.width(), area.y() + ScreenMargin));
    const int top = frame.y();
    // Each round moves the frame away from one overlapping panel and then checks all of them
    // again, since the new place may be taken too. The loop ends as soon as nothing overlaps.
    for (int round = 0; round < PlacementRounds; ++round) {
        const KVHUDWindowController *overlapped = nullptr;
        for (const KVHUDWindowController *other : openControllers()) {
            if (other != this && other->isVisible() && other->m_panel->geometry().intersects(frame)) {
                overlapped = other;
                break;
            }
        }
        if (!overlapped)
            break;
        const QRect otherFrame = overlapped->m_panel->geometry();
        QRect below = frame;
        below.moveTop(otherFrame.y() + otherFrame.height() + PanelGap);
        // Below the other panel if that still lies wholly in the area, otherwise at the top of a
        // new column to its left. If PanelGap were 5, a panel at y 10 with a height of 105 would
        // put this one at y 120.
        if (area.contains(below))
            frame = below;
        else
            frame.moveTopLeft(QPoint(otherFrame.x() - frame.width() - PanelGap, top));
    }
    m_panel->move(frame.topLeft());
}

void KVHUDWindowController::showWindow()
{
    if (!m_panel)
        return;
    // A panel already on screen stays where it is, perhaps where the user dragged it.
    if (!m_panel->isVisible())
        place();
    // Must come before the opacity is reset, as a running animation would go on lowering it.
    cancelFade();
    m_panel->setWindowOpacity(1.0);
    if (shouldFadeWindow())
        scheduleFade();
    m_panel->show();
    // Once the panel is shown its layout has been applied, so the name is measured again at the
    // final width.
    if (m_monitorUi)
        m_panel->fitName();
}

bool KVHUDWindowController::isVisible() const { return m_panel && m_panel->isVisible(); }

void KVHUDWindowController::close()
{
    // Stopped first, so that neither the timer nor the animation closes the panel a second time.
    cancelFade();
    if (m_panel)
        m_panel->close();
    // The panel's closeEvent has led to panelClosing by now, which reports too, so one close() can
    // call reportClosed twice.
    reportClosed();
}

void KVHUDWindowController::panelClosing()
{
    // The close button and the window system do not pass through close(), so the fade is ended
    // here as well.
    cancelFade();
    reportClosed();
}

void KVHUDWindowController::panelClicked()
{
    // A click keeps the panel: no fade, fully visible again.
    cancelFade();
    // The animation may have stopped halfway, with the panel partly transparent.
    m_panel->setWindowOpacity(1.0);
}

double KVHUDWindowController::fadeInterval()
{
    // A missing or unreadable value reads as 0 and so gives the default.
    const double seconds = Settings::client().value(FadeIntervalDefaultsKey).toDouble();
    if (!(seconds > 0)) // also NaN
        return DefaultFadeInterval;
    return qMin(seconds, MaximumFadeInterval);
}

void KVHUDWindowController::setShouldFadeWindow(bool fade)
{
    // Setting the same value again must not restart a countdown already running.
    if (fade == shouldFadeWindow())
        return;
    KVHUDController::setShouldFadeWindow(fade);
    // For a hidden panel only the flag is stored; showWindow starts the countdown when it appears.
    if (fade && isVisible())
        scheduleFade();
    else
        cancelFade();
}

void KVHUDWindowController::scheduleFade()
{
    // Ends a fade already in progress, so there is at most one animation at a time.
    cancelFade();
    // The interval is in seconds and the timer counts milliseconds: 2.5 becomes 2500.
    m_fadeTimer->start(qRound(fadeInterval() * 1000.0));
}

void KVHUDWindowController::cancelFade()
{
    m_fadeTimer->stop();
    if (m_fadeAnimation) {
        // Stopping before the end does not emit finished, so a cancelled fade does not reach
        // animationDidEnd and the panel stays open.
        m_fadeAnimation->stop();
        m_fadeAnimation->deleteLater();
        m_fadeAnimation = nullptr;
    }
}

void KVHUDWindowController::fadeTimerFired()
{
    if (!isVisible())
        return;
    auto *animation = new QPropertyAnimation(m_panel.get(), "windowOpacity", this);
    animation->setDuration(FadeDuration);
    // Starts from the present opacity, so the panel does not jump when the fade begins.
    animation->setStartValue(m_panel->windowOpacity());
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, this, &KVHUDWindowController::animationDidEnd);
    m_fadeAnimation = animation;
    animation->start();
}

void KVHUDWindowController::animationDidEnd()
{
    if (m_fadeAnimation) {
        // The animation is still emitting finished, so it may only be deleted later. Clearing the
        // pointer first means that cancelFade, called by close() below, finds nothing left to
        // stop.
        m_fadeAnimation->deleteLater();
        m_fadeAnimation = nullptr;
    }
    close();
}
