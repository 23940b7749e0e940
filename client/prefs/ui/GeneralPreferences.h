#pragma once

#include "ZNTPreferencePane.h"

#include <QMetaObject>

#include <memory>

class QKeySequenceEdit;
class QAbstractButton;
class QLabel;
class QLineEdit;
class KVHotKeyStatus;
namespace Ui {
class GeneralPreferences;
}

// Starting with the session ("AutoStart", kept in step with the autostart entry while the pane
// is shown) and the call window's hot key ("CallHotKey", the key sequence's portable text; no
// value means none). The recorder follows "CallHotKey" while the pane is shown, so a key set in
// another window appears here; the application registers the key from the setting. Below it the
// pane tells what became of the key (KVHotKeyStatus::shared()): taken by another program, no
// such key, or, where no program can take a global key, the command to bind in the desktop's
// keyboard settings, with a button that copies it.
class GeneralPreferences : public ZNTPreferencePane {
    Q_OBJECT
public:
    explicit GeneralPreferences(QWidget *parent = nullptr);
    ~GeneralPreferences() override;

    QString paneName() const override;
    QIcon paneIcon() const override;
    void becomeKeyPane() override;
    void resignKeyPane() override;

    QKeySequenceEdit *hotKeyControl() const;
    QAbstractButton *autoStartBox() const;
    QAbstractButton *clearHotKeyButton() const;
    QLabel *hotKeyStatusLabel() const;
    QLineEdit *commandField() const;
    QAbstractButton *copyCommandButton() const;

private:
    void autoStartChanged(const QVariant &value);
    void callHotKeyChanged(const QVariant &value);
    void hotKeyRecorded();
    void clearHotKey();
    void hotKeyStatusChanged();

    std::unique_ptr<Ui::GeneralPreferences> m_ui;
    KVHotKeyStatus *const m_status;
    QMetaObject::Connection m_observation;
};
