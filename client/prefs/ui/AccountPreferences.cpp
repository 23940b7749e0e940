/*
 * Binds the account fields to the client settings and the password field to the keychain. An
 * edited field writes its setting, and the settings' change signal comes back through
 * settingChanged, which refills the fields, so edits made here and elsewhere take the same path.
 * The password goes its own way: showPassword reads it and passwordEdited hands it to
 * storePassword, both asynchronously, with m_readSequence sorting out late answers and m_storing
 * keeping writes in line. password and setPassword are the direct counterparts, which hold the
 * keychain lock and return their result at once.
 */
#include "AccountPreferences.h"

#include "ConnectionManager.h"
#include "KVKeychain.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ui_AccountPreferences.h"

#include <QLabel>
#include <QLayout>
#include <QRecursiveMutex>
#include <QSignalBlocker>
#include <QStyle>

#include <utility>

namespace {
const QString ServerNameKey = QStringLiteral("ServerName");
const QString ServerPortKey = QStringLiteral("ServerPort");
const QString SecureConnectionKey = QStringLiteral("SecureConnection");
const QString UserNameKey = QStringLiteral("UserName");

// Reads the saved setting and not the field, so a name still being typed does not yet select
// another keychain item.
QString accountName() { return Settings::client().value(UserNameKey).toString(); }
} // namespace

AccountPreferences::AccountPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_ui(std::make_unique<Ui::AccountPreferences>())
{
    m_ui->setupUi(this);
    //% "&Server:"
    m_ui->serverNameLabel->setText(qtTrId("PrefsServerName"));
    m_ui->serverNameLabel->setBuddy(m_ui->serverName);
    //% "P&ort:"
    m_ui->serverPortLabel->setText(qtTrId("PrefsServerPort"));
    m_ui->serverPortLabel->setBuddy(m_ui->serverPort);
    //% "Standard (%1)"
    m_ui->serverPort->setSpecialValueText(qtTrId("PrefsServerPortStandard").arg(ConnectionManager::DefaultServerPort));
    //% "S&ecure connection (encrypted)"
    m_ui->secureSwitch->setText(qtTrId("PrefsSecureConnection"));
    //% "&User name:"
    m_ui->userNameLabel->setText(qtTrId("PrefsUserName"));
    m_ui->userNameLabel->setBuddy(m_ui->userName);
    //% "&Password:"
    m_ui->passwordLabel->setText(qtTrId("PrefsPassword"));
    m_ui->passwordLabel->setBuddy(m_ui->passwordField);
    //% "The changed account is used from the next login on."
    m_ui->nextLoginNote->setText(qtTrId("PrefsAccountNextLogin"));
    m_ui->nextLoginNote->hide();
    // Built in code and parented to the pane, which deletes it. It is placed in the layout that
    // holds the next-login note, if there is one.
    m_passwordProblem = new QLabel(this);
    m_passwordProblem->setObjectName(QStringLiteral("passwordProblem"));
    m_passwordProblem->setWordWrap(true);
    m_passwordProblem->hide();
    if (QLayout *layout = m_ui->nextLoginNote->parentWidget()->layout())
        layout->addWidget(m_passwordProblem);

    // editingFinished comes on Return or when focus leaves, so half-typed names are not saved.
    connect(m_ui->serverName, &QLineEdit::editingFinished, this,
        [this] { Settings::client().setValue(ServerNameKey, m_ui->serverName->text().trimmed()); });
    connect(m_ui->serverPort, qOverload<int>(&QSpinBox::valueChanged), this,
        [](int port) { Settings::client().setValue(ServerPortKey, port); });
    // clicked comes from the user's action and not from setChecked, so showSettings can set the
    // switch without resetting the port through toggleSecureSwitch.
    connect(m_ui->secureSwitch, &QAbstractButton::clicked, this, [this](bool checked) {
        Settings::client().setValue(SecureConnectionKey, checked);
        toggleSecureSwitch();
    });
    connect(m_ui->userName, &QLineEdit::editingFinished, this,
        [this] { Settings::client().setValue(UserNameKey, m_ui->userName->text().trimmed()); });
    connect(m_ui->passwordField, &QLineEdit::editingFinished, this, &AccountPreferences::passwordEdited);
    connect(Settings::client().changes(), &SettingsChanges::valueChanged, this, &AccountPreferences::settingChanged);
    // Fills in the settings but leaves the password alone; the keychain is first read in
    // becomeKeyPane.
    showSettings();
}

// Defined here, where Ui::AccountPreferences is a complete type, as deleting through the
// unique_ptr requires.
AccountPreferences::~AccountPreferences() = default;

QString AccountPreferences::paneName() const
{
    //% "Account"
    return qtTrId("Account");
}

QIcon AccountPreferences::paneIcon() const
{
    return QIcon::fromTheme(QStringLiteral("preferences-desktop-user"), style()->standardIcon(QStyle::SP_DirHomeIcon));
}

QLineEdit *AccountPreferences::serverName() const { return m_ui->serverName; }
QSpinBox *AccountPreferences::serverPort() const { return m_ui->serverPort; }
QAbstractButton *AccountPreferences::secureSwitch() const { return m_ui->secureSwitch; }
QLineEdit *AccountPreferences::userName() const { return m_ui->userName; }
QLineEdit *AccountPreferences::passwordField() const { return m_ui->passwordField; }
QLabel *AccountPreferences::nextLoginNote() const { return m_ui->nextLoginNote; }

void AccountPreferences::becomeKeyPane()
{
    showSettings();
    showPassword();
}

void AccountPreferences::showSettings()
{
    const Settings &settings = Settings::client();
    // setValue emits valueChanged, which the constructor connected to writing the setting. Without
    // the blocker, showing a port would save it again, including one the spin box had clamped to
    // its range.
    const QSignalBlocker blockPort(m_ui->serverPort);
    // Text the user is in the middle of typing is kept when some other setting changes; setText
    // would replace it and move the cursor. The user name below follows the same rule.
    if (!m_ui->serverName->hasFocus() || !m_ui->serverName->isModified())
        m_ui->serverName->setText(settings.value(ServerNameKey).toString());
    m_ui->serverPort->setValue(settings.value(ServerPortKey).toInt());
    m_ui->secureSwitch->setChecked(settings.value(SecureConnectionKey).toBool());
    if (!m_ui->userName->hasFocus() || !m_ui->userName->isModified())
        m_ui->userName->setText(settings.value(UserNameKey).toString());
    // Without a user name there is no item to hold a password.
    //% "Enter the user name first"
    m_ui->passwordField->setPlaceholderText(accountName().isEmpty() ? qtTrId("PrefsPasswordNeedsUser") : QString());
}

void AccountPreferences::settingChanged(const QString &key, const QVariant &value)
{
    Q_UNUSED(value);
    if (key != ServerNameKey && key != ServerPortKey && key != SecureConnectionKey && key != UserNameKey)
        return;
    showSettings();
    m_ui->nextLoginNote->show();
    // The keychain is asked only while the pane is shown; becoming visible asks again.
    if (key == UserNameKey && isKeyPane())
        showPassword();
}

void AccountPreferences::showPassword()
{
    // Cleared at once, so that another user's password never shows under this user's name; the
    // keyring's answer fills it in unless the user typed meanwhile.
    m_ui->passwordField->clear();
    m_ui->passwordField->setModified(false);
    const QString user = accountName();
    // Counted up even when there is no user name, so that an answer still on its way is dropped.
    // If read 1 is under way for one user and the name changes while the pane is shown, read 2
    // starts and answer 1 no longer matches.
    const quint64 read = ++m_readSequence;
    if (user.isEmpty())
        return;
    KVKeychain::readPasswordAsync(user, this, [this, user, read](const KVKeychain::Result &found) {
        // Each test catches a different case: a newer read or a finished edit has moved the number
        // on; the user name changed while the pane was not shown, which starts no new read; or the
        // user has begun typing and editingFinished has not come yet.
        if (read != m_readSequence || user != accountName() || m_ui->passwordField->isModified())
            return;
        if (found.status == KVKeychain::Status::Error)
            SOASLLogger::shared()->error("%s: Error on keychain operation %ld", Q_FUNC_INFO, found.code);
        m_ui->passwordField->setText(found.status == KVKeychain::Status::Ok ? found.password : QString());
        m_ui->passwordField->setModified(false);
    });
}

void AccountPreferences::passwordEdited()
{
    // Return and the later loss of focus both emit editingFinished. The modified flag, cleared
    // below before storing, lets the first one through and stops the second from writing the same
    // password again.
    if (!m_ui->passwordField->isModified())
        return;
    const QString user = accountName();
    if (user.isEmpty())
        return;
    ++m_readSequence; // a read still under way must not overwrite the edit
    m_ui->passwordField->setModified(false);
    storePassword(user, m_ui->passwordField->text());
}

void AccountPreferences::storePassword(const QString &user, const QString &password)
{
    // One keyring write at a time, in the order typed; only the newest waiting one counts.
    if (m_storing) {
        // Replaces whatever was waiting. If "b" and then "c" are entered while "a" is being
        // written, the keyring gets "a" and then "c".
        m_waitingStore = { user, password };
        return;
    }
    m_storing = true;
    KVKeychain::storePasswordAsync(user, password, this, [this, user, password](const KVKeychain::Result &done) {
        // Must be reset before the waiting entry is passed on below, or storePassword would only
        // queue it again and no write would follow.
        m_storing = false;
        QString problem;
        if (done.status != KVKeychain::Status::Ok) {
            SOASLLogger::shared()->error("%s: err %d", Q_FUNC_INFO, done.code);
            //% "The password could not be saved in the keyring: %1"
            problem = qtTrId("PrefsPasswordNotSaved")
                          .arg(done.errorText.isEmpty() ? QString::number(done.code) : done.errorText);
        }
        // A successful write leaves the text empty, which also clears and hides the message of an
        // earlier failure.
        m_passwordProblem->setText(problem);
        m_passwordProblem->setVisible(!problem.isEmpty());
        // Not saved: the edit stays pending, so the next Return or leaving the field tries again.
        if (!problem.isEmpty() && user == accountName() && m_ui->passwordField->text() == password)
            m_ui->passwordField->setModified(true);
        if (problem.isEmpty())
            m_ui->nextLoginNote->show();
        if (m_waitingStore) {
            // The slot is emptied before the call, so the same entry is not written a second time
            // when that write finishes.
            const auto next = *std::exchange(m_waitingStore, std::nullopt);
            storePassword(next.first, next.second);
        }
    });
}

void AccountPreferences::toggleSecureSwitch()
{
    // Changes the setting and not the spin box; the box follows through settingChanged. A port the
    // user had entered is replaced each time the switch is clicked.
    Settings::client().setValue(ServerPortKey, ConnectionManager::DefaultServerPort);
}

QString AccountPreferences::password() const
{
    const QString user = accountName();
    if (user.isEmpty())
        return QString();
    // Held until the function returns, so the read cannot fall between another lock holder's
    // lookup and change. The caller waits for the lock and for the keychain.
    QMutexLocker locker(&KVKeychain::lock());
    const KVKeychain::Result found = KVKeychain::readPassword(user);
    switch (found.status) {
    case KVKeychain::Status::Ok:
        return found.password;
    case KVKeychain::Status::NotFound:
        // A missing item is an ordinary state and is logged as a notice; a failed read is logged
        // as an error. The caller gets an empty string for both.
        SOASLLogger::shared()->notice("%s: No password for %@", Q_FUNC_INFO, user);
        return QString();
    case KVKeychain::Status::Error:
        break;
    }
    SOASLLogger::shared()->error("%s: Error on keychain operation %ld", Q_FUNC_INFO, found.code);
    return QString();
}

QString AccountPreferences::setPassword(const QString &password)
{
    const QString user = accountName();
    if (user.isEmpty())
        return QString();
    // Looking up and changing the item is one step for every other keychain user.
    QMutexLocker locker(&KVKeychain::lock());
    const KVKeychain::Result found = KVKeychain::readPassword(user);
    KVKeychain::Result done;
    switch (found.status) {
    case KVKeychain::Status::Error:
        // When the lookup fails, nothing is written or deleted, and its error becomes the reason
        // returned below.
        done = found;
        break;
    case KVKeychain::Status::NotFound:
        // There is no item and none is wanted, so this counts as success.
        if (password.isEmpty())
            return QString();
        done = KVKeychain::writePassword(user, password);
        break;
    case KVKeychain::Status::Ok:
        done = password.isEmpty() ? KVKeychain::deletePassword(user) : KVKeychain::writePassword(user, password);
        break;
    }
    if (done.status == KVKeychain::Status::Ok)
        return QString();
    SOASLLogger::shared()->error("%s: err %d", Q_FUNC_INFO, done.code);
    return qtTrId("PrefsPasswordNotSaved").arg(done.errorText.isEmpty() ? QString::number(done.code) : done.errorText);
}
