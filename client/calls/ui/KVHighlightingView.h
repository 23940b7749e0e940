#pragma once

#include <QStyledItemDelegate>

// Draws the rows of the quick-dial list: a highlighted row is filled with the selection colour
// and its texts turn white, its phone image switches to the highlighted one ("phoneImageH").
// Main rows show the picture, the title (rich text, the typed part in bold), the organisation
// and a mark when the contact has several numbers; number rows show the label image and the
// number.
class KVHighlightingView : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Kind { Contact, Number };
    static constexpr int ContactRowHeight = 40;
    static constexpr int NumberRowHeight = 22;

    KVHighlightingView(Kind kind, QObject *parent);

    void setWhiteBackground(bool white) { m_whiteBackground = white; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintContact(QPainter *p, const QRect &r, const QVariantMap &record, bool highlighted,
        const QStyleOptionViewItem &option) const;
    void paintNumber(QPainter *p, const QRect &r, const QVariantMap &entry, bool highlighted,
        const QStyleOptionViewItem &option) const;

    const Kind m_kind;
    bool m_whiteBackground = true;
};
