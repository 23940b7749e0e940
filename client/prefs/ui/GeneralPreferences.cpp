#include "GeneralPreferences.h"

#include "KVLoginItems.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ui_GeneralPreferences.h"

#include <QCoreApplication>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QStyle>

namespace {
const QString AutoStartKey = QStringLiteral("AutoStart");
const QString CallHotKeyKey = QStringLiteral("CallHotKey");
} // namespace

GeneralPreferences::GeneralPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_ui(std::make_unique<Ui::GeneralPreferences>())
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
    if (auto *field = m_ui->hotKeyControl->findChild<QLineEdit *>())
        //% "Press the keys"
        field->setPlaceholderText(qtTrId("PrefsHotKeyPlaceholder"));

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

void GeneralPreferences::becomeKeyPane()
{
    Settings &settings = Settings::client();
    m_ui->autoStartBox->setChecked(settings.value(AutoStartKey).toBool());
    callHotKeyChanged(settings.value(CallHotKeyKey));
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
    if (m_ui->hotKeyControl->keySequence() == sequence)
        return;
    m_ui->hotKeyControl->setKeySequence(sequence);
}

void GeneralPreferences::hotKeyRecorded()
{
    // A global hot key is one combination: the recorder may have taken up to four.
    const QKeySequence recorded = m_ui->hotKeyControl->keySequence();
    const QKeySequence combination = recorded.isEmpty() ? QKeySequence() : QKeySequence(recorded[0]);
    if (combination != recorded)
        m_ui->hotKeyControl->setKeySequence(combination);
    if (combination.isEmpty())
        Settings::client().remove(CallHotKeyKey);
    else
        Settings::client().setValue(CallHotKeyKey, combination.toString(QKeySequence::PortableText));
}

void GeneralPreferences::clearHotKey()
{
    m_ui->hotKeyControl->clear();
    Settings::client().remove(CallHotKeyKey);
}
