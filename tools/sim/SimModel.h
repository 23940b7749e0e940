#pragma once

#include "SimConfig.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

// A call in progress, as the phone system tracks it until its HANGUP.
struct SimCall {
    QString id;
    QString state;
    bool inbound = false;
    QString callerNumber;
    QString callerName;
    QString calledNumber;
    QString calledName;
    QDateTime started;
    QDateTime connected; // invalid until CONNECTED
    int generation = 0; // bumps on every change so that stale timer steps do nothing
};

// A fax announced with sendFax and, once its document arrived, on its way.
struct SimFax {
    QString id;
    QString number;
    QString state; // empty until the document arrived
    QDateTime timestamp;
};

// An upload slot opened by initializeTransfer.
struct SimTransfer {
    QString slotId;
    QString faxId; // may be empty: an upload not bound to a fax
    QString fileName;
    QString mimeType;
    qint64 size = 0;
    QString digestName;
    qint64 nextBlock = 0;
    QByteArray data;
    bool failed = false;
    QString failure;
};

// Everything the phone system knows about one user. The lists hold their records in wire
// form (the keys the client reads), so that queries and dumps need no conversion.
struct SimUser {
    SimAccount account;
    QList<QVariantMap> callList;
    QList<QVariantMap> voicemails;
    QList<QVariantMap> faxes;
    QVariantList mailboxes;
    QList<QVariantMap> redirects;
    QMap<QString, SimCall> calls;
    QMap<QString, SimFax> sentFaxes;
    QMap<QString, SimTransfer> transfers;
    QHash<QString, QByteArray> faxDocuments; // uploaded documents by fax id

    // Client resources (full JIDs) with a protocol login, and the client services each announced.
    QSet<QString> loggedIn;
    QMap<QString, QStringList> providedServices;
    int logins = 0; // login requests served, to see whether a client asked once or twice

    QStringList resourcesProviding(const QString &service) const;
    QVariantMap *findRecord(QList<QVariantMap> &list, const QString &id);
    bool removeRecord(QList<QVariantMap> &list, const QString &id);
    bool hasMailbox(const QString &id) const;
};

// The simulated phone system's data: one SimUser per configured account, seeded with
// months of generated history. The same seed gives the same history and the same ids.
class SimModel {
public:
    SimModel(const SimConfig &config, const QDateTime &now);

    SimUser *user(const QString &name);
    QStringList userNames() const { return m_users.keys(); }
    QString newId(const QString &prefix);

    // A page of `records` whose `timeKey` lies in [after, before], restricted to records whose
    // value under each restriction key equals the given value (empty values do not restrict),
    // ordered by `orderProperty` (default `timeKey`; must be one of `keys`) and `direction`
    // ("ASCENDING", default, or "DESCENDING"), ties broken by id in the same direction. An empty `timeKey` means no
    // window and, without an order property, the stored order. Returns false with *error
    // on a bad order property or direction or a negative offset or limit.
    static bool query(const QList<QVariantMap> &records, const QStringList &keys, const QString &timeKey,
        const QDateTime &before, const QDateTime &after, const QList<QPair<QString, QString>> &restrictions,
        const QString &orderProperty, const QString &direction, qint64 offset, qint64 limit, QVariantList *out,
        QString *error);

    // Checks one redirect-setting record from a client against the user's numbers and
    // mailboxes; on success *merged is the stored record with the client's changes applied.
    static bool mergeRedirect(const SimUser &user, const QVariantMap &input, QVariantMap *merged, QString *error);

    QJsonObject dump() const;

    static const QStringList &callListKeys();
    static const QStringList &voicemailKeys();
    static const QStringList &faxKeys();
    static const QStringList &redirectKeys();

private:
    void generateHistory(SimUser &user, quint32 seed, int months, int callsPerDay, const QDateTime &now);
    void seedRedirects(SimUser &user);

    QMap<QString, SimUser> m_users;
    quint64 m_nextId = 1;
};
