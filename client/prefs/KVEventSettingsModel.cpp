/*
 * Presents the stored event array as table rows and lets its check boxes be toggled. The
 * constructor takes a first copy of the array; after that only reload replaces m_events, when the
 * settings signal a change of the key. An edit takes the same route: setData changes a copy,
 * stores it and leaves m_events alone until the signal returns with the new array. Because rows
 * are array indexes, isEntry checks an index against the current array before data, setData or
 * flags use it.
 */
#include "KVEventSettingsModel.h"

#include "DescriptionTransformer.h"
#include "Settings.h"

namespace {
const QString EventsKey = QStringLiteral("Events");
const QString EventNameKey = QStringLiteral("EventName");
} // namespace

KVEventSettingsModel::KVEventSettingsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_events = Settings::client().value(EventsKey).toList();
    connect(Settings::client().changes(), &SettingsChanges::valueChanged, this,
        [this](const QString &key, const QVariant &value) {
            if (key == EventsKey)
                reload(value);
        });
}

// The name column has no key and gets an empty string, so callers must deal with that column
// first.
QString KVEventSettingsModel::settingKey(int column)
{
    switch (column) {
    case ShowColumn:
        return QStringLiteral("ShowEvent");
    case AutomaticCloseColumn:
        return QStringLiteral("AutomaticCloseEvent");
    default:
        return QString();
    }
}

bool KVEventSettingsModel::isEntry(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && index.row() < m_events.size() && index.column() < ColumnCount;
}

void KVEventSettingsModel::reload(const QVariant &events)
{
    const QVariantList list = events.toList();
    // A different row count needs a full reset; with an equal count dataChanged is enough, and
    // views keep their selection when a box is toggled.
    if (list.size() != m_events.size()) {
        beginResetModel();
        m_events = list;
        endResetModel();
        return;
    }
    m_events = list;
    // An empty array has no last row: index(-1, 2) would be invalid, so nothing is signalled.
    if (!m_events.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_events.size() - 1, ColumnCount - 1));
}

int KVEventSettingsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_events.size(); }

int KVEventSettingsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant KVEventSettingsModel::data(const QModelIndex &index, int role) const
{
    if (!isEntry(index))
        return QVariant();
    const QVariantMap entry = m_events.at(index.row()).toMap();
    if (index.column() == NameColumn) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            // Some event texts are messages naming the account: name the one set now.
            const QString text = DescriptionTransformer::transformedValue(entry.value(EventNameKey));
            // QString::arg warns when the text has no place marker, so plain texts leave here.
            if (!text.contains(QLatin1String("%1")))
                return text;
            const QString user = Settings::client().value(QStringLiteral("UserName")).toString();
            return text.arg(user.isEmpty() ? QStringLiteral("…") : user);
        }
        if (role == EventNameRole)
            return entry.value(EventNameKey).toString();
        return QVariant();
    }
    // An entry without the key, or one that is no dictionary, reads as unchecked.
    if (role == Qt::CheckStateRole)
        return entry.value(settingKey(index.column())).toBool() ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool KVEventSettingsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // For an entry that is no dictionary toMap() gives an empty map, and storing that with one
    // flag would overwrite the entry, so it is refused.
    if (!isEntry(index) || index.column() == NameColumn || role != Qt::CheckStateRole
        || m_events.at(index.row()).userType() != QMetaType::QVariantMap)
        return false;
    QVariantList events = m_events;
    QVariantMap entry = events.at(index.row()).toMap();
    // Qt::Checked is 2; 0 and the partial state 1 both store false.
    entry.insert(settingKey(index.column()), value.toInt() == Qt::Checked);
    events[index.row()] = entry;
    // The settings' change signal brings the new array back here.
    Settings::client().setValue(EventsKey, events);
    return true;
}

Qt::ItemFlags KVEventSettingsModel::flags(const QModelIndex &index) const
{
    if (!isEntry(index))
        return Qt::NoItemFlags;
    if (m_events.at(index.row()).userType() != QMetaType::QVariantMap)
        return Qt::NoItemFlags;
    if (index.column() == NameColumn)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

QVariant KVEventSettingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        //% "Event"
        return qtTrId("PrefsEventColumnName");
    case ShowColumn:
        //% "Show"
        return qtTrId("PrefsEventColumnShow");
    case AutomaticCloseColumn:
        //% "Close automatically"
        return qtTrId("PrefsEventColumnClose");
    default:
        return QVariant();
    }
}
