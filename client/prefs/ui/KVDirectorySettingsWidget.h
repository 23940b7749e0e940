#pragma once

#include "KVCompanyDirectory.h"

#include <QFutureWatcher>
#include <QGroupBox>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The company directory's settings as one self-contained group ("Company directory"): URI,
// base DN, bind DN, password, TLS, CA file, the attribute names, and "Test connection". Every
// field but the password is a KVDirectorySettings key of Settings::client(), saved when the
// field is left; the password lives only in the keyring (KVDirectorySettings::KeyringAccount),
// read and written without waiting, and a saved password is announced through the setting
// "CompanyDirectoryPasswordSaved" (its date), so that the program reads it anew.
//
// "Test connection" asks the directory with the values shown, on a worker thread, with a busy
// indication, and says in words what failed. Embedding: add the widget to any layout; it needs
// nothing else. Thread: main thread.
class KVDirectorySettingsWidget : public QGroupBox {
    Q_OBJECT
public:
    static const QString PasswordSavedKey;

    explicit KVDirectorySettingsWidget(QWidget *parent = nullptr);
    ~KVDirectorySettingsWidget() override;

    // The values shown (the password aside).
    KVDirectorySettings shownSettings() const;
    // Fills the fields from the settings and the password from the keyring.
    void reload();
    bool isTesting() const { return m_watcher.isRunning(); }

    QLineEdit *uriField() const { return m_uri; }
    QLineEdit *baseField() const { return m_base; }
    QLineEdit *bindField() const { return m_bind; }
    QLineEdit *passwordField() const { return m_password; }
    QComboBox *securityChoice() const { return m_security; }
    QLineEdit *caFileField() const { return m_caFile; }
    QPushButton *testButton() const { return m_test; }
    QLabel *resultLabel() const { return m_result; }

public Q_SLOTS:
    void testConnection();

Q_SIGNALS:
    void testFinished(KVDirectoryFailure failure, const QString &text);

private:
    void save();
    void savePassword();
    void chooseCaFile();
    void showResult();

    QLineEdit *m_uri;
    QLineEdit *m_base;
    QLineEdit *m_bind;
    QLineEdit *m_password;
    QComboBox *m_security;
    QLineEdit *m_caFile;
    QPushButton *m_chooseCa;
    QLineEdit *m_nameAttribute;
    QLineEdit *m_companyAttribute;
    QLineEdit *m_phoneAttributes;
    QPushButton *m_test;
    QProgressBar *m_busy;
    QLabel *m_result;
    QLabel *m_passwordProblem;
    QFutureWatcher<KVDirectoryAnswer> m_watcher;
    QString m_testedUri;
    quint64 m_readSequence = 0;
    bool m_loading = false;
};
