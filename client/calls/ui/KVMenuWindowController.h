#pragma once

#include "KVMenuWindow.h"
#include "KVSuggestionList.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVariantMap>

class KVHighlightingView;
class KVMenuView;
class KVSuggestionModel;
class QLineEdit;
class QWindow;

// The quick-dial list: a frameless rounded window below the call window's field that behaves
// like a menu over the suggestion records. Rows highlight under the mouse and with the arrow
// keys (forwarded by the field's owner), a contact with several numbers opens a submenu of its
// numbers, return or a click takes the choice, and a click anywhere else in the application
// closes the list. Keyboard focus stays in the field. The size set with the corner grip is kept
// in the client settings under "KVMenuWindow".
//
// Thread: GUI thread.
class KVMenuWindowController : public QObject {
    Q_OBJECT
public:
    static const QString FrameKey; // "KVMenuWindow"
    static constexpr int VisibleRows = 3; // rows a new list shows, and its minimum height
    static constexpr int SpacingBelowField = 2; // pixels

    explicit KVMenuWindowController(QObject *parent = nullptr);
    ~KVMenuWindowController() override;

    // Shows the list below the field (not owned; the list window belongs to its window).
    void beginForTextField(QLineEdit *field);
    // Keeps a copy; a visible list closes its submenu and shows the new rows.
    void setSuggestions(const KVSuggestionList &suggestions);
    const KVSuggestionList &suggestions() const { return m_suggestions; }
    // Closes the list and its submenu and clears the highlights.
    void cancelSuggestions();
    bool isVisible() const;

    QVariantMap selectedSuggestion() const; // empty when no main row is highlighted
    QString selectedName() const; // its "leanTitle"
    QString selectedNumber() const; // the highlighted number row's number, else the main row's
    int selectedRow() const { return m_selectedRow; }
    int selectedSubmenuRow() const { return m_selectedSubmenuRow; }
    bool inSubmenu() const { return m_inSubmenu; }
    bool loadedFromSavedFrame() const { return m_loadedFromSavedFrame; }

    // Keyboard commands of the field.
    void moveUp();
    void moveDown();
    void moveRight();
    void moveLeft();
    void insertNewline();

    KVMenuWindow *menuWindow() const { return m_window; }
    KVMenuWindow *submenuWindow() const { return m_submenuWindow; }
    KVMenuView *menuView() const { return m_view; }
    KVMenuView *submenuView() const { return m_submenuView; }

Q_SIGNALS:
    // The user highlighted a main row (the call window shows its name in the field).
    void selectionChanged();
    // The user took the highlighted row (the call window puts selectedNumber() into the field).
    // The list is cancelled right after.
    void choiceTaken();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWindow(QWidget *parent);
    void layoutMenu();
    int rowHeight() const;
    void userSetSelectedRow(int row);
    void userSetSelectedSubmenuRow(int row);
    void showSelection();
    void mainRowEntered(int row);
    void beginSubmenuForRow(int row);
    void cancelSubmenu();
    void takeChoice();
    void focusWindowChanged(QWindow *window);
    bool isListWindow(const QWidget *window) const;

    QPointer<QLineEdit> m_parentTextField;
    KVSuggestionList m_suggestions;
    QPointer<KVMenuWindow> m_window;
    KVMenuView *m_view = nullptr;
    KVSuggestionModel *m_model;
    KVHighlightingView *m_delegate = nullptr;
    QPointer<KVMenuWindow> m_submenuWindow;
    KVMenuView *m_submenuView = nullptr;
    KVSuggestionModel *m_submenuModel;
    int m_selectedRow = -1;
    int m_selectedSubmenuRow = -1;
    int m_submenuForRow = -1;
    bool m_inSubmenu = false;
    bool m_loadedFromSavedFrame = false;
    QSize m_savedSize;
    bool m_watching = false;
};
