#pragma once

#include "ZNTPreferencePane.h"

#include <QList>
#include <QStringList>

#include <memory>

class KVDirectorySettingsWidget;
class KVEDSRegistry;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace Ui {
class AddressBookPreferences;
}

// The address books the client reads: the vCard folder (shown, opened in the file manager) and
// each address book of the desktop's Evolution Data Server with a switch ("DisabledAddressBooks":
// the ESource UIDs switched off; none by default). Without a reachable registry the pane says
// so in words. Further sections (the company directory) join below through addSection().
class AddressBookPreferences : public ZNTPreferencePane {
    Q_OBJECT
public:
    explicit AddressBookPreferences(QWidget *parent = nullptr);
    ~AddressBookPreferences() override;

    QString paneName() const override;
    QIcon paneIcon() const override;
    void paneDidActivate() override;

    // Adds a section (e.g. a group box of its own settings) at the bottom of the pane; the pane
    // owns it from now on. Its controls follow the pane's in the Tab chain.
    void addSection(QWidget *section);

    QLineEdit *folderField() const;
    QPushButton *openFolderButton() const;
    QLabel *desktopStatus() const;
    // One switch per address book of the desktop, in the registry's order (by name).
    QList<QCheckBox *> bookSwitches() const { return m_switches; }
    // The registry this pane asks (started on first show).
    KVEDSRegistry *registry() const { return m_registry; }
    // The company directory's settings, the pane's last section.
    KVDirectorySettingsWidget *directorySettings() const { return m_directory; }

private:
    void showBooks();
    void showSwitchStates();
    void bookToggled(const QString &uid, bool on);
    void orderTabChain();

    std::unique_ptr<Ui::AddressBookPreferences> m_ui;
    KVEDSRegistry *const m_registry;
    QList<QCheckBox *> m_switches;
    QStringList m_shown; // what the switches show (books and the registry's state)
    QList<QWidget *> m_sections;
    KVDirectorySettingsWidget *m_directory = nullptr;
};
