#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

// What the phone system answered to one request, checked once where it enters the client.
struct KVAnswer {
    // The answer's payload: a list's entries, a property list's bytes, a call or fax id, a
    // call state (QVariantMap), the phone ids (QVariantList), a file's address.
    QVariant value;
    // Why the request failed, in words for the user; empty when it succeeded.
    QString error;
    // The phone system's fault (faultCode, faultString) when it refused the request.
    QVariantMap fault;

    bool ok() const { return error.isEmpty(); }
    static KVAnswer success(const QVariant &value) { return { value, QString(), {} }; }
    static KVAnswer failure(const QString &error, const QVariantMap &fault = {}) { return { {}, error, fault }; }
};

// Called exactly once per request, on the main thread, from the event loop (never inside the
// request's own call). Not called after the object that made the request asked for it with a
// guard of its own (capture a QPointer).
using KVAnswerHandler = std::function<void(const KVAnswer &)>;

// The server lists a request names.
enum class KVServerList { Calls, Voicemail, Fax };

// One page of a server list: entries between `after` and `before`, sorted and limited.
struct KVListQuery {
    QDateTime before;
    QDateTime after;
    // Calls: direction; voicemail: mailbox; faxes: unused.
    QString firstRestriction;
    // Calls: result; voicemail and faxes: folder.
    QString secondRestriction;
    QString orderProperty;
    QString orderDirection;
    qint64 countOffset = 0;
    qint64 countLimit = 0;
};

// What the client's features ask of the phone system, typed. The session implements it; it
// queues a request made while not logged in, starts one login, and sends the request once the
// login completes, or answers it with an error in words after a bound. Features and tests hold
// this interface, never the connection manager.
//
// Thread: main thread only.
class KVRequests : public QObject {
    Q_OBJECT
public:
    // The states the connection goes through, as the status menu shows them.
    enum ConnectionState : uint {
        ConnectionNone = 0,
        ConnectionConnecting = 1,
        ConnectionConnected = 2,
        ConnectionDisconnecting = 3,
    };
    Q_ENUM(ConnectionState)

    using QObject::QObject;

    virtual uint connectionState() const = 0;
    // The user's phones as the phone system last named them.
    virtual QVariantList phoneIds() const = 0;

    // Calls.
    virtual void placeCall(const QString &number, const QString &phoneId, KVAnswerHandler done) = 0;
    virtual void hangupCall(const QString &callId, KVAnswerHandler done) = 0;
    // The call's state (QVariantMap); the call records and panels follow it too.
    virtual void requestCallState(const QString &callId, KVAnswerHandler done) = 0;
    // The phone ids (QVariantList); phoneIds() follows them too.
    virtual void requestPhoneIds(KVAnswerHandler done) = 0;
    virtual void requestCallIds(KVAnswerHandler done) = 0;

    // Server lists.
    virtual void fetchList(KVServerList list, const KVListQuery &query, KVAnswerHandler done) = 0;
    virtual void deleteListEntry(KVServerList list, const QString &entryId, KVAnswerHandler done) = 0;
    // Voicemail and faxes only.
    virtual void moveListEntry(
        KVServerList list, const QString &entryId, const QString &destinationFolder, KVAnswerHandler done)
        = 0;
    // The address of a voicemail's recording or a fax's document (voicemail and faxes only).
    virtual void fetchFileUrl(KVServerList list, const QString &entryId, KVAnswerHandler done) = 0;

    // Call forwarding, as XML property lists.
    virtual void readRedirects(KVAnswerHandler done) = 0;
    virtual void writeRedirects(const QByteArray &plist, KVAnswerHandler done) = 0;

    // Faxes: answers the fax id once the phone system accepted the fax (its upload follows).
    virtual void sendFax(const QString &number, const QString &pdfPath, KVAnswerHandler done) = 0;
    virtual void requestFaxState(const QString &faxId, KVAnswerHandler done) = 0;

    // A message panel for an error the user should see (when the error event is shown).
    virtual void showErrorMessage(const QString &text) = 0;

Q_SIGNALS:
    // "CMConnectionStateChanged": the connection's state changed.
    void connectionStateChanged(uint state);
    // "CMPhoneStateChanged": a call's state arrived (keys "id", "state", ...).
    void phoneStateChanged(const QVariantMap &state);
    void phoneIdsChanged();
};
