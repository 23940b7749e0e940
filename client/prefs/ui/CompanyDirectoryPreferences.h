#pragma once

#include "ZNTPreferencePane.h"

class KVDirectorySettingsWidget;

// The "Company Directory" pane: the directory's settings group alone, until it joins the
// address books' pane.
class CompanyDirectoryPreferences : public ZNTPreferencePane {
    Q_OBJECT
public:
    explicit CompanyDirectoryPreferences(QWidget *parent = nullptr);

    QString paneName() const override;
    QIcon paneIcon() const override;
    void becomeKeyPane() override;

    KVDirectorySettingsWidget *directoryWidget() const { return m_directory; }

private:
    KVDirectorySettingsWidget *m_directory;
};
