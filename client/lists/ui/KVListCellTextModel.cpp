/*
 * Answers a cell's accessible text by asking the view's own delegate what it would draw, so spoken
 * and drawn text cannot drift apart. Column 0 shows an image and is put into words by stateText
 * instead.
 */
#include "KVListCellTextModel.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

namespace {
// The text a styled delegate draws for a cell. initStyleOption is protected; a pointer to the
// member taken inside a subclass calls it on any delegate, with the delegate's own override.
struct DelegateText : QStyledItemDelegate {
    static QString of(const QStyledItemDelegate *delegate, const QModelIndex &index)
    {
        QStyleOptionViewItem option;
        (delegate->*(&DelegateText::initStyleOption))(&option, index);
        return option.text;
    }
};
} // namespace

QString KVListCellTextModel::stateText(const QString &image)
{
    QString base = image;
    // "missedIncomingCall.png" and "missedIncomingCall" therefore find the same entry.
    base.remove(QLatin1String(".png"));
    static const QHash<QString, const char *> ids {
        { QStringLiteral("incomingCall"), "ListStateIncoming" },
        { QStringLiteral("missedIncomingCall"), "ListStateMissedIncoming" },
        { QStringLiteral("outgoingCall"), "ListStateOutgoing" },
        { QStringLiteral("missedOutgoingCall"), "ListStateMissedOutgoing" },
        { QStringLiteral("icon_voicemailliste"), "ListStateVoicemail" },
        { QStringLiteral("icon_faxliste"), "ListStateFax" },
    };
    // An image not in the table yields a null pointer, hence the check before translating.
    const char *id = ids.value(base);
    return id ? qtTrId(id) : QString();
}

QVariant KVListCellTextModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::AccessibleTextRole || !index.isValid())
        return KVListTableModel::data(index, role);
    if (index.column() == 0)
        return stateText(KVListTableModel::data(index, StateImageRole).toString());
    const auto *delegate
        = m_view ? qobject_cast<const QStyledItemDelegate *>(m_view->itemDelegateForColumn(index.column())) : nullptr;
    // Reached when the column has no delegate of its own, or one that is not a styled delegate.
    if (!delegate && m_view)
        delegate = qobject_cast<const QStyledItemDelegate *>(m_view->itemDelegate());
    if (delegate)
        return DelegateText::of(delegate, index);
    // Without a view or a styled delegate there is no drawn text to ask for.
    return KVListTableModel::data(index, Qt::DisplayRole).toString();
}
