#pragma once

#include "ZNTPreferencePane.h"

#include <memory>
#include <optional>
#include <utility>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QSpinBox;
namespace Ui {
class AccountPreferences;
}

// The account: "ServerName", "ServerPort" (0 means 5222), "SecureConnection", "UserName" and
// the password, which lives only in the keychain item of the user name (KVKeychain, under its
// process-wide lock). The fields follow changes of these settings made elsewhere in the
// program; a new user name shows that user's password. The client reads the account when it
// logs in, so a change applies at the next login, which the pane says once something changed.
//
// The pane reads and writes the keychain without waiting. A password the keychain cannot read
// shows as empty (logged); one it cannot save is said in the pane, and the edit stays pending so
// that leaving the field again retries.
class AccountPreferences : public ZNTPreferencePane {
    Q_OBJECT
public:
    explicit AccountPreferences(QWidget *parent = nullptr);
    ~AccountPreferences() override;

    QString paneName() const override;
    QIcon paneIcon() const override;
    void becomeKeyPane() override;

    // The password of the "UserName" account; empty when there is no user name or item.
    QString password() const;
    // Stores, replaces or (when empty) deletes the item of the "UserName" account. Answers
    // why that failed, in words; empty when it worked.
    QString setPassword(const QString &password);
    // Says why the last password edit was not saved; hidden otherwise.
    QLabel *passwordProblem() const { return m_passwordProblem; }
    // The secure switch's action: the port goes back to the standard one.
    void toggleSecureSwitch();

    QLineEdit *serverName() const;
    QSpinBox *serverPort() const;
    QAbstractButton *secureSwitch() const;
    QLineEdit *userName() const;
    QLineEdit *passwordField() const;
    QLabel *nextLoginNote() const;

private:
    void settingChanged(const QString &key, const QVariant &value);
    void showSettings();
    void showPassword();
    void passwordEdited();
    void storePassword(const QString &user, const QString &password);
    void accountEdited();

    std::unique_ptr<Ui::AccountPreferences> m_ui;
    QLabel *m_passwordProblem = nullptr;
    quint64 m_readSequence = 0;
    bool m_storing = false;
    std::optional<std::pair<QString, QString>> m_waitingStore; // user, password
};
