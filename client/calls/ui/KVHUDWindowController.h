#pragma once

#include "KVAddressManager.h"
#include "KVDirectoryEntryDialog.h"
#include "KVHUDController.h"
#include "KVPhoneCall.h" // KVHUDController::phoneCall() needs the complete type

#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>

#include <memory>

class KVHUDPanel;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
namespace Ui {
class KVMonitorWindow;
class KVMessageWindow;
} // namespace Ui

// A call or message panel as our own floating window (X11): loads the layout
// ("KVMonitorWindow" for calls, "KVMessageWindow" for messages) into a KVHUDPanel, shows the
// call's values, places the panel in the top-right corner below the panels already open
// (a new column to the left when a column is full), fades it out when asked, and offers
// call back / redial / hang up and the address-book card of the other party.
//
// Owns its panel window. Main thread only.
class KVHUDWindowController : public KVHUDController {
    Q_OBJECT
public:
    // Seconds (floating point) between "fade" and the start of the fade-out; 0 or absent: 2 s.
    static const QString FadeIntervalDefaultsKey; // "de.talimore.KVMonitor.FadeInterval"
    static constexpr double DefaultFadeInterval = 2.0; // s
    static constexpr double MaximumFadeInterval = 24 * 3600.0; // s; keeps the timer's range
    static constexpr int FadeDuration = 3000; // ms of the fade-out animation
    static constexpr int ScreenMargin = 20; // from the top-right corner of the screen area
    static constexpr int PanelGap = 5; // between stacked panels and between columns
    static constexpr int AddressMenuOffset = 5; // the address menu opens this far into its button

    enum MenuTag {
        RecallTag = 201,
        HangupTag = 202,
        RepeatTag = 203,
        AddressBookEntryTag = 210,
        OpenAddressBookTag = 211,
        AddToAddressBookTag = 212,
    };

    // layoutName: KVHUDController::MonitorLayout or MessageLayout (anything else is a message
    // panel). addressManager (not owned, may be null: no address menu) must outlive this.
    KVHUDWindowController(const QString &layoutName, KVAddressManager *addressManager, QObject *parent = nullptr);
    ~KVHUDWindowController() override;

    QString layoutName() const { return m_layoutName; }
    KVHUDPanel *panel() const { return m_panel.get(); }

    void setPhoneCall(KVPhoneCall *call) override;
    void setMessage(const QVariantMap &message) override;
    void setShouldFadeWindow(bool fade) override;
    void showWindow() override;
    void close() override;
    bool isVisible() const override;

    // "to <number>" for incoming calls, "from <number>" for outgoing ones (localised).
    QString eigeneNummer() const;

    // Outlets (null in a message panel).
    QToolButton *callButton() const;
    QToolButton *hangupButton() const;
    QToolButton *addressButton() const;
    // The read-only view of the company-directory entry last opened from this panel, if open.
    KVDirectoryEntryDialog *directoryEntryDialog() const { return m_directoryEntryDialog; }
    QMenu *contextMenu() const { return m_contextMenu; }
    QMenu *addressMenu() const { return m_addressMenu; }
    // Running only while a fade is pending / under way.
    QTimer *fadeTimer() const { return m_fadeTimer; }
    QPropertyAnimation *fadeAnimation() const { return m_fadeAnimation; }

    // The fade delay from the client's settings, in seconds.
    static double fadeInterval();
    // The area panels are placed in: the primary screen's available area, or the override
    // (an invalid rectangle clears it; tests use it for a screen of known size).
    static QRect screenArea();
    static void setScreenAreaOverride(const QRect &area);

    static int tagOf(const QAction *action);

public Q_SLOTS:
    void onCallButton();
    void doRecall();
    void doRepeat();
    void onHangupButton();
    void doReject();
    void onAddressButton();
    void onOpenAddressBook();
    void onAddToAddressBook(QAction *entry);
    void dismissMessage();
    // Titles and visibility of the context menu's entries for the call's state.
    void menuWillOpen();
    // Enable rule of the address menu's entries.
    bool validateMenuItem(const QAction *item) const;

private:
    void loadMonitorLayout();
    void loadMessageLayout();
    void buildAddressMenu();
    void refreshAddressBooks();
    void refreshCall();
    void updateButtons();
    void place();
    void cancelFade();
    void scheduleFade();
    void fadeTimerFired();
    void animationDidEnd();
    void panelClosing();
    void panelClicked();
    void openCard(const QString &uid);

    const QString m_layoutName;
    QPointer<KVAddressManager> m_addressManager;
    std::unique_ptr<KVHUDPanel> m_panel;
    std::unique_ptr<Ui::KVMonitorWindow> m_monitorUi;
    std::unique_ptr<Ui::KVMessageWindow> m_messageUi;
    QMenu *m_contextMenu = nullptr;
    QMenu *m_addressMenu = nullptr;
    QMenu *m_addToMenu = nullptr;
    QTimer *m_fadeTimer = nullptr;
    QPointer<QPropertyAnimation> m_fadeAnimation;
    QPointer<KVPhoneCall> m_observedCall;
    // Outlives the panel (which may fade meanwhile); gone when closed or at quit.
    QPointer<KVDirectoryEntryDialog> m_directoryEntryDialog;
};
