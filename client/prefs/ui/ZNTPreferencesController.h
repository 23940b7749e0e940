#pragma once

#include <QList>
#include <QObject>

#include <memory>

class QListWidget;
class QStackedWidget;
class QWidget;
class ZNTPreferencePane;

// The preferences window: a list of panes (General, Account, Events, Refresh, Address Books,
// About) beside the chosen pane. The application uses one shared window (sharedPreferences);
// further controllers are separate windows over the same settings. The window is made on first
// use.
//
// Thread: main thread.
class ZNTPreferencesController : public QObject {
    Q_OBJECT
public:
    explicit ZNTPreferencesController(QObject *parent = nullptr);
    ~ZNTPreferencesController() override;

    // The application's window; made on first call, deleted when the application quits.
    static ZNTPreferencesController *sharedPreferences();

    // Makes the window (once) and shows it when asked.
    void createPreferencesWindowAndDisplay(bool display);
    // Shows the window in front, made if need be, on the pane chosen last.
    void showPreferencesWindow();
    // Chooses the pane whose localised name is `name`; false when there is none.
    bool loadPrefsPaneNamed(const QString &name, bool display);

    QWidget *window() const { return m_window.get(); }
    QList<ZNTPreferencePane *> panes() const { return m_panes; }
    ZNTPreferencePane *currentPane() const;
    template <typename Pane> Pane *pane() const
    {
        for (ZNTPreferencePane *p : m_panes) {
            if (auto *found = qobject_cast<Pane *>(p))
                return found;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectPane(int row);
    // The key pane is the chosen one while the window is visible, else none.
    void updateKeyPane();

    std::unique_ptr<QWidget> m_window;
    QListWidget *m_paneList = nullptr;
    QStackedWidget *m_stack = nullptr;
    QList<ZNTPreferencePane *> m_panes;
    ZNTPreferencePane *m_keyPane = nullptr;
};
