/*
 * Edits the autostart switch and the call window's hot key, and shows what became of that key on
 * this desktop. User actions write the settings; while the pane is key, an observation of the
 * settings brings changes back to the controls and updates the session's login item. The hot key's
 * status comes separately from the shared KVHotKeyStatus and is followed for the pane's whole
 * life.
 */
#include "GeneralPreferences.h"

#include "KVHotKeyStatus.h"
#include "KVLoginItems.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ui_GeneralPreferences.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace {
const QString AutoStartKey = QStringLiteral("AutoStart");
const QString CallHotKeyKey = QStringLiteral("CallHotKey");
} // namespace

GeneralPreferences::GeneralPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_ui(std::make_unique<Ui::GeneralPreferences>())
    , m_status(KVHotKeyStatus::shared())
{
    m_ui->setupUi(this);
    //% "&Start with the desktop session"
    m_ui->autoStartBox->setText(qtTrId("PrefsAutoStart"));
    //% "&Hot key for the call window:"
    m_ui->hotKeyLabel->setText(qtTrId("PrefsHotKey"));
    m_ui->hotKeyLabel->setBuddy(m_ui->hotKeyControl);
    //% "Clear"
    m_ui->clearHotKeyButton->setText(qtTrId("PrefsHotKeyClear"));
    //% "Click the field and press the key combination. The call window opens with it from any program."
    m_ui->hotKeyHint->setText(qtTrId("PrefsHotKeyHint"));
    // QKeySequenceEdit has no placeholder setter of its own here, so the text goes to the line
    // edit inside it, if one is found.
    if (auto *field = m_ui->hotKeyControl->findChild<QLineEdit *>())
        //% "Press the keys"
        field->setPlaceholderText(qtTrId("PrefsHotKeyPlaceholder"));

    m_ui->commandField->setText(QLatin1String(KVHotKeyStatus::ShowCallCommand));
    //% "Command for the desktop's keyboard settings"
    m_ui->commandField->setAccessibleName(qtTrId("PrefsHotKeyCommandName"));
    //% "&Copy Command"
    m_ui->copyCommandButton->setText(qtTrId("PrefsHotKeyCopy"));
    connect(m_ui->copyCommandButton, &QAbstractButton::clicked, this,
        [this] { QGuiApplication::clipboard()->setText(m_ui->commandField->text()); });
    connect(m_status, &KVHotKeyStatus::changed, this, &GeneralPreferences::hotKeyStatusChanged);
    // The signal reports only later changes, so the present state is shown once by hand.
    hotKeyStatusChanged();

    // Saves the setting only; the login item is changed by autoStartChanged when the observation
    // reports the new value.
    connect(m_ui->autoStartBox, &QAbstractButton::clicked, this,
        [](bool checked) { Settings::client().setValue(AutoStartKey, checked); });
    connect(m_ui->hotKeyControl, &QKeySequenceEdit::editingFinished, this, &GeneralPreferences::hotKeyRecorded);
    connect(m_ui->clearHotKeyButton, &QAbstractButton::clicked, this, &GeneralPreferences::clearHotKey);
    m_ui->autoStartBox->setChecked(Settings::client().value(AutoStartKey).toBool());
}

GeneralPreferences::~GeneralPreferences() = default;

QString GeneralPreferences::paneName() const
{
    //% "General"
    return qtTrId("General");
}

QIcon GeneralPreferences::paneIcon() const
{
    return QIcon::fromTheme(QStringLiteral("preferences-system"), style()->standardIcon(QStyle::SP_ComputerIcon));
}

QKeySequenceEdit *GeneralPreferences::hotKeyControl() const { return m_ui->hotKeyControl; }
QAbstractButton *GeneralPreferences::autoStartBox() const { return m_ui->autoStartBox; }
QAbstractButton *GeneralPreferences::clearHotKeyButton() const { return m_ui->clearHotKeyButton; }
QLabel *GeneralPreferences::hotKeyStatusLabel() const { return m_ui->hotKeyStatus; }
QLineEdit *GeneralPreferences::commandField() const { return m_ui->commandField; }
QAbstractButton *GeneralPreferences::copyCommandButton() const { return m_ui->copyCommandButton; }

void GeneralPreferences::becomeKeyPane()
{
    Settings &settings = Settings::client();
    // Sets the box directly and not through autoStartChanged, so merely showing the pane does not
    // touch the login item.
    m_ui->autoStartBox->setChecked(settings.value(AutoStartKey).toBool());
    callHotKeyChanged(settings.value(CallHotKeyKey));
    // The connection is kept so that resignKeyPane can end it. The two calls have to alternate: a
    // second becomeKeyPane would overwrite the handle and leave the first connection running, and
    // each change would be handled twice.
    m_observation = connect(
        settings.changes(), &SettingsChanges::valueChanged, this, [this](const QString &key, const QVariant &value) {
            if (key == AutoStartKey)
                autoStartChanged(value);
            else if (key == CallHotKeyKey)
                callHotKeyChanged(value);
        });
}

void GeneralPreferences::resignKeyPane() { disconnect(m_observation); }

void GeneralPreferences::autoStartChanged(const QVariant &value)
{
    // Needed for changes made elsewhere. setChecked does not emit clicked, so the setting is not
    // written again.
    m_ui->autoStartBox->setChecked(value.toBool());
    const QString program = QCoreApplication::applicationFilePath();
    const bool done = value.toBool() ? KVLoginItems::addToSessionLoginItems(program)
                                     : KVLoginItems::removeFromSessionLoginItems(program);
    if (!done)
        SOASLLogger::shared()->error("%s: cannot change %@", Q_FUNC_INFO, KVLoginItems::entryPath());
}

void GeneralPreferences::callHotKeyChanged(const QVariant &value)
{
    const QKeySequence sequence
        = value.isNull() ? QKeySequence() : QKeySequence::fromString(value.toString(), QKeySequence::PortableText);
    // A key recorded in this field comes back here as a settings change; the field already shows
    // it and is left alone.
    if (m_ui->hotKeyControl->keySequence() == sequence)
        return;
    m_ui->hotKeyControl->setKeySequence(sequence);
}

void GeneralPreferences::hotKeyRecorded()
{
    // A global hot key is one combination: the recorder may have taken up to four.
    const QKeySequence recorded = m_ui->hotKeyControl->keySequence();
    // With "Ctrl+K, Ctrl+L" recorded, only "Ctrl+K" is kept, and the field is corrected to match
    // what is saved.
    const QKeySequence combination = recorded.isEmpty() ? QKeySequence() : QKeySequence(recorded[0]);
    if (combination != recorded)
        m_ui->hotKeyControl->setKeySequence(combination);
    // No hot key is stored as a missing setting, not as an empty text. Otherwise the portable form
    // is saved, which does not depend on the user's language and is what callHotKeyChanged parses.
    if (combination.isEmpty())
        Settings::client().remove(CallHotKeyKey);
    else
        Settings::client().setValue(CallHotKeyKey, combination.toString(QKeySequence::PortableText));
}

void GeneralPreferences::clearHotKey()
{
    // Clearing the field in code does not emit editingFinished, so hotKeyRecorded does not run and
    // the setting has to be removed here.
    m_ui->hotKeyControl->clear();
    Settings::client().remove(CallHotKeyKey);
}

void GeneralPreferences::hotKeyStatusChanged()
{
    // The native form is for display, with the key names the user knows from the platform.
    const QString key = m_status->key().toString(QKeySequence::NativeText);
    QString text;
    switch (m_status->state()) {
    // With no key, or one that works, there is nothing to tell: the text stays empty and the label
    // is hidden below.
    case KVHotKeyStatus::State::None:
    case KVHotKeyStatus::State::Active:
        break;
    case KVHotKeyStatus::State::Taken:
        //% "%1 is already used by another program. Choose another key."
        text = qtTrId("PrefsHotKeyTaken").arg(key);
        break;
    case KVHotKeyStatus::State::Unavailable:
        //% "The keyboard has no key for %1. Choose another key."
        text = qtTrId("PrefsHotKeyUnavailable").arg(key);
        break;
    case KVHotKeyStatus::State::DesktopBinding:
        //% "This desktop does not let programs set global keys. To open the call window with a key, assign this command
        // to it in the desktop's keyboard settings:"
        text = qtTrId("PrefsHotKeyDesktopBinding");
        break;
    }
    // The command and its copy button are of use only where the user must assign the key in the
    // desktop's own settings.
    const bool binding = m_status->state() == KVHotKeyStatus::State::DesktopBinding;
    m_ui->hotKeyStatus->setText(text);
    m_ui->hotKeyStatus->setVisible(!text.isEmpty());
    m_ui->commandField->setVisible(binding);
    m_ui->copyCommandButton->setVisible(binding);
}
