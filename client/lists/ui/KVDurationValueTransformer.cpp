/*
 * Shows a number of seconds as hours, minutes and seconds; a negative value or one that is no
 * number leaves the cell blank.
 */
#include "KVDurationValueTransformer.h"

#include "KVListTableModel.h"

namespace {
// Looks at the stored type, because a text such as "12" could be converted to a number too.
bool isNumber(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}
} // namespace

QVariant KVDurationValueTransformer::transformedValue(const QVariant &value)
{
    if (!isNumber(value))
        return QVariant();
    const qint64 s = value.toLongLong();
    if (s < 0)
        return QVariant();
    // 3725 gives 1 hour, 125 / 60 = 2 minutes and 5 seconds: "01:02:05". Hours do not wrap at a
    // day, so 90000 gives "25:00:00".
    const qint64 hours = s / 3600;
    const qint64 minutes = (s - 3600 * hours) / 60;
    const qint64 seconds = s - 3600 * hours - 60 * minutes;
    return QString::asprintf("%02lld:%02lld:%02lld", hours, minutes, seconds);
}

void KVDurationValueTransformer::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    QVariant v = index.data(KVListTableModel::ValueRole);
    if (!v.isValid())
        v = index.data(Qt::DisplayRole);
    option->text = transformedValue(v).toString();
}
