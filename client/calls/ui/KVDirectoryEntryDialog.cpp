/*
 * Lays a directory entry out as a two-column table of attribute and value and puts a Close button
 * below it. The constructor does all the work: it sets the table up, walks the map once to fill
 * it, then sizes the first column to its contents.
 */
#include "KVDirectoryEntryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

KVDirectoryEntryDialog::KVDirectoryEntryDialog(const QString &name, const QVariantMap &entry, QWidget *parent)
    : QDialog(parent)
    , m_table(new QTableWidget(this))
{
    //% "%1 – company directory"
    setWindowTitle(qtTrId("DirectoryEntryTitle").arg(name));
    // Closing deletes the dialog, so whoever creates it must not keep a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_table->setColumnCount(2);
    //% "Attribute"
    //% "Value"
    m_table->setHorizontalHeaderLabels({ qtTrId("DirectoryEntryAttribute"), qtTrId("DirectoryEntryValue") });
    //% "Directory entry"
    m_table->setAccessibleName(qtTrId("DirectoryEntryTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Tab leaves the table for the Close button instead of stepping through every cell.
    m_table->setTabKeyNavigation(false);
    // The map iterates in key order, so the rows are sorted by attribute. An attribute with two
    // values gives two rows with the same key; one with an empty list gives none.
    for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
        for (const QString &value : it.value().toStringList()) {
            // Binary values (photos, certificates) are not shown as text.
            if (value.contains(QChar::ReplacementCharacter) || value.contains(QChar(0)))
                continue;
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            m_table->setItem(row, 0, new QTableWidgetItem(it.key()));
            m_table->setItem(row, 1, new QTableWidgetItem(value));
        }
    }
    m_table->resizeColumnToContents(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    //% "Close"
    buttons->button(QDialogButtonBox::Close)->setText(qtTrId("DirectoryEntryClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    resize(480, 360);
}
