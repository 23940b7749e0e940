/*
 * Ties three combo boxes to three settings through one table, m_choices, so the same code fills,
 * shows and saves them all. The constructor makes the table and connects both directions: a user's
 * pick is written to Settings::client(), and a changed setting comes back through showSetting().
 * The boxes stay empty until paneDidActivate() reads their values from the resource. Each entry
 * carries its number as item data, and that number, not the text, is what is stored and looked up.
 */
#include "RefreshPreferences.h"

#include "KVListController.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTPropertyList.h"
#include "ui_RefreshPreferences.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStyle>

#include <functional>

// Copies of a Choice point to the same combo box, which belongs to the pane, so a Choice must not
// outlive it.
struct RefreshPreferences::Choice {
    QComboBox *button;
    QString key; // the setting
    QString listKey; // its choices in RefreshDefaults
    std::function<QString(qint64)> title;
};

namespace {
QString minutes(qint64 value)
{
    //% "%n Minutes"
    return qtTrId("PrefsMinutes", int(value));
}
QString entries(qint64 value)
{
    //% "%n entries"
    return qtTrId("PrefsEntries", int(value));
}
QString months(qint64 value)
{
    // KeepForEver is a marker and not a count, so it is caught before the value reaches the plural
    // form.
    if (value == KVListController::KeepForEver)
        //% "For ever"
        return qtTrId("PrefsKeepForEver");
    //% "%n months"
    return qtTrId("PrefsMonths", int(value));
}
} // namespace

RefreshPreferences::RefreshPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_ui(std::make_unique<Ui::RefreshPreferences>())
{
    m_ui->setupUi(this);
    //% "The client asks the phone system for new calls, voicemails and faxes at regular times and keeps them on this
    // computer."
    m_ui->introLabel->setText(qtTrId("PrefsRefreshIntro"));
    //% "&Refresh every:"
    m_ui->refreshIntervalLabel->setText(qtTrId("PrefsRefreshInterval"));
    m_ui->refreshIntervalLabel->setBuddy(m_ui->refreshIntervalButton);
    //% "&Fetch at a time:"
    m_ui->fetchCountLabel->setText(qtTrId("PrefsFetchCount"));
    m_ui->fetchCountLabel->setBuddy(m_ui->fetchCountButton);
    //% "&Keep entries:"
    m_ui->storePeriodLabel->setText(qtTrId("PrefsStorePeriod"));
    m_ui->storePeriodLabel->setBuddy(m_ui->storePeriodButton);

    m_choices = {
        { m_ui->refreshIntervalButton, QStringLiteral("RefreshInterval"), QStringLiteral("refreshInterval"), minutes },
        { m_ui->fetchCountButton, QStringLiteral("RequestLimit"), QStringLiteral("requestLimit"), entries },
        { m_ui->storePeriodButton, QStringLiteral("StorePeriod"), QStringLiteral("storePeriod"), months },
    };
    // The lambda holds its own copy of the choice. activated comes only from a user's pick, so a
    // value set by showSetting() is not written back.
    for (const Choice &choice : qAsConst(m_choices)) {
        connect(choice.button, qOverload<int>(&QComboBox::activated), this,
            [choice](int index) { Settings::client().setValue(choice.key, choice.button->itemData(index)); });
    }
    // The pane's own writes come back this way too; showSetting() then just selects the same entry
    // again. Having this as context ends the connection with the pane.
    connect(Settings::client().changes(), &SettingsChanges::valueChanged, this, [this](const QString &key) {
        if (const Choice *choice = choiceFor(key))
            showSetting(*choice);
    });
}

RefreshPreferences::~RefreshPreferences() = default;

QString RefreshPreferences::paneName() const
{
    //% "Refresh"
    return qtTrId("PrefsRefresh");
}

QIcon RefreshPreferences::paneIcon() const
{
    return QIcon::fromTheme(QStringLiteral("view-refresh"), style()->standardIcon(QStyle::SP_BrowserReload));
}

QComboBox *RefreshPreferences::refreshIntervalButton() const { return m_ui->refreshIntervalButton; }
QComboBox *RefreshPreferences::fetchCountButton() const { return m_ui->fetchCountButton; }
QComboBox *RefreshPreferences::storePeriodButton() const { return m_ui->storePeriodButton; }

void RefreshPreferences::paneDidActivate()
{
    QString error;
    const QVariantMap defaults = ZNTPropertyList::fromFile(QLatin1String(RefreshDefaultsResource), &error).toMap();
    // With an empty map the first two boxes stay empty, while the store period still gets "For
    // ever" and the stored value.
    if (defaults.isEmpty())
        SOASLLogger::shared()->error("%s: no refresh choices: %@", Q_FUNC_INFO, error);
    for (const Choice &choice : qAsConst(m_choices)) {
        // Clearing and adding entries moves the current index, and nobody should hear of these
        // steps. showSetting() blocks again inside; a QSignalBlocker restores the state it found,
        // so nesting works.
        const QSignalBlocker blocker(choice.button);
        choice.button->clear();
        for (const QVariant &value : defaults.value(choice.listKey).toList()) {
            const qint64 number = value.toLongLong();
            choice.button->addItem(choice.title(number), number);
        }
        // This entry comes from the code and not from the resource list, and stands after the
        // listed values.
        if (choice.button == m_ui->storePeriodButton)
            choice.button->addItem(months(KVListController::KeepForEver), KVListController::KeepForEver);
        showSetting(choice);
    }
}

// Gives null for settings that this pane doesn't show, as the change signal carries other keys
// too. The pointer leads into m_choices and holds because the list is not changed after the
// constructor.
const RefreshPreferences::Choice *RefreshPreferences::choiceFor(const QString &key) const
{
    for (const Choice &choice : m_choices) {
        if (choice.key == key)
            return &choice;
    }
    return nullptr;
}

void RefreshPreferences::showSetting(const Choice &choice)
{
    if (choice.button->count() == 0)
        return; // not filled before the pane is first shown
    const QSignalBlocker blocker(choice.button);
    const qint64 value = Settings::client().value(choice.key).toLongLong();
    int index = choice.button->findData(value);
    // With 5, 10 and 30 in the box and 7 stored, findData() gives -1, "7 Minutes" is appended as
    // the fourth entry, and index 4 - 1 = 3 is selected. The added entry then stays in the box.
    if (index < 0) {
        choice.button->addItem(choice.title(value), value);
        index = choice.button->count() - 1;
    }
    choice.button->setCurrentIndex(index);
}
