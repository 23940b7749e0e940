#include "CompanyDirectoryPreferences.h"

#include "KVDirectorySettingsWidget.h"

#include <QVBoxLayout>

CompanyDirectoryPreferences::CompanyDirectoryPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_directory(new KVDirectorySettingsWidget)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_directory);
    layout->addStretch(1);
}

QString CompanyDirectoryPreferences::paneName() const
{
    //% "Company Directory"
    return qtTrId("PrefsCompanyDirectory");
}

QIcon CompanyDirectoryPreferences::paneIcon() const
{
    return QIcon::fromTheme(QStringLiteral("x-office-address-book"));
}

void CompanyDirectoryPreferences::becomeKeyPane() { m_directory->reload(); }
