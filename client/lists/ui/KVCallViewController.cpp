/*
 * Sets up the call table and acts on its rows in two ways: it dials a row's number, or it builds
 * HTML pages about the other party for the preview panel. onShow() passes the selected entries to
 * createDetailFileFor(), which fills one template per phone number, puts the resulting rows into
 * the page template and writes the page beside its picture. insertString() inserts text as it is,
 * so callers must escape a value before handing it over. onDial() depends on the clicked row,
 * which activateRow() sets for the length of one call.
 */
#include "KVCallViewController.h"

#include "KVAddressManager.h"
#include "KVDurationValueTransformer.h"
#include "KVListStore.h"
#include "KVListTableModel.h"
#include "KVListTableView.h"
#include "Paths.h"
#include "SOASLLogger.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <KContacts/Addressee>

namespace {
constexpr int PictureSize = 96;
constexpr int BestJpegQuality = 100;

// Turns an id into a single file name component: "a/7" becomes "a_7", since a slash would point
// into a subfolder and a NUL character cannot be part of a path.
QString safeId(const QString &id)
{
    QString out = id;
    out.replace(QLatin1Char('/'), QLatin1Char('_'));
    out.replace(QChar(0), QLatin1Char('_'));
    return out;
}
} // namespace

KVCallViewController::KVCallViewController(KVListStore *store, KVAddressManager *addressManager, QObject *parent)
    : KVViewController(KVListKind::Call, store, addressManager, parent)
{
    setUpView("KVCallView");
    // The view does not take ownership of a column's delegate, so the table view is made its
    // parent and deletes it.
    tableView()->setItemDelegateForColumn(KVListTableModel::CallDuration, new KVDurationValueTransformer(tableView()));
    // Widths for a window of 960 pixels; a layout the user stored replaces them.
    tableView()->setColumnWidth(
        KVListTableModel::CallTime, columnWidthFor(KVListTableModel::CallTime, widestTimeTexts()));
    tableView()->setColumnWidth(KVListTableModel::CallDescription, 190);
    tableView()->setColumnWidth(
        KVListTableModel::CallNumber, columnWidthFor(KVListTableModel::CallNumber, { longNumberText() }));
    tableView()->setColumnWidth(KVListTableModel::CallLine, 110);
    // The last column fills the rest of the table but asks no more than its texts need.
    tableView()->setColumnWidth(
        KVListTableModel::CallDuration, columnWidthFor(KVListTableModel::CallDuration, { QStringLiteral("00:00:00") }));
}

KVCallViewController::~KVCallViewController() = default;

bool KVCallViewController::answers(Action action) const
{
    return action == Dial || action == Show || KVViewController::answers(action);
}

void KVCallViewController::activateRow(int row)
{
    // onDial() finds its row through the clicked row, so it is set just for this call. The -1
    // afterwards means no clicked row; without it a later dial could still go to this one.
    setClickedRow(row);
    onDial(false);
    setClickedRow(-1);
}

void KVCallViewController::onDial(bool fromButton)
{
    // A clicked row counts unless the call comes from the button; otherwise the first selected row
    // is dialled, or row 0 when nothing is selected. Row 0 need not exist in an empty list, which
    // is why hasEntryAt() must agree before the row is used.
    int row = clickedRow();
    const QList<int> selected = tableView()->selectedRows();
    if (fromButton || row < 0)
        row = selected.isEmpty() ? 0 : selected.first();
    if (!hasEntryAt(row)) {
        alert();
        return;
    }
    selectRow(row);
    placeCall(entryAt(row).phoneNumber());
}

void KVCallViewController::onShow()
{
    SOASLLogger::shared()->debug("%s", Q_FUNC_INFO);
    selectClickedRowIfUnselected();
    setQuickViewItems({});
    for (const KVListEntry &entry : selectedEntries()) {
        const QString page = createDetailFileFor(entry);
        // Without a page the entry is neither previewed nor has its unread state changed; the
        // remaining entries still get their turn.
        if (page.isEmpty())
            continue;
        addQuickViewItem(page);
        store()->setUnread(KVListKind::Call, entry.id, false);
    }
    openQuickLookPanel();
}

QString KVCallViewController::detailFolder()
{
    const QString folder = Paths::applicationSupportFolder() + QStringLiteral("/UserDetails");
    QDir().mkpath(folder);
    return folder;
}

QString KVCallViewController::templateNamed(const QString &name)
{
    Q_ASSERT_X(!name.isEmpty(), "templateNamed", "templateName must not be nil.");
    const QString path = QStringLiteral(":/listsui/%1.html").arg(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SOASLLogger::shared()->error("Loading print template named '%@' from path '%@' failed.", name, path);
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

QString KVCallViewController::insertString(const QString &string, const QString &templateText, const QString &key)
{
    if (templateText.isEmpty() || key.isEmpty())
        return templateText;
    // The key is escaped, so that characters special to regular expressions match literally.
    // Exactly one space is expected on either side of it: "<%UserName%>" stays untouched.
    const QRegularExpression placeholder(
        QStringLiteral("<% %1 %>").arg(QRegularExpression::escape(key)), QRegularExpression::CaseInsensitiveOption);
    QString out = templateText;
    // A plain replacement text: nothing in it is read as a back reference.
    QString replacement = string;
    int from = 0;
    QRegularExpressionMatch match;
    while ((match = placeholder.match(out, from)).hasMatch()) {
        out.replace(match.capturedStart(), match.capturedLength(), replacement);
        // Goes on behind the inserted text: a placeholder at 10 replaced by 4 characters continues
        // the search at 14. A string that contains its own placeholder would otherwise be replaced
        // again without end.
        from = match.capturedStart() + replacement.size();
    }
    return out;
}

QString KVCallViewController::createDetailFileFor(const KVListEntry &entry)
{
    QString page = templateNamed(QStringLiteral("KVDetailTemplate"));
    const QString rowTemplate = templateNamed(QStringLiteral("KVUserDetailTemplate"));
    if (page.isEmpty() || rowTemplate.isEmpty())
        return QString();
    QString rows;
    QImage picture;
    KContacts::Addressee person;
    // With no address book link or no address manager the person stays empty, and the page is then
    // built from the call's own description and number.
    if (!entry.addressBookURI.isEmpty() && addressManager())
        person = addressManager()->recordForUniqueId(entry.addressBookURI);
    if (!person.isEmpty()) {
        // trim removes the space left over when one of the two names is missing; when both are,
        // the card's formatted name stands in.
        QString name = (person.givenName() + QLatin1Char(' ') + person.familyName()).trimmed();
        if (name.isEmpty())
            name = person.formattedName();
        page = insertString(name.toHtmlEscaped(), page, QStringLiteral("UserName"));
        page = insertString(person.organization().toHtmlEscaped(), page, QStringLiteral("Organisation"));
        picture = person.photo().data();
        for (const KContacts::PhoneNumber &number : person.phoneNumbers()) {
            QString row = insertString(number.number().toHtmlEscaped(), rowTemplate, QStringLiteral("PhoneNumber"));
            row = insertString(number.typeLabel().toHtmlEscaped(), row, QStringLiteral("PhoneId"));
            rows += row;
        }
    } else {
        const QString description = entry.callDescription;
        // "Support, Example Ltd" gives the name "Support" and the organisation "Example Ltd";
        // without a comma the whole description is the name. Further commas stay in the
        // organisation.
        const int comma = description.indexOf(QLatin1Char(','));
        const QString name = comma >= 0 ? description.left(comma) : description;
        const QString organisation = comma >= 0 ? description.mid(comma + 1).trimmed() : QString();
        page = insertString(name.toHtmlEscaped(), page, QStringLiteral("UserName"));
        page = insertString(organisation.toHtmlEscaped(), page, QStringLiteral("Organisation"));
        QString row = insertString(entry.phoneNumber().toHtmlEscaped(), rowTemplate, QStringLiteral("PhoneNumber"));
        rows = insertString(qtTrId("Telefon").toHtmlEscaped(), row, QStringLiteral("PhoneId"));
    }
    if (picture.isNull())
        picture = QIcon(QStringLiteral(":/listsui/NSUser.svg")).pixmap(PictureSize, PictureSize).toImage();
    const QString base = safeId(entry.id);
    // The page refers to its picture by this bare name, without a folder, so both files belong in
    // the same folder.
    const QString imageName = base + QStringLiteral(".jpg");
    // The rows are finished markup and must not be escaped here; their values were escaped on the
    // way in. Escaping also turns "<" into "&lt;", so a placeholder typed into a name or number is
    // not found by this or the next insertion.
    page = insertString(rows, page, QStringLiteral("UserDetails"));
    page = insertString(imageName.toHtmlEscaped(), page, QStringLiteral("UserImage"));
    const QDir folder(detailFolder());
    if (!picture.isNull()) {
        // JPEG has no transparency, so the picture is first painted onto a white image of the same
        // size.
        QImage opaque(picture.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
        painter.end();
        opaque.save(folder.filePath(imageName), "JPEG", BestJpegQuality);
    }
    const QString pagePath = folder.filePath(base + QStringLiteral(".html"));
    QFile file(pagePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(page.toUtf8());
    return pagePath;
}
