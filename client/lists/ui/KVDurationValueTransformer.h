#pragma once

#include <QStyledItemDelegate>

// Shows a number of seconds as "hh:mm:ss" (3725 → "01:02:05"); the value comes from the
// model's value role (KVListTableModel::ValueRole), falling back to the display role.
// Anything that is not a number of seconds shows nothing.
class KVDurationValueTransformer : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text for a value; invalid when the value is no number or negative.
    static QVariant transformedValue(const QVariant &value);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
