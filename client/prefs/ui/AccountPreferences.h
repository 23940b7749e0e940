#pragma once

#include "ZNTPreferencePane.h"

#include <memory>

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
// Keychain failures are logged and show as an empty password; the user is not asked anything.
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
    // Stores, replaces or (when empty) deletes the item of the "UserName" account.
    void setPassword(const QString &password);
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
    void accountEdited();

    std::unique_ptr<Ui::AccountPreferences> m_ui;
};
