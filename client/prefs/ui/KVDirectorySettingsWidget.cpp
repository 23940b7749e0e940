/*
 * Builds the form for a directory connection and keeps it in step with two stores,
 * Settings::client() for the ordinary values and the keyring for the password. The constructor
 * makes and wires the controls, then calls reload() to fill them. Leaving a field leads to save()
 * or savePassword(). The keyring answers through callbacks, so m_readSequence and the password
 * field's modified flag decide whether a late answer may still touch the field. A connection test
 * takes copies of the shown values to a worker thread, and m_watcher brings the answer back to
 * showResult().
 */
#include "KVDirectorySettingsWidget.h"

#include "KVKeychain.h"
#include "SOASLLogger.h"
#include "Settings.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

const QString KVDirectorySettingsWidget::PasswordSavedKey = QStringLiteral("CompanyDirectoryPasswordSaved");

namespace {
// The edit has no parent yet; the layouts hand it to the group box, which then deletes it. The
// visible label is a separate widget, so the accessible name is set on the edit itself.
QLineEdit *field(const QString &accessibleName, const QString &placeholder = QString())
{
    auto *edit = new QLineEdit;
    edit->setAccessibleName(accessibleName);
    edit->setPlaceholderText(placeholder);
    return edit;
}
} // namespace

KVDirectorySettingsWidget::KVDirectorySettingsWidget(QWidget *parent)
    : QGroupBox(parent)
{
    // A queued connection to testFinished has to copy its argument through the meta-type system,
    // which works only for registered types.
    qRegisterMetaType<KVDirectoryFailure>();
    //% "Company directory"
    setTitle(qtTrId("DirectoryGroupTitle"));
    setAccessibleName(title());
    //% "Server address"
    m_uri = field(qtTrId("DirectoryUri"), QStringLiteral("ldaps://ldap.example.com"));
    //% "Base DN"
    m_base = field(qtTrId("DirectoryBase"), QStringLiteral("ou=people,dc=example,dc=com"));
    //% "Bind DN (empty: anonymous)"
    m_bind = field(qtTrId("DirectoryBind"), QStringLiteral("cn=reader,dc=example,dc=com"));
    //% "Password"
    m_password = field(qtTrId("DirectoryPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_security = new QComboBox;
    //% "Security"
    m_security->setAccessibleName(qtTrId("DirectorySecurity"));
    //% "StartTLS (ldaps:// always uses TLS)"
    m_security->addItem(qtTrId("DirectoryStartTls"), int(KVDirectorySettings::Security::StartTls));
    //% "None (only for ldap:// on a trusted network)"
    m_security->addItem(qtTrId("DirectoryNoTls"), int(KVDirectorySettings::Security::None));
    //% "CA certificate file"
    m_caFile = field(qtTrId("DirectoryCaFile"), QStringLiteral("/etc/ssl/certs/company-ca.pem"));
    //% "Choose…"
    m_chooseCa = new QPushButton(qtTrId("DirectoryChooseCa"));
    //% "Choose the CA certificate file"
    m_chooseCa->setAccessibleName(qtTrId("DirectoryChooseCaName"));
    //% "Name attribute"
    m_nameAttribute = field(qtTrId("DirectoryNameAttribute"));
    //% "Company attribute"
    m_companyAttribute = field(qtTrId("DirectoryCompanyAttribute"));
    //% "Phone attributes (comma-separated)"
    m_phoneAttributes = field(qtTrId("DirectoryPhoneAttributes"));
    //% "&Test connection"
    m_test = new QPushButton(qtTrId("DirectoryTest"));
    //% "Test connection"
    m_test->setAccessibleName(qtTrId("DirectoryTestName"));
    m_busy = new QProgressBar;
    // A range from 0 to 0 makes the bar show plain activity instead of a percentage, as a test
    // reports no progress.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(80);
    //% "Testing the connection"
    m_busy->setAccessibleName(qtTrId("DirectoryTesting"));
    m_busy->hide();
    m_result = new QLabel;
    m_result->setWordWrap(true);
    // Lets the user select and copy the message, with the keyboard as well.
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    //% "Test result"
    m_result->setAccessibleName(qtTrId("DirectoryTestResult"));
    m_passwordProblem = new QLabel;
    m_passwordProblem->setWordWrap(true);
    m_passwordProblem->hide();

    auto *form = new QFormLayout;
    // The & in a label's text makes a shortcut that sends the focus to the buddy. It is set by
    // hand because the CA row holds a nested layout, for which QFormLayout can't pick a field
    // itself.
    auto label = [](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };
    //% "&Server:"
    form->addRow(label(qtTrId("DirectoryUriLabel"), m_uri), m_uri);
    //% "&Base DN:"
    form->addRow(label(qtTrId("DirectoryBaseLabel"), m_base), m_base);
    //% "B&ind DN:"
    form->addRow(label(qtTrId("DirectoryBindLabel"), m_bind), m_bind);
    //% "&Password:"
    form->addRow(label(qtTrId("DirectoryPasswordLabel"), m_password), m_password);
    //% "Se&curity:"
    form->addRow(label(qtTrId("DirectorySecurityLabel"), m_security), m_security);
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(m_caFile, 1);
    caRow->addWidget(m_chooseCa);
    //% "C&A file:"
    form->addRow(label(qtTrId("DirectoryCaFileLabel"), m_caFile), caRow);
    //% "&Name attribute:"
    form->addRow(label(qtTrId("DirectoryNameAttributeLabel"), m_nameAttribute), m_nameAttribute);
    //% "C&ompany attribute:"
    form->addRow(label(qtTrId("DirectoryCompanyAttributeLabel"), m_companyAttribute), m_companyAttribute);
    //% "P&hone attributes:"
    form->addRow(label(qtTrId("DirectoryPhoneAttributesLabel"), m_phoneAttributes), m_phoneAttributes);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_test);
    testRow->addWidget(m_busy);
    testRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_passwordProblem);
    layout->addLayout(testRow);
    layout->addWidget(m_result);

    // setTabOrder() needs both widgets in one window, so this comes after the layouts have given
    // them their parent. Each neighbouring pair is linked in turn, which makes the array the Tab
    // order.
    QWidget *order[] = { m_uri, m_base, m_bind, m_password, m_security, m_caFile, m_chooseCa, m_nameAttribute,
        m_companyAttribute, m_phoneAttributes, m_test };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // editingFinished comes on Return or when the focus leaves, not on each key, and setText() in
    // reload() doesn't cause it.
    for (QLineEdit *edit : { m_uri, m_base, m_bind, m_caFile, m_nameAttribute, m_companyAttribute, m_phoneAttributes })
        connect(edit, &QLineEdit::editingFinished, this, &KVDirectorySettingsWidget::save);
    // activated comes from a user's choice only, so setCurrentIndex() in reload() doesn't save
    // anything.
    connect(m_security, QOverload<int>::of(&QComboBox::activated), this, &KVDirectorySettingsWidget::save);
    connect(m_password, &QLineEdit::editingFinished, this, &KVDirectorySettingsWidget::savePassword);
    connect(m_chooseCa, &QPushButton::clicked, this, &KVDirectorySettingsWidget::chooseCaFile);
    connect(m_test, &QPushButton::clicked, this, &KVDirectorySettingsWidget::testConnection);
    // The watcher lives in the main thread and delivers finished there, so showResult() may touch
    // the widgets.
    connect(&m_watcher, &QFutureWatcher<KVDirectoryAnswer>::finished, this, &KVDirectorySettingsWidget::showResult);
    reload();
}

KVDirectorySettingsWidget::~KVDirectorySettingsWidget()
{
    // The test is bound in time; its answer has nowhere to go once the widget is gone.
    m_watcher.waitForFinished();
}

KVDirectorySettings KVDirectorySettingsWidget::shownSettings() const
{
    KVDirectorySettings s;
    s.uri = m_uri->text().trimmed();
    s.baseDn = m_base->text().trimmed();
    s.bindDn = m_bind->text().trimmed();
    // The enum travels as the int in the item's data, so the order of the entries has no meaning.
    s.security = KVDirectorySettings::Security(m_security->currentData().toInt());
    s.caFile = m_caFile->text().trimmed();
    // A blank attribute name leaves the value that a new KVDirectorySettings starts with, so
    // emptying the field goes back to the default.
    if (!m_nameAttribute->text().trimmed().isEmpty())
        s.nameAttribute = m_nameAttribute->text().trimmed();
    if (!m_companyAttribute->text().trimmed().isEmpty())
        s.companyAttribute = m_companyAttribute->text().trimmed();
    QStringList phones;
    // SkipEmptyParts drops empty pieces and the trimmed test drops pieces of blanks: "tel, ,
    // mobile," gives "tel" and "mobile". If nothing is left, the default list stays.
    for (const QString &name : m_phoneAttributes->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            phones.append(name.trimmed());
    if (!phones.isEmpty())
        s.phoneAttributes = phones;
    return s;
}

void KVDirectorySettingsWidget::reload()
{
    // While this is set, save() returns at once, so a half-filled form can't be written over the
    // settings.
    m_loading = true;
    const KVDirectorySettings s = KVDirectorySettings::load(Settings::client());
    m_uri->setText(s.uri);
    m_base->setText(s.baseDn);
    m_bind->setText(s.bindDn);
    m_security->setCurrentIndex(m_security->findData(int(s.security)));
    m_caFile->setText(s.caFile);
    m_nameAttribute->setText(s.nameAttribute);
    m_companyAttribute->setText(s.companyAttribute);
    // shownSettings() splits at the comma and trims, so the blank added here doesn't end up in the
    // names.
    m_phoneAttributes->setText(s.phoneAttributes.join(QStringLiteral(", ")));
    // Long values show their beginning.
    for (QLineEdit *edit : { m_uri, m_base, m_bind, m_caFile, m_nameAttribute, m_companyAttribute, m_phoneAttributes })
        edit->setCursorPosition(0);
    m_loading = false;
    m_password->clear();
    m_password->setModified(false);
    // Numbers this read so that an older answer can be told apart. If two reloads take 1 and 2,
    // the answer to 1 finds the counter at 2 and is dropped.
    const quint64 read = ++m_readSequence;
    KVKeychain::readPasswordAsync(KVDirectorySettings::KeyringAccount, this, [this, read](const KVKeychain::Result &r) {
        // The modified flag covers typing that hasn't been saved yet; the number covers an edit
        // already passed to savePassword(), which clears the flag.
        if (read != m_readSequence || m_password->isModified())
            return;
        // Only Status::Error is logged, but every status other than Ok leaves the field empty.
        if (r.status == KVKeychain::Status::Error)
            SOASLLogger::shared()->error("Company directory: the keyring gave no password: %@", r.errorText);
        m_password->setText(r.status == KVKeychain::Status::Ok ? r.password : QString());
        m_password->setModified(false);
    });
}

void KVDirectorySettingsWidget::save()
{
    if (m_loading)
        return;
    // editingFinished also comes when a field is left untouched, so the whole form is compared
    // with the stored values and written only if they differ.
    const KVDirectorySettings shown = shownSettings();
    if (shown != KVDirectorySettings::load(Settings::client()))
        shown.save(Settings::client());
}

void KVDirectorySettingsWidget::savePassword()
{
    // Typing sets the flag and setText() clears it, so a password that came from the keyring isn't
    // written back to it.
    if (!m_password->isModified())
        return;
    ++m_readSequence; // a read still under way must not overwrite the edit
    // Cleared before the store begins: an edit made while it is under way sets the flag again and
    // gets a store of its own.
    m_password->setModified(false);
    // This copy also lets the callback check whether the field still holds what was sent.
    const QString password = m_password->text();
    KVKeychain::storePasswordAsync(
        KVDirectorySettings::KeyringAccount, password, this, [this, password](const KVKeychain::Result &done) {
            if (done.status != KVKeychain::Status::Ok) {
                //% "The password could not be saved in the keyring: %1"
                m_passwordProblem->setText(
                    qtTrId("DirectoryPasswordNotSaved")
                        .arg(done.errorText.isEmpty() ? QString::number(done.code) : done.errorText));
                m_passwordProblem->show();
                // A different text is a newer edit or a reloaded value, and this failure says
                // nothing about either.
                if (m_password->text() == password)
                    m_password->setModified(true); // leaving the field again retries
                return;
            }
            m_passwordProblem->hide();
            // The current time gives the setting a new value after a successful store, without
            // putting the password in the settings.
            Settings::client().setValue(PasswordSavedKey, QDateTime::currentDateTimeUtc());
        });
}

void KVDirectorySettingsWidget::chooseCaFile()
{
    //% "CA certificate"
    const QString file = QFileDialog::getOpenFileName(
        this, qtTrId("DirectoryCaDialog"), m_caFile->text(), QStringLiteral("PEM (*.pem *.crt *.cer);;* (*)"));
    // An empty name means the dialog was cancelled; the old path stays.
    if (file.isEmpty())
        return;
    m_caFile->setText(file);
    // setText() doesn't emit editingFinished, so the new path has to be saved here.
    save();
}

void KVDirectorySettingsWidget::testConnection()
{
    // The button is disabled during a test, but this is a public slot and can be called in other
    // ways. A second run would replace the future being watched.
    if (m_watcher.isRunning())
        return;
    const KVDirectorySettings settings = shownSettings();
    const QString password = m_password->text();
    // The address can be edited while the test runs; showResult() must name the one that was
    // tested.
    m_testedUri = settings.uri;
    m_test->setEnabled(false);
    m_busy->show();
    //% "Testing the connection to %1…"
    m_result->setText(qtTrId("DirectoryTestingUri").arg(settings.uri));
    // The lambda holds copies, so the worker thread reads no widget and later edits don't affect
    // the test.
    m_watcher.setFuture(
        QtConcurrent::run([settings, password] { return KVCompanyDirectory::testConnection(settings, password); }));
}

void KVDirectorySettingsWidget::showResult()
{
    const KVDirectoryAnswer answer = m_watcher.result();
    m_busy->hide();
    // A disabled button can't take the focus, so this must come before setFocus() below.
    m_test->setEnabled(true);
    const QString text = KVCompanyDirectory::describe(answer.failure, m_testedUri);
    m_result->setText(text);
    if (!answer.ok())
        SOASLLogger::shared()->notice("Company directory test of %@: %@", m_testedUri, answer.detail);
    // Keyboard users find the answer where the focus was.
    if (!m_test->hasFocus() && m_result->isVisible())
        m_test->setFocus();
    // Emitted last, so a receiver finds the button enabled and the result already shown.
    Q_EMIT testFinished(answer.failure, text);
}
