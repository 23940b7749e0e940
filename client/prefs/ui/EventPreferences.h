#pragma once

#include "ZNTPreferencePane.h"

#include <memory>

class KVEventSettingsModel;
class QTableView;
namespace Ui {
class EventPreferences;
}

// Which events show a panel or message ("ShowEvent") and which of those close by themselves
// ("AutomaticCloseEvent"), one row per entry of the "Events" setting.
class EventPreferences : public ZNTPreferencePane {
    Q_OBJECT
public:
    explicit EventPreferences(QWidget *parent = nullptr);
    ~EventPreferences() override;

    QString paneName() const override;
    QIcon paneIcon() const override;

    QTableView *eventTable() const;
    KVEventSettingsModel *events() const { return m_events; }

private:
    std::unique_ptr<Ui::EventPreferences> m_ui;
    KVEventSettingsModel *const m_events;
};
