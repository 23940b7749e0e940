#pragma once

#include <QIcon>
#include <QWidget>

// One page of the preferences window. The window tells a pane when it becomes the visible one
// (becomeKeyPane), when it stops being so (resignKeyPane: another pane chosen or the window
// closed) and, once, when it is first shown (paneDidActivate). Panes edit Settings::client()
// only; what the program does with a value follows from the settings' change signal.
class ZNTPreferencePane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The localised name in the pane list; loadPrefsPaneNamed finds a pane by it.
    virtual QString paneName() const = 0;
    virtual QIcon paneIcon() const = 0;

    virtual void paneDidActivate() { }
    virtual void becomeKeyPane() { }
    virtual void resignKeyPane() { }

    bool isKeyPane() const { return m_key; }

private:
    friend class ZNTPreferencesController;
    bool m_key = false;
    bool m_activated = false;
};
