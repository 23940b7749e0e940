/*
 * Presents forwarding rules as table rows and turns cell edits into calls on the rule objects.
 * readRedirectSettings screens a service answer into the list that setRedirectSettings takes, and
 * that method builds one KVRedirection per entry. From then on the rules hold the state: data
 * reads from them, setData writes to them, and their change signals come back through ruleChanged
 * as dataChanged for the row. After editing, changedSettings collects the dictionaries to send,
 * while revertEdits takes the rules back to their last filling.
 */
#include "KVRedirectTableModel.h"

#include "KVRedirection.h"
#include "RYPVocabulary.h"

#include <QIcon>

// Q_INIT_RESOURCE declares an external function, so it must be used outside any namespace; that is
// why this helper stands apart from the ones below.
static void initForwardingResources() { Q_INIT_RESOURCE(forwarding); }

namespace {
const QStringList &identifiers()
{
    // Kept in the order of the Column enum, since a column number is used directly as a position
    // here. Column 2 gives "timeout"; a column outside the list gives an empty string.
    static const QStringList ids
        = { QStringLiteral("isEnabled"), QStringLiteral("calledNumber"), QStringLiteral("timeout"),
              QStringLiteral("to"), QStringLiteral("redirectDestination"), QStringLiteral("voiceboxName") };
    return ids;
}

bool isNumberOrBoolean(const QVariant &value)
{
    // Tests the stored type, not whether a conversion is possible: QVariant::toBool would also
    // take text, so a string such as "true" is turned away here.
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QString timeoutText(const QVariant &timeout) { return timeout.isValid() ? timeout.toString() : QString(); }
} // namespace

QString KVRedirectTableModel::columnIdentifier(int column) { return identifiers().value(column); }

int KVRedirectTableModel::columnForIdentifier(const QString &identifier) { return identifiers().indexOf(identifier); }

const QStringList &KVRedirectTableModel::timeouts()
{
    // Must keep the length and order of internalTimeouts, because setData looks up the position of
    // a text here and takes the number at that position there: "45" is at position 6, which holds
    // 45.
    static const QStringList texts = { QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
        QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("60"),
        QStringLiteral("90"), QStringLiteral("120") };
    return texts;
}

const QList<qint64> &KVRedirectTableModel::internalTimeouts()
{
    static const QList<qint64> values = { 5, 10, 15, 20, 25, 30, 45, 60, 90, 120 };
    return values;
}

KVRedirectTableModel::KVRedirectTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    initForwardingResources();
}

KVRedirectTableModel::~KVRedirectTableModel() { clearRules(); }

// The rules are created without a QObject parent, so the model has to delete them itself.
void KVRedirectTableModel::clearRules()
{
    qDeleteAll(m_rules);
    m_rules.clear();
}

void KVRedirectTableModel::setRedirectSettings(const QVariantList &settings)
{
    // The old rules are deleted inside the reset, so views are told to drop their indexes before a
    // rule disappears.
    beginResetModel();
    clearRules();
    for (const QVariant &setting : settings) {
        auto *rule = new KVRedirection(setting.toMap());
        m_rules.append(rule);
        auto changed = [this, rule] { ruleChanged(rule); };
        // Connected after construction, so the signals a rule sends while it first fills itself do
        // not arrive here. A later reset does reach ruleChanged, several times for the same row.
        // The captured pointer stays valid for as long as the lambda can run, because a connection
        // ends with its sender.
        connect(rule, &KVRedirection::isEnabledChanged, this, changed);
        connect(rule, &KVRedirection::phoneDestinationChanged, this, changed);
        connect(rule, &KVRedirection::mailboxDestinationChanged, this, changed);
        connect(rule, &KVRedirection::timeoutChanged, this, changed);
        connect(rule, &KVRedirection::filled, this, changed);
    }
    endResetModel();
}

// settings and error must be valid pointers; skipped may be null. *settings is written on success
// alone, so a failed read leaves the caller's list as it was. An empty array is a success with no
// rules.
bool KVRedirectTableModel::readRedirectSettings(
    const QVariant &answer, QVariantList *settings, QString *error, QStringList *skipped)
{
    if (answer.userType() != QMetaType::QVariantList) {
        *error = QStringLiteral("not an array of redirect settings");
        return false;
    }
    const QVariantList list = answer.toList();
    QVariantList readable;
    QStringList reasons;
    for (int i = 0; i < list.size(); ++i) {
        const QVariant &setting = list.at(i);
        if (setting.userType() != QMetaType::QVariantMap) {
            reasons << QStringLiteral("redirect setting %1 is not a dictionary").arg(i);
            continue;
        }
        const QVariantMap map = setting.toMap();
        QString missing;
        // Both values must be non-empty text; a number stored as an integer fails too. The first
        // key that fails is the one reported, so with both absent the type key is named.
        for (const QString &key : { KVRedirectSettingTypeKey, KVRedirectSettingCalledNumberKey }) {
            if (missing.isEmpty()
                && (map.value(key).userType() != QMetaType::QString || map.value(key).toString().isEmpty()))
                missing = key;
        }
        if (!missing.isEmpty()) {
            reasons << QStringLiteral("redirect setting %1 has no \"%2\"").arg(i).arg(missing);
            continue;
        }
        readable << setting;
    }
    // Handed out before the final verdict, so the reasons also reach a caller whose read fails.
    if (skipped)
        *skipped = reasons;
    // Nothing readable in a non-empty answer: it says nothing about the rules.
    if (readable.isEmpty() && !list.isEmpty()) {
        *error = reasons.join(QStringLiteral("; "));
        return false;
    }
    *settings = readable;
    return true;
}

void KVRedirectTableModel::revertEdits()
{
    for (KVRedirection *rule : qAsConst(m_rules)) {
        // Unchanged rules are passed over, since reset sends all the fill signals even when
        // nothing differs.
        if (rule->isChanged())
            rule->reset();
    }
}

// Null for a row outside the list, including the -1 of an invalid index; data, setData and flags
// rely on that.
KVRedirection *KVRedirectTableModel::ruleAt(int row) const { return m_rules.value(row); }

// Collecting does not clear isChanged, so a second call gives the same rules again until they are
// reset or replaced.
QVariantList KVRedirectTableModel::changedSettings() const
{
    QVariantList settings;
    for (const KVRedirection *rule : m_rules) {
        if (rule->isChanged())
            settings.append(rule->dictionaryRepresentation());
    }
    return settings;
}

bool KVRedirectTableModel::hasChangedRules() const
{
    for (const KVRedirection *rule : m_rules) {
        if (rule->isChanged())
            return true;
    }
    return false;
}

void KVRedirectTableModel::ruleChanged(KVRedirection *rule)
{
    // The whole row: the other destination's radio button and the cells' enabled state follow.
    const int row = m_rules.indexOf(rule);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int KVRedirectTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rules.size(); }

int KVRedirectTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant KVRedirectTableModel::data(const QModelIndex &index, int role) const
{
    const KVRedirection *rule = ruleAt(index.row());
    if (!rule || index.column() < 0 || index.column() >= ColumnCount)
        return {};
    if (role == TypeRole)
        return rule->type();
    switch (index.column()) {
    case IsEnabledColumn:
        if (role == Qt::CheckStateRole)
            return rule->isEnabled() ? Qt::Checked : Qt::Unchecked;
        break;
    case CalledNumberColumn:
        if (role == Qt::DisplayRole)
            return rule->calledNumber();
        break;
    case TimeoutColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return timeoutText(rule->timeout());
        // A time-out that is missing or not offered has position -1, which is raised to 0 while
        // the rule keeps its own value: 45 gives 6, 50 gives 0.
        if (role == TimeoutIndexRole)
            return qMax(0, timeouts().indexOf(timeoutText(rule->timeout())));
        break;
    case ToColumn:
        if (role == Qt::DecorationRole)
            return QIcon(QStringLiteral(":/forwarding/%1.png").arg(rule->toImage()));
        if (role == ImageNameRole)
            return rule->toImage();
        if (role == Qt::TextAlignmentRole)
            return Qt::AlignCenter;
        break;
    case RedirectDestinationColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return rule->phoneDestinationText();
        if (role == RecordRole)
            return rule->phoneDestination();
        break;
    case VoiceboxNameColumn:
        if (role == Qt::DisplayRole)
            return rule->mailboxDestinationText();
        if (role == MailboxNamesRole)
            return rule->mailboxNames();
        if (role == RecordRole) {
            // The pop-up shows the box titled with the chosen name.
            QVariantMap record = rule->mailboxDestination();
            const int shown = rule->mailboxNames().indexOf(rule->mailboxDestinationText());
            // The shown name wins when it disagrees with the kept index. With boxes "Home" and
            // "Work", text "Home" and index 1, the name at 1 is "Work", so the record gets 0. When
            // the name at the index does match, the index stays, even if an earlier box has the
            // same name.
            if (shown >= 0 && rule->mailboxNames().value(rule->mailboxIndex()) != rule->mailboxDestinationText())
                record.insert(KVRedirection::MailboxIndexKey, shown);
            return record;
        }
        break;
    default:
        break;
    }
    return {};
}

// dataChanged is not emitted here: it follows from the rule's own signals, so an edit that leaves
// the rule as it was notifies no view. A result of true means the value had a usable form, not
// that the rule changed.
bool KVRedirectTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    KVRedirection *rule = ruleAt(index.row());
    if (!rule)
        return false;
    const int column = index.column();
    const bool checkEdit = column == IsEnabledColumn && (role == Qt::CheckStateRole || role == Qt::EditRole);
    const bool valueEdit = column != IsEnabledColumn && (role == Qt::EditRole || role == RecordRole);
    if (!checkEdit && !valueEdit)
        return false;
    Q_EMIT edited();
    // Checked here as well because setData can be called directly, without a view that respects
    // the flag.
    if (!(flags(index) & Qt::ItemIsEnabled))
        return false;
    switch (column) {
    case IsEnabledColumn:
        if (!isNumberOrBoolean(value))
            return false;
        // A non-zero number switches the rule on, so Qt::Checked (2) works as well as true.
        rule->setIsEnabled(value.toBool());
        return true;
    case TimeoutColumn: {
        // Only text from the offered list is taken: "45" is found at 6 and stored as the number
        // 45, while "50" or a value of a number type gives -1 and is refused.
        const int position = value.userType() == QMetaType::QString ? timeouts().indexOf(value.toString()) : -1;
        if (position < 0)
            return false;
        rule->setTimeout(internalTimeouts().at(position));
        return true;
    }
    case RedirectDestinationColumn:
        if (value.userType() == QMetaType::QVariantMap) {
            rule->setPhoneDestination(value.toMap());
        } else if (value.userType() == QMetaType::QString) {
            // Plain text: the number changes, the choice of destination does not.
            rule->setPhoneDestination({ { KVRedirection::TextKey, value.toString() },
                { KVRedirection::SelectedKey, rule->phoneDestinationEnabled() } });
        } else {
            return false;
        }
        return true;
    case VoiceboxNameColumn:
        if (value.userType() != QMetaType::QVariantMap)
            return false;
        rule->setMailboxDestination(value.toMap());
        return true;
    default:
        return false;
    }
}

Qt::ItemFlags KVRedirectTableModel::flags(const QModelIndex &index) const
{
    const KVRedirection *rule = ruleAt(index.row());
    if (!rule)
        return Qt::NoItemFlags;
    // Stays enabled for a rule that is off, otherwise the user could not switch it back on.
    if (index.column() == IsEnabledColumn)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (rule->isEnabled()) {
        flags |= Qt::ItemIsEnabled;
        // The voicemail cell can be edited only when there are boxes to choose from.
        if (index.column() == TimeoutColumn || index.column() == RedirectDestinationColumn
            || (index.column() == VoiceboxNameColumn && rule->hasMailboxes()))
            flags |= Qt::ItemIsEditable;
    }
    return flags;
}

// The //% lines are the source texts that lupdate collects for the ids given to qtTrId, so each
// has to stay with its call.
QVariant KVRedirectTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case IsEnabledColumn:
        //% "Active"
        return qtTrId("RedirectColumnActive");
    case CalledNumberColumn:
        //% "Your number"
        return qtTrId("RedirectColumnNumber");
    case TimeoutColumn:
        //% "Time-out"
        return qtTrId("RedirectColumnTimeout");
    case ToColumn:
        return QString();
    case RedirectDestinationColumn:
        //% "Forward to number"
        return qtTrId("RedirectColumnPhoneNumber");
    case VoiceboxNameColumn:
        //% "Forward to voicemail"
        return qtTrId("RedirectColumnVoicebox");
    default:
        return {};
    }
}
