#pragma once

#include <QDialog>
#include <QVariantMap>

class QTableWidget;

// A company-directory entry shown read-only: one row per attribute value, the entry's name as
// the title. The directory is the company's; nothing here changes it.
class KVDirectoryEntryDialog : public QDialog {
    Q_OBJECT
public:
    // entry: attribute -> QStringList, as a directory lookup gives it.
    explicit KVDirectoryEntryDialog(const QString &name, const QVariantMap &entry, QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }

private:
    QTableWidget *m_table;
};
