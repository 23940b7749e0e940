#include "AddressBookPreferences.h"

#include "KVDirectorySettingsWidget.h"
#include "KVEDSAddressSource.h"
#include "KVEDSRegistry.h"
#include "Paths.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ui_AddressBookPreferences.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QUrl>

namespace {
constexpr int TitleGap = 6; // pixels above a part's heading
QString disabledKey() { return QLatin1String(KVEDSAddressSource::DisabledBooksKey); }
} // namespace

AddressBookPreferences::AddressBookPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_ui(std::make_unique<Ui::AddressBookPreferences>())
    , m_registry(KVEDSRegistry::create(this))
{
    m_ui->setupUi(this);
    //% "Callers and number suggestions come from these address books."
    m_ui->introLabel->setText(qtTrId("PrefsAddressBooksIntro"));
    //% "vCard folder"
    m_ui->folderTitle->setText(qtTrId("PrefsVCardFolder"));
    m_ui->folderField->setAccessibleName(qtTrId("PrefsVCardFolder"));
    //% "One folder per address book, one .vcf file per person."
    m_ui->folderHint->setText(qtTrId("PrefsVCardFolderHint"));
    m_ui->folderField->setText(QDir::toNativeSeparators(Paths::contactsFolder()));
    //% "&Open Folder"
    m_ui->openFolderButton->setText(qtTrId("PrefsOpenFolder"));
    connect(m_ui->openFolderButton, &QPushButton::clicked, this, [] {
        // The folder may not exist yet: the first card written makes it, but the user may want
        // to put cards there first.
        const QString folder = Paths::contactsFolder();
        if (!QDir().mkpath(folder) || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            SOASLLogger::shared()->error("Cannot open the address-book folder %@", folder);
    });
    //% "Desktop address books (GNOME Contacts, Evolution)"
    m_ui->desktopTitle->setText(qtTrId("PrefsDesktopBooks"));
    // Headings of the pane's parts (no group boxes: their wrapped texts would not get the height
    // they need when the window is made small).
    for (QLabel *title : { m_ui->folderTitle, m_ui->desktopTitle }) {
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        title->setContentsMargins(0, TitleGap, 0, 0);
    }
    connect(m_registry, &KVEDSRegistry::stateChanged, this, &AddressBookPreferences::showBooks);
    connect(m_registry, &KVEDSRegistry::booksChanged, this, &AddressBookPreferences::showBooks);
    connect(Settings::client().changes(), &SettingsChanges::valueChanged, this, [this](const QString &key) {
        if (key == disabledKey())
            showSwitchStates();
    });
    showBooks();
    m_directory = new KVDirectorySettingsWidget;
    addSection(m_directory);
}

AddressBookPreferences::~AddressBookPreferences() = default;

QString AddressBookPreferences::paneName() const
{
    //% "Address Books"
    return qtTrId("PrefsAddressBooks");
}

QIcon AddressBookPreferences::paneIcon() const
{
    return QIcon::fromTheme(QStringLiteral("x-office-address-book"), style()->standardIcon(QStyle::SP_DirHomeIcon));
}

void AddressBookPreferences::paneDidActivate()
{
    m_registry->start();
    m_directory->reload();
}

QLineEdit *AddressBookPreferences::folderField() const { return m_ui->folderField; }
QPushButton *AddressBookPreferences::openFolderButton() const { return m_ui->openFolderButton; }
QLabel *AddressBookPreferences::desktopStatus() const { return m_ui->desktopStatus; }

void AddressBookPreferences::showBooks()
{
    const QList<KVEDSRegistry::Book> books = m_registry->books();
    // The registry announces every change of a book (also its connection state): the switches
    // are made again only when the books shown differ, so that keyboard focus stays put.
    QStringList shown;
    for (const KVEDSRegistry::Book &book : books)
        shown << book.uid << book.name << QString::number(book.enabled);
    shown << QString::number(int(m_registry->state()));
    if (shown == m_shown)
        return;
    m_shown = shown;
    qDeleteAll(m_switches);
    m_switches.clear();
    switch (m_registry->state()) {
    case KVEDSRegistry::State::Connecting:
        //% "Looking for the desktop's address books…"
        m_ui->desktopStatus->setText(qtTrId("PrefsDesktopBooksConnecting"));
        break;
    case KVEDSRegistry::State::Unavailable:
        //% "Evolution Data Server is not available (%1). The desktop's address books are not read; the vCard folder
        // still is."
        m_ui->desktopStatus->setText(qtTrId("PrefsDesktopBooksUnavailable").arg(m_registry->problem()));
        break;
    case KVEDSRegistry::State::Available:
        m_ui->desktopStatus->setText(books.isEmpty()
                //% "The desktop has no address books."
                ? qtTrId("PrefsDesktopBooksNone")
                //% "Callers are looked up in the address books switched on:"
                : qtTrId("PrefsDesktopBooksChoose"));
        break;
    }
    for (const KVEDSRegistry::Book &book : books) {
        //% "%1 (switched off in the desktop's settings)"
        auto *box = new QCheckBox(book.enabled ? book.name : qtTrId("PrefsDesktopBookOffInRegistry").arg(book.name));
        box->setObjectName(QStringLiteral("book-") + book.uid);
        box->setProperty("bookUid", book.uid);
        box->setEnabled(book.enabled);
        box->setToolTip(book.backend);
        m_ui->bookLayout->addWidget(box);
        const QString uid = book.uid;
        connect(box, &QCheckBox::toggled, this, [this, uid](bool on) { bookToggled(uid, on); });
        m_switches.append(box);
    }
    showSwitchStates();
    orderTabChain();
}

void AddressBookPreferences::showSwitchStates()
{
    const QStringList disabled = Settings::client().value(disabledKey()).toStringList();
    for (QCheckBox *box : qAsConst(m_switches)) {
        const QSignalBlocker blocker(box);
        box->setChecked(!disabled.contains(box->property("bookUid").toString()));
    }
}

void AddressBookPreferences::bookToggled(const QString &uid, bool on)
{
    QStringList disabled = Settings::client().value(disabledKey()).toStringList();
    disabled.removeAll(uid);
    if (!on)
        disabled.append(uid);
    Settings::client().setValue(disabledKey(), disabled);
}

void AddressBookPreferences::addSection(QWidget *section)
{
    m_ui->sectionLayout->addWidget(section);
    // Children added to a pane already shown stay hidden until told.
    section->show();
    m_sections.append(section);
    orderTabChain();
}

void AddressBookPreferences::orderTabChain()
{
    // Widgets made after the window joined the Tab chain at its end, after the window's buttons:
    // put them back after the pane's own controls, in the order they are shown.
    QList<QWidget *> chain { m_ui->folderField, m_ui->openFolderButton };
    for (QCheckBox *box : qAsConst(m_switches))
        chain.append(box);
    for (QWidget *section : qAsConst(m_sections)) {
        QList<QWidget *> inSection;
        for (QWidget *w = section;; w = w->nextInFocusChain()) {
            if (w != section && !section->isAncestorOf(w))
                break;
            if (w->focusPolicy() & Qt::TabFocus)
                inSection.append(w);
            if (w->nextInFocusChain() == section)
                break;
        }
        chain.append(inSection);
    }
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
