#pragma once

#include <QDateTime>
#include <QHash>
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

private:
    // Texts already made, by time, while today is the same day: a table repaints the same
    // times again and again, and every conversion to local time asks the system's zone.
    mutable QHash<qint64, QString> m_texts;
    mutable qint64 m_textsValidUntil = 0; // milliseconds since the epoch: the next local midnight
};
