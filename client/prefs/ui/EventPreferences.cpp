/*
 * Presents the event settings as a table. KVEventSettingsModel supplies the rows and columns, and
 * the pane only sets up the view, so there is no loading or saving here.
 */
#include "EventPreferences.h"

#include "KVEventSettingsModel.h"
#include "ui_EventPreferences.h"

#include <QHeaderView>
#include <QStyle>

EventPreferences::EventPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_ui(std::make_unique<Ui::EventPreferences>())
    , m_events(new KVEventSettingsModel(this))
{
    m_ui->setupUi(this);
    //% "Choose which events the client shows, and which of its messages close by themselves."
    m_ui->introLabel->setText(qtTrId("PrefsEventsIntro"));
    //% "Event settings"
    m_ui->eventTable->setAccessibleName(qtTrId("PrefsEventsTableName"));
    QTableView *table = m_ui->eventTable;
    // The view does not take ownership of the model; the pane is its parent. The model has to be
    // set before the resize modes below, because those address columns that must already exist in
    // the header.
    table->setModel(m_events);
    table->verticalHeader()->hide();
    QHeaderView *header = table->horizontalHeader();
    // The name column takes the width that the two other columns leave over.
    header->setSectionResizeMode(KVEventSettingsModel::NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(KVEventSettingsModel::ShowColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(KVEventSettingsModel::AutomaticCloseColumn, QHeaderView::ResizeToContents);
    header->setHighlightSections(false);
}

EventPreferences::~EventPreferences() = default;

QString EventPreferences::paneName() const
{
    //% "Events"
    return qtTrId("PrefsEvents");
}

QIcon EventPreferences::paneIcon() const
{
    return QIcon::fromTheme(
        QStringLiteral("preferences-desktop-notification"), style()->standardIcon(QStyle::SP_MessageBoxInformation));
}

QTableView *EventPreferences::eventTable() const { return m_ui->eventTable; }
