#pragma once

#include "ZNTPreferencePane.h"

#include <memory>

class QComboBox;
namespace Ui {
class RefreshPreferences;
}

// How the lists are kept: "RefreshInterval" (minutes between refreshes), "RequestLimit"
// (entries per request) and "StorePeriod" (months kept; KVListController::KeepForEver keeps
// everything). The choices come from the resource RefreshDefaults.plist ("refreshInterval",
// "requestLimit", "storePeriod"); a stored value that is not among them is shown as it is.
class RefreshPreferences : public ZNTPreferencePane {
    Q_OBJECT
public:
    static constexpr const char *RefreshDefaultsResource = ":/preferences/RefreshDefaults.plist";

    explicit RefreshPreferences(QWidget *parent = nullptr);
    ~RefreshPreferences() override;

    QString paneName() const override;
    QIcon paneIcon() const override;
    void paneDidActivate() override;

    QComboBox *refreshIntervalButton() const;
    QComboBox *fetchCountButton() const;
    QComboBox *storePeriodButton() const;

private:
    struct Choice;
    const Choice *choiceFor(const QString &key) const;
    void showSetting(const Choice &choice);

    std::unique_ptr<Ui::RefreshPreferences> m_ui;
    QList<Choice> m_choices;
};
