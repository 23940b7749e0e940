/*
 * Paints quick-dial rows of one kind, contacts or numbers, fixed when the delegate is made.
 * paint() fills the background, reads the row's record from the model as one map and hands it to
 * paintContact or paintNumber. Highlighting follows the view's selection, so the delegate keeps no
 * state per row.
 */
#include "KVHighlightingView.h"

#include "KVCallWindowImages.h"
#include "KVSuggestionModel.h"
#include "KVSuggestionRecord.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

using namespace KVSuggestion;

namespace {
constexpr int kPadding = 4;
constexpr int kPictureSize = 32;
constexpr int kPhoneImageSize = 16;

// Lays the HTML out anew on each call. No text width is set, so long lines are not wrapped but cut
// off at r. The colour is only the default: colours set in the HTML win.
void drawRichText(QPainter *p, const QRect &r, const QString &html, const QFont &font, const QColor &colour)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    p->save();
    p->translate(r.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, colour);
    context.clip = QRectF(0, 0, r.width(), r.height());
    p->setClipRect(context.clip);
    doc.documentLayout()->draw(p, context);
    p->restore();
}
} // namespace

KVHighlightingView::KVHighlightingView(Kind kind, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_kind(kind)
{
}

QSize KVHighlightingView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The height must not vary within a kind, because KVMenuView turns on uniform item sizes.
    return QSize(100, m_kind == Kind::Contact ? ContactRowHeight : NumberRowHeight);
}

void KVHighlightingView::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool highlighted = option.state & QStyle::State_Selected;
    // The active colour group is named outright because the list's window never becomes the active
    // one; the current group could give the inactive selection colour.
    if (highlighted)
        p->fillRect(option.rect, option.palette.color(QPalette::Active, QPalette::Highlight));
    else if (m_whiteBackground)
        p->fillRect(option.rect, option.palette.color(QPalette::Base));
    const QVariantMap record = index.data(KVSuggestionModel::RecordRole).toMap();
    if (m_kind == Kind::Contact)
        paintContact(p, option.rect, record, highlighted, option);
    else
        paintNumber(p, option.rect, record, highlighted, option);
    if (m_kind == Kind::Number && !highlighted) {
        // paintNumber leaves its own pen on the painter, so the separator sets one again. It lies
        // on the row's last pixel line, inside the row.
        p->setPen(option.palette.color(QPalette::Midlight));
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
}

void KVHighlightingView::paintContact(
    QPainter *p, const QRect &r, const QVariantMap &record, bool highlighted, const QStyleOptionViewItem &option) const
{
    const QRect picture(r.left() + kPadding, r.top() + (r.height() - kPictureSize) / 2, kPictureSize, kPictureSize);
    const QVariant image = record.value(kSuggestionImage);
    if (image.userType() == QMetaType::QImage)
        p->drawImage(picture, image.value<QImage>());
    else
        p->drawPixmap(picture, KVCallWindowImages::pixmap(image.toString(), kPictureSize));

    const bool severalNumbers = record.contains(kSuggestionNumbers);
    const int arrowWidth = severalNumbers ? 14 : 0;
    const int textLeft = picture.right() + 1 + 2 * kPadding;
    // In a row from x = 0 to 199 the picture covers 4 to 35 and the text starts at 44. It is 199 -
    // 44 - 4 = 151 pixels wide, or 137 when the arrow needs its 14.
    const QRect text(textLeft, r.top() + 3, r.right() - textLeft - kPadding - arrowWidth, r.height() - 6);
    const QColor textColour = option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text);
    const QString organisation = record.value(kSuggestionOrganisation).toString();
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.85);
    if (organisation.isEmpty()) {
        // A lone title is centred: the text area of a 40 pixel row is 34 high, so a font 16 high
        // starts at 9. Otherwise the title stays at the top and the organisation starts at 34 / 2
        // + 1 = 18.
        drawRichText(p, text.adjusted(0, (text.height() - option.fontMetrics.height()) / 2, 0, 0),
            record.value(kSuggestionTitle).toString(), option.font, textColour);
    } else {
        drawRichText(p, text, record.value(kSuggestionTitle).toString(), option.font, textColour);
        drawRichText(p, text.adjusted(0, text.height() / 2 + 1, 0, 0), organisation, small,
            highlighted ? textColour : option.palette.color(QPalette::PlaceholderText));
    }
    if (severalNumbers) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(textColour);
        const QPointF tip(r.right() - kPadding, r.center().y());
        const QPointF points[] = { tip, tip + QPointF(-6, -5), tip + QPointF(-6, 5) };
        p->drawPolygon(points, 3);
        p->restore();
    }
}

void KVHighlightingView::paintNumber(
    QPainter *p, const QRect &r, const QVariantMap &entry, bool highlighted, const QStyleOptionViewItem &option) const
{
    // The pair "phoneImage" / "phoneImageH": one shows, the other is hidden, by highlight.
    const QString imageName = entry.value(highlighted ? kSuggestionPhoneImageH : kSuggestionPhoneImage).toString();
    const QRect image(
        r.left() + kPadding, r.top() + (r.height() - kPhoneImageSize) / 2, kPhoneImageSize, kPhoneImageSize);
    p->drawPixmap(image, KVCallWindowImages::pixmap(imageName, kPhoneImageSize));
    p->setPen(option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
    p->setFont(option.font);
    // The image ends at 19 in a row starting at 0, so the number starts at 28. With the right edge
    // at 179 it is 148 wide and ends at 175, one padding short of the edge.
    const QRect text(image.right() + 1 + 2 * kPadding, r.top(), r.right() - image.right() - 3 * kPadding, r.height());
    p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
        option.fontMetrics.elidedText(entry.value(kSuggestionNumber).toString(), Qt::ElideRight, text.width()));
}
