#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariantList>

class KVRedirection;

// The redirect window's rules as a table: one row per KVRedirection (owned), the columns the
// window shows, identified by the system's column identifiers. Destination cells read and
// write the rule's destination records (RecordRole); the time-out cell offers the fixed list
// of time-outs. Cells other than "isEnabled" are enabled exactly when the rule is on.
//
// Main thread only. Nothing here talks to the phone system.
class KVRedirectTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        IsEnabledColumn,
        CalledNumberColumn,
        TimeoutColumn, // third, where the window shows it for time-out rules
        ToColumn,
        RedirectDestinationColumn,
        VoiceboxNameColumn,
        ColumnCount
    };
    enum Role {
        RecordRole = Qt::UserRole + 1, // the destination record of a destination cell (QVariantMap)
        MailboxNamesRole, // "voiceboxName": the names of the rule's boxes (QStringList)
        TimeoutIndexRole, // "timeout": position of the rule's time-out in timeouts(), 0 when not there
        TypeRole, // any column: the rule's "type"
        ImageNameRole, // "to": the name of the arrow image
    };

    // "isEnabled", "calledNumber", "timeout", "to", "redirectDestination", "voiceboxName".
    static QString columnIdentifier(int column);
    static int columnForIdentifier(const QString &identifier); // -1 when unknown
    // The time-outs the window offers, as shown and as sent (the phone system's unit).
    static const QStringList &timeouts();
    static const QList<qint64> &internalTimeouts();

    explicit KVRedirectTableModel(QObject *parent = nullptr);
    ~KVRedirectTableModel() override;

    // Reads an answer of the redirect service: an array of setting dictionaries, each with a
    // "type" and a "calledNumber". Answers the readable settings; one that is incomplete is left
    // out, with the reason in *skipped (the window never shows it, so it is never sent back and
    // the phone system keeps it as it is). False with the reason when the answer is no array or
    // none of its settings can be read.
    static bool readRedirectSettings(
        const QVariant &answer, QVariantList *settings, QString *error, QStringList *skipped = nullptr);

    // Replaces every rule by rules made from the setting dictionaries, in their order.
    void setRedirectSettings(const QVariantList &settings);
    // Undoes the user's edits of every rule.
    void revertEdits();
    QList<KVRedirection *> rules() const { return m_rules; }
    KVRedirection *ruleAt(int row) const;
    // The dictionaries to send: every changed rule, in list order.
    QVariantList changedSettings() const;
    bool hasChangedRules() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // A user edit reached the model (emitted before it is applied, also when it changes nothing).
    void edited();

private:
    void ruleChanged(KVRedirection *rule);
    void clearRules();

    QList<KVRedirection *> m_rules;
};
