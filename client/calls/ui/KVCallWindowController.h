#pragma once

#include "KVRequests.h"
#include "KVSuggestionList.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class KVAddressManager;
class KVDelayMenuButton;
class KVMenuWindowController;
class KVRecentCallsSink;
class KVSuggestionIndex;
class KVCompanyDirectory;
class KVDirectorySuggestions;
class QAction;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QWidget;
namespace Ui {
class KVCallWindow;
}

// The small dial window: a field for a number or part of a contact's name, a call button and
// the menu of the user's phones behind it (hold the button). While the user types, matching
// contacts drop down in the quick-dial list; choosing one fills in its number. Every number
// dialled here is remembered as a recent call. Links (tel:, callto:) arrive through openURL().
//
// requests: the session (or a test double): placeCall and the phone ids with their change
// signal. None of the three collaborators is owned; they must outlive this.
// Thread: GUI thread.
class KVCallWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr double PhoneMenuDelay = 0.5; // seconds the call button is held for the menu

    KVCallWindowController(KVRequests *requests, const KVAddressManager *addressManager, KVRecentCallsSink *recentCalls,
        QObject *parent = nullptr);
    ~KVCallWindowController() override;

    QWidget *window() const { return m_window.get(); }
    QLineEdit *searchField() const;
    KVDelayMenuButton *callButton() const;
    QMenu *phoneIdMenu() const { return m_phoneIdMenu.get(); }
    KVMenuWindowController *menuWindowController() const { return m_menuWindowController; }
    QVariantMap suggestedObject() const { return m_suggestedObject; }

    // Off: suggestions come from a fresh address-book scan on every keystroke (to measure the
    // index against).
    void setUseIndex(bool useIndex) { m_useIndex = useIndex; }
    // The company directory (not owned, outlives this): for three or more typed characters its
    // matches join the list below the address books' ones when they arrive.
    void setCompanyDirectory(KVCompanyDirectory *directory);

public Q_SLOTS:
    // Shows the window in front, with keyboard focus in the field (the status menu's entry).
    void showWindow();
    // Closes a visible window, shows a hidden one (the hot key).
    void toggleWindow();
    // A tel: or callto: link: fills the field with its number and shows the window, dialling at
    // once when the link asks for it. Links without a number are ignored.
    void openURL(const QString &url);
    // The call button: places a call to the field's number (blanks removed) on the default phone.
    void onDial();
    // The phone menu: the same on the phone the menu entry names.
    void onPhoneId(QAction *item);
    // The field's own action: takes the number highlighted in the list into the field.
    void onReturn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    // One entry per phone id of the manager's "phoneIDs", titled with the id.
    void rebuildPhoneIdMenu();

private:
    void placeCall(const QString &phoneId);
    void addToRecentCalls(const QString &number);
    KVSuggestionList suggestionsForText(const QString &text);
    void textEdited();
    void updateSuggestionsFromControl();
    void updateWithSelectedSuggestion();
    void directorySuggestionsArrived(const QString &typed, const QList<QVariantMap> &records);
    void showSuggestions(const KVSuggestionList &suggestions);
    void cancelList();
    bool listVisible() const;
    bool doCommand(QKeyEvent *event);

    KVRequests *const m_requests;
    const KVAddressManager *const m_addressManager;
    KVRecentCallsSink *const m_recentCalls;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Ui::KVCallWindow> m_ui;
    std::unique_ptr<QMenu> m_phoneIdMenu;
    KVSuggestionIndex *m_index;
    KVDirectorySuggestions *m_directorySuggestions = nullptr;
    // The address books' list for the text typed last, which the directory's records join.
    QString m_typed;
    KVSuggestionList m_localSuggestions;
    KVMenuWindowController *m_menuWindowController = nullptr;
    bool m_skipNextSuggestion = false;
    bool m_useIndex = true;
    QVariantMap m_suggestedObject;
    // The contact whose number was last taken from the list, remembered for the recent call.
    QString m_chosenName, m_chosenNumber;
};
