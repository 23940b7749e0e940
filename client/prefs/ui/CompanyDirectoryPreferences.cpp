/*
 * Shows the directory's settings widget as a pane of its own, with a stretch below it that keeps
 * it at the top.
 */
#include "CompanyDirectoryPreferences.h"

#include "KVDirectorySettingsWidget.h"

#include <QStyle>
#include <QVBoxLayout>

CompanyDirectoryPreferences::CompanyDirectoryPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_directory(new KVDirectorySettingsWidget)
{
    auto *layout = new QVBoxLayout(this);
    // The widget was created without a parent; adding it to the layout makes it a child of the
    // pane, which then deletes it.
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
    return QIcon::fromTheme(
        QStringLiteral("x-office-address-book"), style()->standardIcon(QStyle::SP_FileDialogContentsView));
}

void CompanyDirectoryPreferences::becomeKeyPane() { m_directory->reload(); }
