/*
 * Turns a time into a text relative to the current day and keeps finished texts for repainting.
 * initStyleOption() takes the model's value role, or the display role when that is missing, and
 * looks a date-time up by its milliseconds before it asks transformedValue(). Since the texts
 * contain words such as "Today", they are all discarded together at local midnight.
 */
#include "KVDateTransformer.h"

#include "KVListTableModel.h"

#include <QLocale>

namespace {
constexpr int WeekdayLabelDays = 6; // days back that are named by their weekday
constexpr int MaximumCachedTexts = 10000;
} // namespace

QVariant KVDateTransformer::transformedValue(const QVariant &value, const QDateTime &now)
{
    if (value.userType() != QMetaType::QDateTime && value.userType() != QMetaType::QDate)
        return QVariant();
    const QDateTime d = value.toDateTime().toLocalTime();
    if (!d.isValid())
        return QVariant();
    const QLocale locale;
    const QDate day = d.date();
    const QDate today = now.toLocalTime().date();
    QString label;
    // Compares calendar days, not elapsed hours: 23:50 seen at 00:10 is already yesterday. Seven
    // days back would carry the same weekday name as today, so the loop ends at six.
    for (int i = 0; i <= WeekdayLabelDays && label.isEmpty(); ++i) {
        if (day != today.addDays(-i))
            continue;
        if (i == 0)
            label = qtTrId("Today");
        else if (i == 1)
            label = qtTrId("Yesterday");
        else
            label = locale.dayName(day.dayOfWeek(), QLocale::LongFormat);
    }
    if (!label.isEmpty())
        return QStringLiteral("%1 %2").arg(label, locale.toString(d.time(), QLocale::ShortFormat));
    return locale.toString(d, QLocale::ShortFormat);
}

void KVDateTransformer::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    QVariant v = index.data(KVListTableModel::ValueRole);
    if (!v.isValid())
        v = index.data(Qt::DisplayRole);
    if (v.userType() != QMetaType::QDateTime) {
        option->text = transformedValue(v).toString();
        return;
    }
    const qint64 key = v.toDateTime().toMSecsSinceEpoch();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The size limit keeps a long scroll through many different times from growing the cache
    // without bound.
    if (now >= m_textsValidUntil || m_texts.size() > MaximumCachedTexts) {
        m_texts.clear();
        const QDateTime localNow = QDateTime::fromMSecsSinceEpoch(now);
        m_textsValidUntil = QDateTime(localNow.date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    }
    auto it = m_texts.find(key);
    if (it == m_texts.end())
        it = m_texts.insert(key, transformedValue(v).toString());
    option->text = *it;
}
