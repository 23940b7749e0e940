#pragma once

#include "SimConfig.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariant>

#include <functional>

class SimHttpServer;
class SimModel;
struct SimCall;
struct SimUser;

// The phone system's side of the protocol, without the transport: takes a method call from
// an authenticated sender, answers it from the model, and plays the call and fax state
// sequences that follow as notifications. The XMPP endpoint (SimEndpoint) and the control
// interface (SimControlServer) drive it. Lives on the main thread.
class SimService : public QObject {
    Q_OBJECT
public:
    // Fault codes of the answers; faultString says what was wrong.
    enum Fault : qint64 {
        UnknownMethod = 1,
        BadParameters = 2,
        NotLoggedIn = 3,
        UnknownEntry = 4,
        InvalidValue = 5,
        InjectedFault = 6,
    };

    struct Reply {
        enum Kind { Value, Fault, Error, Silence };
        Kind kind = Value;
        QVariant value;
        qint64 faultCode = 0;
        QString faultString; // for Error: the reason logged with the IQ error
        static Reply ok(const QVariant &value) { return Reply { Value, value, 0, QString() }; }
        static Reply fault(qint64 code, const QString &text) { return Reply { Fault, QVariant(), code, text }; }
    };

    SimService(const SimConfig &config, SimModel *model, SimHttpServer *http, QObject *parent = nullptr);

    // One method call. `user` is the sender's bare-JID user part as the XMPP server vouched for
    // it, `jid` the sender's full JID (where its notifications go).
    Reply handle(
        const QString &user, const QString &jid, const QString &method, const QVariantList &params, bool hasParams);

    // A client resource went away: its login and announced services end with it.
    void resourceGone(const QString &jid);

    // Control operations; each returns false with *error when it cannot be done.
    // An incoming call. `from` is the caller's number; a caller who withholds it arrives with
    // the empty number, as phone systems deliver such calls. outcome: "answer", "missed",
    // "hangup" (the user rejects) or "wait" (rings until answerCall/hangupCall).
    struct Ring {
        QString from;
        bool withheld = false; // then `from` must be empty
        QString name;
        QString outcome = QStringLiteral("missed");
        bool leaveVoicemail = false;
    };
    bool ring(const QString &user, const Ring &incoming, QString *callId, QString *error);
    bool answerCall(const QString &callId, QString *error);
    bool hangupCall(const QString &callId, QString *error);
    bool addVoicemail(const QString &user, const QString &from, const QString &mailboxId, QString *id, QString *error);
    bool addFax(const QString &user, const QString &from, QString *id, QString *error);
    // Resets every client resource of the user, or only `jid` when given.
    bool resetConnection(const QString &user, const QString &jid, QString *error);
    // The next call of `method` answers with a fault, an IQ error or nothing ("fault", "error", "silence"),
    // or, for a list query, "garbage": malformed records around one good record (id "GARBAGE-OK").
    bool failNext(const QString &method, const QString &kind, QString *error);
    // The next `count` downloads answer 503 Service Unavailable.
    bool failNextDownloads(int count, QString *error);
    // The state a fax ends in after its upload (default "SENT").
    bool setNextFaxOutcome(const QString &state, QString *error);

Q_SIGNALS:
    // A notification for one client resource: a "set" call of `method` with `params`.
    void notify(const QString &jid, const QString &method, const QVariantList &params);

private:
    struct Context {
        SimUser *user;
        QString jid;
    };
    using Handler = std::function<Reply(Context &, const QVariantList &)>;
    struct Method {
        QByteArray signature; // one letter per parameter: s string, d date, i integer, b bytes, a array, m struct
        bool needsLogin;
        Handler handler;
    };
    struct MethodRow;
    void registerMethods();
    template <size_t N> void registerService(const MethodRow (&rows)[N]);

    // The members that serve the methods, one each (see registerMethods()).
    Reply serveLogin(Context &c, const QVariantList &p);
    Reply serveProbe(Context &c, const QVariantList &p);
    Reply serveLogout(Context &c, const QVariantList &p);
    Reply serveSetProvidedServices(Context &c, const QVariantList &p);
    Reply serveGetPhoneIds(Context &c, const QVariantList &p);
    Reply serveGetCallIds(Context &c, const QVariantList &p);
    Reply serveGetCallState(Context &c, const QVariantList &p);
    Reply servePlaceCallWithPhone(Context &c, const QVariantList &p);
    Reply servePlaceCallWithNumber(Context &c, const QVariantList &p);
    Reply serveHangupCall(Context &c, const QVariantList &p);
    Reply serveGetFaxState(Context &c, const QVariantList &p);
    Reply serveSendFax(Context &c, const QVariantList &p);
    Reply serveInitializeTransfer(Context &c, const QVariantList &p);
    Reply serveSendBlock(Context &c, const QVariantList &p);
    Reply serveFinishTransfer(Context &c, const QVariantList &p);
    Reply serveGetCallList(Context &c, const QVariantList &p);
    Reply serveDeleteCallListEntry(Context &c, const QVariantList &p);
    Reply serveGetFaxList(Context &c, const QVariantList &p);
    Reply serveDeleteFaxListEntry(Context &c, const QVariantList &p);
    Reply serveMoveFaxListEntry(Context &c, const QVariantList &p);
    Reply serveGetFaxFileUrl(Context &c, const QVariantList &p);
    Reply serveGetVoicemailList(Context &c, const QVariantList &p);
    Reply serveDeleteVoicemailListEntry(Context &c, const QVariantList &p);
    Reply serveMoveVoicemailListEntry(Context &c, const QVariantList &p);
    Reply serveGetVoicemailFileUrl(Context &c, const QVariantList &p);
    Reply serveCallVoicemailWithNumber(Context &c, const QVariantList &p);
    Reply serveCallVoicemailWithPhone(Context &c, const QVariantList &p);
    Reply serveGetMailboxes(Context &c, const QVariantList &p);
    Reply serveCallMailboxWithNumber(Context &c, const QVariantList &p);
    Reply serveCallMailboxWithPhone(Context &c, const QVariantList &p);
    Reply serveGetRedirectSettings(Context &c, const QVariantList &p);
    Reply serveSetRedirectSettings(Context &c, const QVariantList &p);
    Reply serveSetRedirectSetting(Context &c, const QVariantList &p);

    // Shared by the members above.
    Reply placeCall(Context &c, const QString &number, const QString &own, const QString &callId);
    Reply playBack(Context &c, const QString &own);
    Reply applyRedirects(Context &c, const QVariantList &input);
    static bool hasPhone(const Context &c, const QString &phone);

    // An outgoing call's states after it was placed (a table in the source), from step `next` on.
    void playOutgoingCall(const QString &user, const QString &id, size_t next);

    // A new call in the user's model; `id` empty: a fresh one.
    SimCall &startCall(SimUser &user, bool inbound, const QString &other, const QString &otherName,
        const QString &ownNumber, const QString &id = QString());
    void setCallState(const QString &user, const QString &callId, const QString &state);
    void endCall(const QString &user, const QString &callId);
    // Runs `step` after `ms` unless the call ended or changed course (its generation moved on).
    void later(int ms, const QString &user, const QString &callId, std::function<void()> step);
    void runIncoming(const QString &user, const QString &callId, const QString &outcome, bool leaveVoicemail);
    void runFax(const QString &user, const QString &faxId, bool documentOk);
    void notifyFax(const QString &user, const QString &faxId, const QString &state);
    SimUser *findCallOwner(const QString &callId, QString *user);
    QVariantMap addVoicemailRecord(SimUser &user, const QString &from, const QString &name, const QString &mailboxId);

    Reply queryReply(bool ok, const QVariantList &page, const QString &error);
    static bool isDialable(const QString &number);

    const SimConfig m_config;
    SimModel *const m_model;
    SimHttpServer *const m_http;
    QHash<QString, Method> m_methods;
    QHash<QString, Reply::Kind> m_failNext;
    QSet<QString> m_garbageNext;
    QString m_nextFaxOutcome;
};
