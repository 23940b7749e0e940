#pragma once

#include <QDateTime>
#include <QStyledItemDelegate>

// Shows a date relative to today: "Today 09:05", "Yesterday 17:30", the weekday name with the
// time for two to six days back, else the short date and time (also for a date in the future).
// Local time, the user's locale; the value comes from the model's value role.
class KVDateTransformer : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text for a value; invalid when the value is no date. `now` is for tests.
    static QVariant transformedValue(const QVariant &value, const QDateTime &now = QDateTime::currentDateTime());

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
