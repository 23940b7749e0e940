#pragma once

#include "KVRequests.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class KVRedirectFilterModel;
class KVRedirectTableModel;
class QAbstractButton;
class QLabel;
class QMessageBox;
class QTableView;
class QWidget;
namespace Ui {
class KVRedirectWindow;
}

// The redirect window: reads the user's call-forwarding rules from the phone system through
// the session, shows those of one condition at a time (buttons tagged 100 "always",
// 101 "busy", 102 "time-out"), lets the user edit them and sends the changed rules back as an
// XML property list.
//
// The requests (the session or a test double) read and write the rules; a request made while
// logged out waits for the login there. A lost login ("CMConnectionStateChanged" to none)
// closes the window with a sheet.
//
// Unsent edits are never dropped silently: closing asks first, a save that fails keeps the
// window open with the edits and says what failed, and an unreadable answer leaves the rules
// shown as they were. Main thread only; the requests are not owned.
class KVRedirectWindowController : public QObject {
    Q_OBJECT
public:
    // Created once by the application; the window is made at once and shown on demand.
    explicit KVRedirectWindowController(KVRequests *requests, QObject *parent = nullptr);
    ~KVRedirectWindowController() override;

    // What the status menu's "Umleitungen" entry does: bring the window to the front and load
    // the rules (unless the user still has unsent edits in it).
    void showAndRefresh();

    QWidget *window() const { return m_window.get(); }
    QTableView *tableView() const;
    QAbstractButton *alwaysButton() const;
    QAbstractButton *busyButton() const;
    QAbstractButton *timeoutButton() const;
    QAbstractButton *refreshButton() const;
    QAbstractButton *cancelButton() const;
    QAbstractButton *applyButton() const;
    QAbstractButton *saveButton() const;
    QLabel *statusLabel() const;
    KVRedirectTableModel *redirectList() const { return m_redirectList; }
    KVRedirectFilterModel *arrayController() const { return m_arrayController; }
    KVRequests *requests() const { return m_requests; }
    int selectedTag() const { return m_selectedTag; }
    bool shouldClose() const { return m_shouldClose; }
    bool isDirty() const { return m_dirty; }
    // Changed rules that have not been sent successfully.
    bool hasUnsentChanges() const;
    const QStringList &timeouts() const;
    const QList<qint64> &internalTimeouts() const;

public Q_SLOTS:
    void onSelectionButton(); // the sender's "tag"
    void selectButtonWithTag(int tag);
    void onAktualisieren(); // reload (asks first when edits would be dropped)
    void onSpeichern(); // save and close
    void onUebernehemen(); // save and keep open
    void onAbbrechen(); // close without sending (asks first when edits would be dropped)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void load();
    void sendChanges();
    void loadAnswered(const QVariant &settings, bool plist, const QVariant &fault);
    void saveAnswered(const QVariant &fault);
    void loadFailed(const QString &reason);
    void reportTransmissionError();
    void setStatus(const QString &text, bool error = false);
    void updateButtons();
    void requestClose();
    void closeWindow();
    // Unsent edits, the open question and the status go; the window stays as it is.
    void dropEdits();
    // Asks whether to save, drop or keep unsent edits; `drop` runs when the user drops them.
    void askBeforeDropping(bool closeAfterSave, std::function<void()> drop);
    void connectionStateChanged();

    KVRequests *const m_requests;
    quint64 m_loadSequence = 0;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Ui::KVRedirectWindow> m_ui;
    KVRedirectTableModel *m_redirectList = nullptr;
    KVRedirectFilterModel *m_arrayController = nullptr;
    int m_selectedTag = 0;
    bool m_shouldClose = false;
    bool m_dirty = false;
    bool m_loadPending = false;
    bool m_savePending = false;
    bool m_closing = false; // lets the window's own close through
    QPointer<QMessageBox> m_question;
    QPointer<QMessageBox> m_connectionLostSheet;
};
