/*
 * Answers client requests for the simulated phone system and plays out the calls and faxes that
 * follow from them. A request enters through handle, which checks it against a table filled by
 * registerMethods and passes it to one serve method, working on the user's data in SimModel. What
 * happens later runs on timers: calls go through later, setCallState and endCall, faxes through
 * runFax and notifyFax, and each new state is emitted with notify to the client resources that
 * announced the matching service. A second group of methods, such as ring, addFax and failNext,
 * lets a test cause events or faults from outside. The delayed steps carry names and ids instead
 * of pointers and look the user up again when they run.
 */
#include "SimService.h"

#include "RYPVocabulary.h"
#include "SOASLLogger.h"
#include "SimHttpServer.h"
#include "SimMedia.h"
#include "SimModel.h"

#include <QCryptographicHash>
#include <QTimer>

#include <iterator>

namespace {

const QString &kId = KVCallListEntryIdKey; // every record names its id "id"
const QString &kFolder = KVFaxListEntryFolderKey; // the same key in voicemail records
const QString kEmpty = QStringLiteral("");

// The number a voicemail playback call comes from.
const QString kVoicemailNumber = QStringLiteral("*86");
// Longest call or fax id a client may choose.
constexpr int kMaxIdLength = 128;
// Largest fax document accepted by initializeTransfer.
constexpr qint64 kMaxFaxBytes = 50 * 1024 * 1024;

// What a fax may end in (the final fax states).
const QStringList &kFaxOutcomes = RYPFinalFaxStates;
// Checked both for the folder a list query asks for and for the target of a move, so a folder
// added here becomes valid in both places.
const QStringList kFaxFolders = { KVFaxListFolderNew, KVFaxListFolderOld, KVFaxListFolderPrivate, KVFaxListFolderSent };
const QStringList kVoicemailFolders
    = { KVVoicemailListFolderInbox, KVVoicemailListFolderOld, KVVoicemailListFolderPrivate };

// Compares the exact type without converting, so the number 5 does not pass as a string although
// QVariant could turn it into one. Once handle has run this over the parameters, the serve methods
// can read them by position without checking again.
bool typeMatches(char kind, const QVariant &value)
{
    switch (kind) {
    case 's':
        return value.userType() == QMetaType::QString;
    case 'd':
        // A date that failed to parse still has the type QDateTime, hence the extra test for
        // validity.
        return value.userType() == QMetaType::QDateTime && value.toDateTime().isValid();
    case 'i':
        return value.userType() == QMetaType::LongLong || value.userType() == QMetaType::Int;
    case 'b':
        return value.userType() == QMetaType::QByteArray;
    case 'a':
        return value.userType() == QMetaType::QVariantList;
    case 'm':
        return value.userType() == QMetaType::QVariantMap;
    }
    // Reached for a letter that is not in the switch. A mistyped signature in a method table
    // therefore makes that method refuse its calls with a BadParameters fault.
    return false;
}

// Names the expected type in the fault text with the XML-RPC type names. The letters must stay the
// same as those in typeMatches.
const char *typeName(char kind)
{
    switch (kind) {
    case 's':
        return "string";
    case 'd':
        return "dateTime.iso8601";
    case 'i':
        return "int";
    case 'b':
        return "base64";
    case 'a':
        return "array";
    case 'm':
        return "struct";
    }
    return "?";
}

// Gives the raw digest bytes, not hex text, because they are compared with the base64 parameters
// after decoding. A name other than MD5 means SHA-1 here; serveInitializeTransfer has already
// refused names outside the two it knows.
QByteArray digest(const QString &name, const QByteArray &data)
{
    return QCryptographicHash::hash(
        data, name == QLatin1String("MD5") ? QCryptographicHash::Md5 : QCryptographicHash::Sha1);
}

// An outgoing call after it was placed: each state follows the one before after so many half
// steps; once connected, the call lasts connectedMs and ends.
struct CallProgress {
    // Counted in halves so that the first state can come after half a step while the table keeps
    // to whole numbers.
    int halfSteps;
    const QString &state;
};
const CallProgress OutgoingCallProgress[] = {
    { 1, RYPCallStateProceeding },
    { 2, RYPCallStateRingback },
    { 2, RYPCallStateConnected },
};

// A list answer as a faulty phone system might send it: records of the wrong type, without an
// id, with an id of the wrong type and with a time that is no date, around one good record.
QVariantList garbagePage()
{
    // One hour back, so that the good record lies in the past like a real entry.
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // Carries both startTime and receptionTime, so that the same page can answer the call,
    // voicemail and fax queries alike.
    QVariantMap good { { QStringLiteral("id"), QStringLiteral("GARBAGE-OK") }, { QStringLiteral("startTime"), when },
        { QStringLiteral("receptionTime"), when }, { QStringLiteral("callerNumber"), QStringLiteral("+4930111") },
        { QStringLiteral("calledNumber"), QStringLiteral("+4930555010") },
        { QStringLiteral("callDescription"), QStringLiteral("Garbage Test") },
        { QStringLiteral("direction"), QStringLiteral("INBOUND") },
        { QStringLiteral("result"), QStringLiteral("MISSED") }, { QStringLiteral("folder"), QStringLiteral("NEW") },
        { QStringLiteral("duration"), 3 } };
    return { QStringLiteral("not a record"), 42,
        QVariantMap { { QStringLiteral("startTime"), when }, { QStringLiteral("receptionTime"), when } },
        QVariantMap { { QStringLiteral("id"), QVariantList { 1, 2 } }, { QStringLiteral("startTime"), when } },
        QVariantMap { { QStringLiteral("id"), QStringLiteral("GARBAGE-BAD-TIME") },
            { QStringLiteral("startTime"), QStringLiteral("yesterday") },
            { QStringLiteral("receptionTime"), QStringLiteral("yesterday") } },
        good };
}

} // namespace

// The model and the HTTP server are kept as plain pointers and used by later requests and timer
// steps, so both have to outlive the service.
SimService::SimService(const SimConfig &config, SimModel *model, SimHttpServer *http, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_model(model)
    , m_http(http)
{
    registerMethods();
}

// Accepts digits, +, *, # and the usual separators, up to 64 characters, with at least one digit.
// "+49 (30) 555-010" and "*86" pass; "", "*#" and "+49x" do not.
bool SimService::isDialable(const QString &number)
{
    static const QString allowed = QStringLiteral("+0123456789*# -/()");
    bool digit = false;
    for (const QChar c : number) {
        if (!allowed.contains(c))
            return false;
        // The character is already known to be in the allowed list, so only 0 to 9 can count as a
        // digit here, not digits of other scripts.
        digit = digit || c.isDigit();
    }
    return digit && number.size() <= 64;
}

// The checks run in a fixed order: user, injected garbage, injected failure, known method, number
// of parameters, their types, login. An injected answer comes before the later checks, so it is
// used up even by a request that would have been refused, for example one without a login.
SimService::Reply SimService::handle(
    const QString &userName, const QString &jid, const QString &method, const QVariantList &params, bool hasParams)
{
    Q_UNUSED(hasParams) // a call without parameters and one with an empty list are the same here
    SimUser *user = m_model->user(userName);
    if (!user) {
        SOASLLogger::shared()->debug("talimore-sim: request %@ from unknown user %@", method, jid);
        return Reply { Reply::Error, QVariant(), 0, QStringLiteral("not-authorized") };
    }
    // QSet::remove reports whether the method was in the set, so this tests and clears in one go
    // and the garbage goes out once. With a failure also waiting for the same method, the first
    // request gets the garbage and the next one the failure.
    if (m_garbageNext.remove(method))
        return Reply::ok(garbagePage());
    const auto failure = m_failNext.constFind(method);
    if (failure != m_failNext.constEnd()) {
        // Copied before the remove, which makes the iterator invalid.
        const Reply::Kind kind = failure.value();
        m_failNext.remove(method);
        if (kind == Reply::Fault)
            return Reply::fault(InjectedFault, QStringLiteral("injected fault"));
        return Reply { kind, QVariant(), 0, QStringLiteral("injected error") };
    }
    const auto it = m_methods.constFind(method);
    if (it == m_methods.constEnd())
        return Reply::fault(UnknownMethod, QStringLiteral("unknown method \"%1\"").arg(method));
    const Method &m = it.value();
    // The number of letters in the signature is the number of parameters. "sibb", for instance,
    // demands exactly four, which is why serveSendBlock may read positions 0 to 3.
    if (params.size() != m.signature.size()) {
        return Reply::fault(BadParameters,
            QStringLiteral("%1 takes %2 parameters, got %3").arg(method).arg(m.signature.size()).arg(params.size()));
    }
    for (int i = 0; i < params.size(); ++i) {
        if (!typeMatches(m.signature.at(i), params.at(i))) {
            // The two-argument form of arg fills in method and type name in one pass, so a percent
            // sign in one is not taken for a place marker of the other.
            return Reply::fault(BadParameters,
                QStringLiteral("parameter %1 of %2 must be %3")
                    .arg(i + 1)
                    .arg(method, QLatin1String(typeName(m.signature.at(i)))));
        }
    }
    // Logins belong to the full JID, not to the user: a second resource of the same account has to
    // log in itself.
    if (m.needsLogin && !user->loggedIn.contains(jid))
        return Reply::fault(NotLoggedIn, QStringLiteral("not logged in"));
    Context context { user, jid };
    return m.handler(context, params);
}

// Forgets a client resource that went away, so that it gets no more notifications and must log in
// again on its return. The JID is looked for under each user, since the caller does not say whose
// it was. Calls, faxes and open transfers belong to the user and stay.
void SimService::resourceGone(const QString &jid)
{
    for (const QString &name : m_model->userNames()) {
        SimUser *user = m_model->user(name);
        user->loggedIn.remove(jid);
        user->providedServices.remove(jid);
    }
}

// Shared end of the list methods: the page if SimModel::query succeeded, otherwise its error text
// as an InvalidValue fault.
SimService::Reply SimService::queryReply(bool ok, const QVariantList &page, const QString &error)
{
    return ok ? Reply::ok(page) : Reply::fault(InvalidValue, error);
}

// One row per method: its name, its parameter signature, whether it needs a login, and the
// member that serves it. The tables are per service.
struct SimService::MethodRow {
    const QString &name;
    const char *signature; // one letter per parameter: s string, d date, i integer, b bytes, a array, m struct
    bool needsLogin;
    // A member pointer, so the table holds no object; registerService binds it to this service.
    Reply (SimService::*serve)(Context &, const QVariantList &);
};

// Fills m_methods, which handle reads. For a new method, add a row whose signature has one letter
// for each position the serve method reads; a letter too few would let that method read past the
// end of the list.
void SimService::registerMethods()
{
    // Login, probe and logout work without a login, or no client could ever get one or ask whether
    // it still has one. Announcing services needs it.
    static const MethodRow connection[] = {
        { RYPLoginMethod, "", false, &SimService::serveLogin },
        { RYPProbeMethod, "", false, &SimService::serveProbe },
        { RYPLogoutMethod, "", false, &SimService::serveLogout },
        { RYPSetProvidedServicesMethod, "a", true, &SimService::serveSetProvidedServices },
    };
    static const MethodRow call[] = {
        { RYPGetPhoneIdsMethod, "", true, &SimService::serveGetPhoneIds },
        { RYPGetCallIdsMethod, "", true, &SimService::serveGetCallIds },
        { RYPGetCallStateMethod, "s", true, &SimService::serveGetCallState },
        { RYPPlaceCallWithPhoneMethod, "sss", true, &SimService::servePlaceCallWithPhone },
        { RYPPlaceCallWithNumberMethod, "sss", true, &SimService::servePlaceCallWithNumber },
        { RYPHangupCallMethod, "s", true, &SimService::serveHangupCall },
    };
    static const MethodRow fax[] = {
        { RYPGetFaxStateMethod, "s", true, &SimService::serveGetFaxState },
        { RYPSendFaxMethod, "ss", true, &SimService::serveSendFax },
    };
    static const MethodRow fileTransfer[] = {
        { RYPInitializeTransferMethod, "sssss", true, &SimService::serveInitializeTransfer },
        { RYPSendBlockMethod, "sibb", true, &SimService::serveSendBlock },
        { RYPFinishTransferMethod, "sb", true, &SimService::serveFinishTransfer },
    };
    // The two dates are the later and then the earlier end of the time window. Then come the
    // restrictions, the order property and its direction, and last offset and limit: for the call
    // list two dates, two restrictions, two ordering strings and two integers, eight in all.
    static const MethodRow callList[] = {
        { RYPGetCallListMethod, "ddssssii", true, &SimService::serveGetCallList },
        { RYPDeleteCallListEntryMethod, "s", true, &SimService::serveDeleteCallListEntry },
    };
    static const MethodRow faxList[] = {
        { RYPGetFaxListMethod, "ddsssii", true, &SimService::serveGetFaxList },
        { RYPDeleteFaxListEntryMethod, "s", true, &SimService::serveDeleteFaxListEntry },
        { RYPMoveFaxListEntryMethod, "ss", true, &SimService::serveMoveFaxListEntry },
        { RYPGetFaxFileUrlMethod, "s", true, &SimService::serveGetFaxFileUrl },
    };
    static const MethodRow voicemailList[] = {
        { RYPGetVoicemailListMethod, "ddssssii", true, &SimService::serveGetVoicemailList },
        { RYPDeleteVoicemailListEntryMethod, "s", true, &SimService::serveDeleteVoicemailListEntry },
        { RYPMoveVoicemailListEntryMethod, "ss", true, &SimService::serveMoveVoicemailListEntry },
        { RYPGetVoicemailFileUrlMethod, "s", true, &SimService::serveGetVoicemailFileUrl },
        { RYPCallVoicemailWithNumberMethod, "ss", true, &SimService::serveCallVoicemailWithNumber },
        { RYPCallVoicemailWithPhoneMethod, "ss", true, &SimService::serveCallVoicemailWithPhone },
        { RYPGetMailboxesMethod, "", true, &SimService::serveGetMailboxes },
        { RYPCallMailboxWithNumberMethod, "ss", true, &SimService::serveCallMailboxWithNumber },
        { RYPCallMailboxWithPhoneMethod, "ss", true, &SimService::serveCallMailboxWithPhone },
    };
    static const MethodRow redirect[] = {
        { RYPGetRedirectSettingsMethod, "sss", true, &SimService::serveGetRedirectSettings },
        { RYPSetRedirectSettingsMethod, "a", true, &SimService::serveSetRedirectSettings },
        { RYPSetRedirectSettingMethod, "m", true, &SimService::serveSetRedirectSetting },
    };
    registerService(connection);
    registerService(call);
    registerService(fax);
    registerService(fileTransfer);
    registerService(callList);
    registerService(faxList);
    registerService(voicemailList);
    registerService(redirect);
}

// N is deduced from the array, so the tables need no length or end marker. Each row becomes a
// Method whose handler calls the member on this object. Inserting a name twice would replace the
// earlier row without notice, so names must differ across the tables.
template <size_t N> void SimService::registerService(const MethodRow (&rows)[N])
{
    for (const MethodRow &row : rows) {
        const auto serve = row.serve;
        m_methods.insert(row.name,
            Method { QByteArray(row.signature), row.needsLogin,
                [this, serve](Context &c, const QVariantList &p) { return (this->*serve)(c, p); } });
    }
}

// --- connection ---

SimService::Reply SimService::serveLogin(Context &c, const QVariantList &)
{
    c.user->loggedIn.insert(c.jid);
    ++c.user->logins;
    return Reply::ok(true);
}

// Needs no login itself, so a client can find out that its login is gone, for example after
// resetConnection, by getting false instead of a fault.
SimService::Reply SimService::serveProbe(Context &c, const QVariantList &)
{
    return Reply::ok(c.user->loggedIn.contains(c.jid));
}

// Drops the announced services along with the login, as announcing them requires one. Answers true
// as well when the resource was not logged in.
SimService::Reply SimService::serveLogout(Context &c, const QVariantList &)
{
    c.user->loggedIn.remove(c.jid);
    c.user->providedServices.remove(c.jid);
    return Reply::ok(true);
}

// Replaces what the resource announced before instead of adding to it, so an empty list withdraws
// everything. The signature only proves that the parameter is an array; its elements are checked
// here, before the insert, so a bad one leaves the earlier announcement in place.
SimService::Reply SimService::serveSetProvidedServices(Context &c, const QVariantList &p)
{
    QStringList services;
    for (const QVariant &v : p.at(0).toList()) {
        if (v.userType() != QMetaType::QString)
            return Reply::fault(BadParameters, QStringLiteral("service names must be strings"));
        services << v.toString();
    }
    c.user->providedServices.insert(c.jid, services);
    return Reply::ok(true);
}

// --- calls ---

SimService::Reply SimService::serveGetPhoneIds(Context &c, const QVariantList &)
{
    return Reply::ok(QVariant(c.user->account.phones));
}

SimService::Reply SimService::serveGetCallIds(Context &c, const QVariantList &)
{
    return Reply::ok(QVariant(QStringList(c.user->calls.keys())));
}

// The timestamp is the moment of the answer, not of the last change of state; SimCall keeps no
// time for that. serveGetFaxState differs and returns the stored time.
SimService::Reply SimService::serveGetCallState(Context &c, const QVariantList &p)
{
    const auto it = c.user->calls.constFind(p.at(0).toString());
    if (it == c.user->calls.constEnd())
        return Reply::fault(UnknownEntry, QStringLiteral("no such call"));
    return Reply::ok(QVariantMap { { kId, it->id }, { KVCallStateStateKey, it->state },
        { KVCallStateTimestampKey, QDateTime::currentDateTimeUtc() }, { KVCallStateCallerNumberKey, it->callerNumber },
        { KVCallStateCallerNameKey, it->callerName }, { KVCallStateCalledNumberKey, it->calledNumber },
        { KVCallStateCalledNameKey, it->calledName } });
}

// Schedules one entry of the table, and the timer step then sets the state and schedules the next.
// With a stepMs of 1000 the call is proceeding after 500 ms, ringback after 1500 and connected
// after 2500, and ends connectedMs later. Since each link goes through later, a hangup in between
// stops the rest of the chain.
void SimService::playOutgoingCall(const QString &user, const QString &id, size_t next)
{
    if (next == std::size(OutgoingCallProgress)) {
        later(m_config.connectedMs, user, id, [this, user, id] { endCall(user, id); });
        return;
    }
    const CallProgress &step = OutgoingCallProgress[next];
    // Multiplied before it is halved: one half step of a stepMs of 1001 gives 500, and two give
    // the full 1001.
    later(step.halfSteps * m_config.stepMs / 2, user, id, [this, user, id, next] {
        setCallState(user, id, OutgoingCallProgress[next].state);
        playOutgoingCall(user, id, next + 1);
    });
}

// Shared by the two ways of placing a call. A client may choose the call id, but not one that this
// user's running calls already use, because the insert in startCall would overwrite that call.
// With an empty id startCall makes one up. An id becomes free again when endCall removes its call.
SimService::Reply SimService::placeCall(Context &c, const QString &number, const QString &own, const QString &callId)
{
    if (!isDialable(number) || !isDialable(own))
        return Reply::fault(InvalidValue, QStringLiteral("not a dialable number"));
    if (callId.size() > kMaxIdLength || (!callId.isEmpty() && c.user->calls.contains(callId)))
        return Reply::fault(InvalidValue, QStringLiteral("call id too long or in use"));
    const QString id = startCall(*c.user, false, number, QString(), own, callId).id;
    // Answered first; the states follow.
    playOutgoingCall(c.user->account.user, id, 0);
    return Reply::ok(id);
}

// The phone id is only checked; the caller's number is the first one of the account, so the
// account must have at least one.
SimService::Reply SimService::servePlaceCallWithPhone(Context &c, const QVariantList &p)
{
    if (!hasPhone(c, p.at(1).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such phone"));
    return placeCall(c, p.at(0).toString(), c.user->account.numbers.first(), p.at(2).toString());
}

SimService::Reply SimService::servePlaceCallWithNumber(Context &c, const QVariantList &p)
{
    return placeCall(c, p.at(0).toString(), p.at(1).toString(), p.at(2).toString());
}

// A call that is already gone gives false, not a fault, since it may have ended while the request
// was on its way.
SimService::Reply SimService::serveHangupCall(Context &c, const QVariantList &p)
{
    const QString id = p.at(0).toString();
    if (!c.user->calls.contains(id))
        return Reply::ok(false);
    // Must come before later, which remembers the current generation. This way pending steps of
    // the call become stale while the hangup scheduled below still runs; the other way round the
    // hangup would cancel itself.
    ++c.user->calls[id].generation;
    const QString user = c.user->account.user;
    // Delayed by a zero timer so that the client has its answer before the HANGUP notification
    // arrives.
    later(0, user, id, [this, user, id] { endCall(user, id); });
    return Reply::ok(true);
}

// --- faxes ---

SimService::Reply SimService::serveGetFaxState(Context &c, const QVariantList &p)
{
    const auto it = c.user->sentFaxes.constFind(p.at(0).toString());
    if (it == c.user->sentFaxes.constEnd())
        return Reply::fault(UnknownEntry, QStringLiteral("no such fax"));
    return Reply::ok(
        QVariantMap { { kId, it->id }, { KVFaxStateStateKey, it->state.isEmpty() ? RYPFaxStateWaiting : it->state },
            { KVFaxStateTimestampKey, it->timestamp } });
}

// Only registers the fax. It starts moving when serveFinishTransfer hands its document to runFax.
// An id remains in sentFaxes after the fax is done, so it cannot be used a second time.
SimService::Reply SimService::serveSendFax(Context &c, const QVariantList &p)
{
    const QString number = p.at(0).toString();
    QString id = p.at(1).toString();
    if (!isDialable(number))
        return Reply::fault(InvalidValue, QStringLiteral("not a dialable number"));
    if (id.isEmpty())
        id = m_model->newId(QStringLiteral("FX"));
    if (id.size() > kMaxIdLength || c.user->sentFaxes.contains(id))
        return Reply::fault(InvalidValue, QStringLiteral("fax id too long or in use"));
    c.user->sentFaxes.insert(id, SimFax { id, number, QString(), QDateTime::currentDateTimeUtc() });
    return Reply::ok(id);
}

// --- file transfer ---

SimService::Reply SimService::serveInitializeTransfer(Context &c, const QVariantList &p)
{
    SimTransfer t;
    t.faxId = p.at(0).toString();
    t.fileName = p.at(1).toString();
    t.mimeType = p.at(2).toString();
    t.digestName = p.at(4).toString();
    bool ok = false;
    // The size arrives as a string. Text that is empty or no number clears ok. Zero is allowed and
    // needs no block at all; the upper limit of 52428800 bytes is itself still accepted.
    t.size = p.at(3).toString().toLongLong(&ok);
    if (!ok || t.size < 0 || t.size > kMaxFaxBytes)
        return Reply::fault(InvalidValue, QStringLiteral("bad file size"));
    if (t.digestName != KVDigestTypeSHA && t.digestName != KVDigestTypeMD5)
        return Reply::fault(InvalidValue, QStringLiteral("unknown digest \"%1\"").arg(t.digestName));
    if (!t.faxId.isEmpty()) {
        // A non-empty state means that runFax has already begun with this fax or marked it as
        // failed, so no further upload can be opened for it.
        const auto fax = c.user->sentFaxes.constFind(t.faxId);
        if (fax == c.user->sentFaxes.constEnd() || !fax->state.isEmpty())
            return Reply::fault(UnknownEntry, QStringLiteral("no fax waiting for a document"));
    }
    t.slotId = m_model->newId(QStringLiteral("SLOT"));
    c.user->transfers.insert(t.slotId, t);
    return Reply::ok(t.slotId);
}

// Adds one block to a slot. Blocks count from 0 and must come in order without gaps or repeats.
// The first error marks the slot as failed for good: later blocks get false without being looked
// at, and serveFinishTransfer then rejects the file. The slot itself stays until that call.
SimService::Reply SimService::serveSendBlock(Context &c, const QVariantList &p)
{
    const auto it = c.user->transfers.find(p.at(0).toString());
    if (it == c.user->transfers.end())
        return Reply::fault(UnknownEntry, QStringLiteral("no such transfer slot"));
    SimTransfer &t = it.value();
    if (t.failed)
        return Reply::ok(false);
    const QByteArray block = p.at(2).toByteArray();
    // The order matters for the text only, as one reason is kept. With an announced size of 10, a
    // first block of 6 bytes fits, but a second one would make 12 and fails as too much data,
    // whatever its digest.
    if (p.at(1).toLongLong() != t.nextBlock)
        t.failure = QStringLiteral("block %1 out of order").arg(p.at(1).toLongLong());
    else if (t.data.size() + block.size() > t.size)
        t.failure = QStringLiteral("more data than announced");
    else if (digest(t.digestName, block) != p.at(3).toByteArray())
        t.failure = QStringLiteral("digest of block %1 does not match").arg(t.nextBlock);
    if (!t.failure.isEmpty()) {
        t.failed = true;
        SOASLLogger::shared()->debug("talimore-sim: transfer %@ failed: %@", t.slotId, t.failure);
        return Reply::ok(false);
    }
    t.data += block;
    ++t.nextBlock;
    return Reply::ok(true);
}

// Closes the slot whatever the result, so a second call for the same slot finds nothing. The file
// counts as good if no block failed, its length is exactly the announced size, which catches
// missing blocks at the end, and the digest over the whole data matches. An upload bound to no fax
// is checked in the same way, but its data is not kept.
SimService::Reply SimService::serveFinishTransfer(Context &c, const QVariantList &p)
{
    const auto it = c.user->transfers.find(p.at(0).toString());
    if (it == c.user->transfers.end())
        return Reply::fault(UnknownEntry, QStringLiteral("no such transfer slot"));
    // A copy, because the erase on the next line destroys the stored transfer.
    const SimTransfer t = it.value();
    c.user->transfers.erase(it);
    bool ok = !t.failed && t.data.size() == t.size;
    if (ok && digest(t.digestName, t.data) != p.at(1).toByteArray()) {
        ok = false;
        SOASLLogger::shared()->debug("talimore-sim: transfer %@: file digest does not match", t.slotId);
    }
    if (!t.faxId.isEmpty()) {
        // Stored before runFax is scheduled, which moves the document to the new list entry once
        // the fax was sent.
        if (ok)
            c.user->faxDocuments.insert(t.faxId, t.data);
        const QString user = c.user->account.user;
        const QString faxId = t.faxId;
        // Runs after the answer has gone out. It is scheduled for a bad file too, since the fax
        // must then be reported as failed.
        QTimer::singleShot(0, this, [this, user, faxId, ok] { runFax(user, faxId, ok); });
    }
    return Reply::ok(ok);
}

// --- call list ---

SimService::Reply SimService::serveGetCallList(Context &c, const QVariantList &p)
{
    const QString direction = p.at(2).toString(), result = p.at(3).toString();
    if (!direction.isEmpty() && direction != KVCallListEntryDirectionInbound
        && direction != KVCallListEntryDirectionOutbound)
        return Reply::fault(InvalidValue, QStringLiteral("unknown direction \"%1\"").arg(direction));
    if (!result.isEmpty() && result != KVCallListEntryResultAnswered && result != KVCallListEntryResultMissed)
        return Reply::fault(InvalidValue, QStringLiteral("unknown result \"%1\"").arg(result));
    QVariantList page;
    QString error;
    const bool ok
        = SimModel::query(c.user->callList, SimModel::callListKeys(), KVCallListEntryStartTimeKey, p.at(0).toDateTime(),
            p.at(1).toDateTime(), { { KVCallListEntryDirectionKey, direction }, { KVCallListEntryResultKey, result } },
            p.at(4).toString(), p.at(5).toString(), p.at(6).toLongLong(), p.at(7).toLongLong(), &page, &error);
    return queryReply(ok, page, error);
}

SimService::Reply SimService::serveDeleteCallListEntry(Context &c, const QVariantList &p)
{
    if (!c.user->removeRecord(c.user->callList, p.at(0).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such call-list entry"));
    return Reply::ok(true);
}

// --- fax list ---

SimService::Reply SimService::serveGetFaxList(Context &c, const QVariantList &p)
{
    const QString folder = p.at(2).toString();
    if (!folder.isEmpty() && !kFaxFolders.contains(folder))
        return Reply::fault(InvalidValue, QStringLiteral("unknown folder \"%1\"").arg(folder));
    QVariantList page;
    QString error;
    const bool ok = SimModel::query(c.user->faxes, SimModel::faxKeys(), KVFaxListEntryReceptionTimeKey,
        p.at(0).toDateTime(), p.at(1).toDateTime(), { { kFolder, folder } }, p.at(3).toString(), p.at(4).toString(),
        p.at(5).toLongLong(), p.at(6).toLongLong(), &page, &error);
    return queryReply(ok, page, error);
}

// Removes the document with the record, as both are kept under the same id. A file URL handed out
// earlier then yields no data, because its function looks for the record first.
SimService::Reply SimService::serveDeleteFaxListEntry(Context &c, const QVariantList &p)
{
    if (!c.user->removeRecord(c.user->faxes, p.at(0).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such fax"));
    c.user->faxDocuments.remove(p.at(0).toString());
    return Reply::ok(true);
}

SimService::Reply SimService::serveMoveFaxListEntry(Context &c, const QVariantList &p)
{
    // Points into the stored list, so the insert below changes the user's record itself. The
    // pointer must not be kept past a change to that list.
    QVariantMap *r = c.user->findRecord(c.user->faxes, p.at(0).toString());
    if (!r)
        return Reply::fault(UnknownEntry, QStringLiteral("no such fax"));
    if (!kFaxFolders.contains(p.at(1).toString()))
        return Reply::fault(InvalidValue, QStringLiteral("unknown folder"));
    r->insert(kFolder, p.at(1).toString());
    return Reply::ok(true);
}

// Publishes a function, not the file: the content is produced when the download asks for it.
// Therefore the function holds the user name and id and searches again, as the record may have
// been deleted by then. An uploaded document is preferred; otherwise, as for a fax from addFax, a
// page is generated from the record.
SimService::Reply SimService::serveGetFaxFileUrl(Context &c, const QVariantList &p)
{
    const QString id = p.at(0).toString();
    if (!c.user->findRecord(c.user->faxes, id))
        return Reply::fault(UnknownEntry, QStringLiteral("no such fax"));
    const QString userName = c.user->account.user;
    SimModel *model = m_model;
    const QUrl url = m_http->publish(QStringLiteral("fax/%1/%2").arg(userName, id), QStringLiteral(".pdf"),
        "application/pdf", [model, userName, id]() -> QByteArray {
            SimUser *user = model->user(userName);
            QVariantMap *fax = user ? user->findRecord(user->faxes, id) : nullptr;
            if (!fax)
                return QByteArray();
            if (user->faxDocuments.contains(id))
                return user->faxDocuments.value(id);
            return SimMedia::faxPdf({ QStringLiteral("Fax %1").arg(id),
                QStringLiteral("From %1").arg(fax->value(KVFaxListEntryCallerNumberKey).toString()),
                QStringLiteral("To %1").arg(fax->value(KVFaxListEntryCalledNumberKey).toString()),
                fax->value(KVFaxListEntryReceptionTimeKey).toDateTime().toString(Qt::ISODate) });
        });
    return Reply::ok(url.toString());
}

// --- voicemail list ---

SimService::Reply SimService::serveGetVoicemailList(Context &c, const QVariantList &p)
{
    const QString mailbox = p.at(2).toString(), folder = p.at(3).toString();
    if (!mailbox.isEmpty() && !c.user->hasMailbox(mailbox))
        return Reply::fault(UnknownEntry, QStringLiteral("no such mailbox"));
    if (!folder.isEmpty() && !kVoicemailFolders.contains(folder))
        return Reply::fault(InvalidValue, QStringLiteral("unknown folder \"%1\"").arg(folder));
    QVariantList page;
    QString error;
    const bool ok = SimModel::query(c.user->voicemails, SimModel::voicemailKeys(), KVVoicemailListEntryStartTimeKey,
        p.at(0).toDateTime(), p.at(1).toDateTime(),
        { { KVVoicemailListEntryMailboxIdKey, mailbox }, { kFolder, folder } }, p.at(4).toString(), p.at(5).toString(),
        p.at(6).toLongLong(), p.at(7).toLongLong(), &page, &error);
    return queryReply(ok, page, error);
}

SimService::Reply SimService::serveDeleteVoicemailListEntry(Context &c, const QVariantList &p)
{
    if (!c.user->removeRecord(c.user->voicemails, p.at(0).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such voicemail"));
    return Reply::ok(true);
}

SimService::Reply SimService::serveMoveVoicemailListEntry(Context &c, const QVariantList &p)
{
    QVariantMap *r = c.user->findRecord(c.user->voicemails, p.at(0).toString());
    if (!r)
        return Reply::fault(UnknownEntry, QStringLiteral("no such voicemail"));
    if (!kVoicemailFolders.contains(p.at(1).toString()))
        return Reply::fault(InvalidValue, QStringLiteral("unknown folder"));
    r->insert(kFolder, p.at(1).toString());
    return Reply::ok(true);
}

// Works like serveGetFaxFileUrl, except that there is no stored recording: the sound is made anew
// from the record for each download.
SimService::Reply SimService::serveGetVoicemailFileUrl(Context &c, const QVariantList &p)
{
    const QString id = p.at(0).toString();
    if (!c.user->findRecord(c.user->voicemails, id))
        return Reply::fault(UnknownEntry, QStringLiteral("no such voicemail"));
    const QString userName = c.user->account.user;
    SimModel *model = m_model;
    const QUrl url = m_http->publish(QStringLiteral("voicemail/%1/%2").arg(userName, id), QStringLiteral(".wav"),
        "audio/wav", [model, userName, id]() -> QByteArray {
            SimUser *user = model->user(userName);
            QVariantMap *vm = user ? user->findRecord(user->voicemails, id) : nullptr;
            if (!vm)
                return QByteArray();
            // The length passed on is capped at 30, so a record with a duration of 90 gets a
            // recording of 30 while the list still shows 90. The hash of the id varies the sound
            // from one voicemail to another and gives the same one again for the same id.
            return SimMedia::voicemailWav(qMin(vm->value(KVVoicemailListEntryDurationKey).toInt(), 30), qHash(id));
        });
    return Reply::ok(url.toString());
}

// Playing a voicemail or a mailbox: the phone system calls the user, who answers.
SimService::Reply SimService::playBack(Context &c, const QString &own)
{
    QString id, error;
    Ring call;
    call.from = kVoicemailNumber;
    call.name = QStringLiteral("Voicemail");
    call.outcome = QStringLiteral("answer");
    if (!ring(c.user->account.user, call, &id, &error))
        return Reply::fault(InvalidValue, error);
    // Overwrites the number startCall had filled in, the first of the account. This still reaches
    // the client's first notification because ring sends it from a timer, after this line.
    c.user->calls[id].calledNumber = own;
    return Reply::ok(true);
}

// An empty phone id means that the client leaves the choice open and is accepted.
bool SimService::hasPhone(const Context &c, const QString &phone)
{
    return phone.isEmpty() || c.user->account.phones.contains(phone);
}

// The voicemail id is checked for existence only; the call that follows is the same for each
// message.
SimService::Reply SimService::serveCallVoicemailWithNumber(Context &c, const QVariantList &p)
{
    if (!c.user->findRecord(c.user->voicemails, p.at(0).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such voicemail"));
    if (!isDialable(p.at(1).toString()))
        return Reply::fault(InvalidValue, QStringLiteral("not a dialable number"));
    return playBack(c, p.at(1).toString());
}

SimService::Reply SimService::serveCallVoicemailWithPhone(Context &c, const QVariantList &p)
{
    if (!c.user->findRecord(c.user->voicemails, p.at(0).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such voicemail"));
    if (!hasPhone(c, p.at(1).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such phone"));
    return playBack(c, c.user->account.numbers.first());
}

SimService::Reply SimService::serveGetMailboxes(Context &c, const QVariantList &)
{
    return Reply::ok(c.user->mailboxes);
}

SimService::Reply SimService::serveCallMailboxWithNumber(Context &c, const QVariantList &p)
{
    if (!c.user->hasMailbox(p.at(0).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such mailbox"));
    if (!isDialable(p.at(1).toString()))
        return Reply::fault(InvalidValue, QStringLiteral("not a dialable number"));
    return playBack(c, p.at(1).toString());
}

SimService::Reply SimService::serveCallMailboxWithPhone(Context &c, const QVariantList &p)
{
    if (!c.user->hasMailbox(p.at(0).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such mailbox"));
    if (!hasPhone(c, p.at(1).toString()))
        return Reply::fault(UnknownEntry, QStringLiteral("no such phone"));
    return playBack(c, c.user->account.numbers.first());
}

// --- redirects ---

SimService::Reply SimService::serveGetRedirectSettings(Context &c, const QVariantList &p)
{
    // The restriction picks a rule type or one of the user's numbers.
    const QString restriction = p.at(0).toString();
    QList<QVariantMap> rules;
    for (const QVariantMap &r : c.user->redirects) {
        if (restriction.isEmpty() || r.value(KVRedirectSettingTypeKey).toString() == restriction
            || r.value(KVRedirectSettingCalledNumberKey).toString() == restriction)
            rules << r;
    }
    QStringList keys = SimModel::redirectKeys();
    keys.removeAll(KVRedirectSettingMailboxesKey); // not an orderable value
    QVariantList page;
    QString error;
    if (!SimModel::query(rules, keys, QString(), QDateTime(), QDateTime(), {}, p.at(1).toString(), p.at(2).toString(),
            0, rules.size(), &page, &error))
        return Reply::fault(InvalidValue, error);
    return Reply::ok(page);
}

// Works on a copy of the rules and stores it at the end. Type and called number together identify
// a rule. A merged record takes the place of the stored one, so the number of rules and their
// order stay the same.
SimService::Reply SimService::applyRedirects(Context &c, const QVariantList &input)
{
    QList<QVariantMap> updated = c.user->redirects;
    for (const QVariant &v : input) {
        if (v.userType() != QMetaType::QVariantMap)
            return Reply::fault(BadParameters, QStringLiteral("redirect settings must be structs"));
        QVariantMap merged;
        QString error;
        if (!SimModel::mergeRedirect(*c.user, v.toMap(), &merged, &error))
            return Reply::fault(InvalidValue, error);
        for (QVariantMap &r : updated) {
            if (r.value(KVRedirectSettingTypeKey) == merged.value(KVRedirectSettingTypeKey)
                && r.value(KVRedirectSettingCalledNumberKey) == merged.value(KVRedirectSettingCalledNumberKey))
                r = merged;
        }
    }
    // All or nothing: one bad rule leaves every rule as it was.
    c.user->redirects = updated;
    return Reply::ok(true);
}

SimService::Reply SimService::serveSetRedirectSettings(Context &c, const QVariantList &p)
{
    return applyRedirects(c, p.at(0).toList());
}

SimService::Reply SimService::serveSetRedirectSetting(Context &c, const QVariantList &p)
{
    // Wraps the single record in a list so that both methods follow the same checks.
    return applyRedirects(c, QVariantList { p.at(0) });
}

// Creates the call and files it under its id, without telling a client or starting a timer; that
// is up to the caller. An incoming call has the other party as caller and the user as called side,
// an outgoing one the reverse. Without an own number the first of the account is used. The
// returned reference leads into the user's map and must not be used after the call is removed, so
// later steps work with the id.
SimCall &SimService::startCall(SimUser &user, bool inbound, const QString &other, const QString &otherName,
    const QString &ownNumber, const QString &id)
{
    SimCall call;
    call.id = id.isEmpty() ? m_model->newId(QStringLiteral("CALL")) : id;
    call.inbound = inbound;
    call.state = inbound ? RYPCallStateIncoming : RYPCallStateRequested;
    call.started = QDateTime::currentDateTimeUtc();
    const QString own = ownNumber.isEmpty() ? user.account.numbers.first() : ownNumber;
    call.callerNumber = inbound ? other : own;
    call.callerName = inbound ? otherName : user.account.displayName;
    call.calledNumber = inbound ? own : other;
    call.calledName = inbound ? user.account.displayName : otherName;
    return user.calls.insert(call.id, call).value();
}

// Runs a step after ms milliseconds, provided the call still exists and its generation has not
// changed in between. This is how pending steps are cancelled: the timer still fires, but finds a
// newer generation and does nothing. If answerCall raises it from 0 to 1, a step scheduled under 0
// is dropped and one scheduled afterwards runs. Whoever interrupts a call must therefore raise the
// generation first and schedule second.
void SimService::later(int ms, const QString &userName, const QString &callId, std::function<void()> step)
{
    SimUser *user = m_model->user(userName);
    if (!user || !user->calls.contains(callId))
        return;
    const int generation = user->calls.value(callId).generation;
    // With this as the context object, Qt drops the timer if the service is destroyed first.
    QTimer::singleShot(ms, this, [this, userName, callId, generation, step] {
        SimUser *user = m_model->user(userName);
        if (user && user->calls.contains(callId) && user->calls.value(callId).generation == generation)
            step();
    });
}

// Stores the new state and then reports it. The generation is left alone, because this is also
// called from the steps of a running chain, which would otherwise cancel their own follow-up.
void SimService::setCallState(const QString &userName, const QString &callId, const QString &state)
{
    SimUser *user = m_model->user(userName);
    if (!user || !user->calls.contains(callId))
        return;
    SimCall &call = user->calls[callId];
    call.state = state;
    // The only place where connected is set. endCall tells an answered call from a missed one by
    // it, since the state itself is HANGUP by then.
    if (state == RYPCallStateConnected)
        call.connected = QDateTime::currentDateTimeUtc();
    // A name that was never given is a null QString; the record carries kEmpty in its place, so
    // the key is there with a string value.
    const QVariantMap record { { kId, call.id }, { KVCallStateStateKey, state },
        { KVCallStateTimestampKey, QDateTime::currentDateTimeUtc() }, { KVCallStateCallerNumberKey, call.callerNumber },
        { KVCallStateCallerNameKey, call.callerName.isNull() ? kEmpty : call.callerName },
        { KVCallStateCalledNumberKey, call.calledNumber },
        { KVCallStateCalledNameKey, call.calledName.isNull() ? kEmpty : call.calledName } };
    for (const QString &jid : user->resourcesProviding(RYPClientCallService))
        Q_EMIT notify(jid, RYPReceiveCallStateMethod, { record });
}

// Ends a call and turns it into a call-list entry with an id of its own. A call that is already
// gone is ignored, so a second call does not add a second entry.
void SimService::endCall(const QString &userName, const QString &callId)
{
    SimUser *user = m_model->user(userName);
    if (!user || !user->calls.contains(callId))
        return;
    // Has to come before the take below, because setCallState looks the call up in the map and
    // would otherwise report nothing.
    setCallState(userName, callId, RYPCallStateHangup);
    const SimCall call = user->calls.take(callId);
    const bool answered = call.connected.isValid();
    QVariantMap entry;
    entry.insert(kId, m_model->newId(QStringLiteral("C")));
    entry.insert(KVCallListEntryCallerNumberKey, call.callerNumber);
    entry.insert(KVCallListEntryCalledNumberKey, call.calledNumber);
    entry.insert(KVCallListEntryCallDescriptionKey, (call.inbound ? call.callerName : call.calledName) + kEmpty);
    entry.insert(KVCallListEntryStartTimeKey, call.started);
    // Counted from the connection, not from the start of the call, and at least 1 if answered: a
    // call that was connected for 0.4 seconds has 0 whole seconds and is listed with 1. An
    // unanswered call gets 0.
    entry.insert(KVCallListEntryDurationKey,
        answered ? qMax<qint64>(1, call.connected.secsTo(QDateTime::currentDateTimeUtc())) : 0);
    entry.insert(
        KVCallListEntryDirectionKey, call.inbound ? KVCallListEntryDirectionInbound : KVCallListEntryDirectionOutbound);
    entry.insert(KVCallListEntryResultKey, answered ? KVCallListEntryResultAnswered : KVCallListEntryResultMissed);
    entry.insert(KVCallListEntryVoicemailIdKey, kEmpty);
    // New entries go to the end of the list. runIncoming relies on that when it adds the voicemail
    // id to the last entry.
    user->callList << entry;
}

// The control methods name a call without its user, so the users are searched in the order of
// their names and the first one with such a call is taken. Without a match the result is null and
// userName is left as it was.
SimUser *SimService::findCallOwner(const QString &callId, QString *userName)
{
    for (const QString &name : m_model->userNames()) {
        SimUser *user = m_model->user(name);
        if (user->calls.contains(callId)) {
            *userName = name;
            return user;
        }
    }
    return nullptr;
}

// Lets a call come in. The input is checked in full before startCall, so a refused request leaves
// no call behind. With a stepMs of 1000, incoming is reported at once and ringing after 1000 ms;
// then an answered call connects at 2000, a hangup ends it at 2000 and a missed call ends at 4000.
bool SimService::ring(const QString &userName, const Ring &incoming, QString *callId, QString *error)
{
    static const QStringList outcomes
        = { QStringLiteral("answer"), QStringLiteral("missed"), QStringLiteral("hangup"), QStringLiteral("wait") };
    SimUser *user = m_model->user(userName);
    if (!user) {
        *error = QStringLiteral("no user \"%1\"").arg(userName);
        return false;
    }
    if (incoming.withheld && !incoming.from.isEmpty()) {
        *error = QStringLiteral("a withheld caller has no number");
        return false;
    }
    // An empty number is not dialable, so a caller without a number must be marked as withheld.
    if (!incoming.withheld && !isDialable(incoming.from)) {
        *error = QStringLiteral("not a phone number: \"%1\"").arg(incoming.from);
        return false;
    }
    if (!outcomes.contains(incoming.outcome)) {
        *error = QStringLiteral("outcome must be answer, missed, hangup or wait");
        return false;
    }
    // The empty string, not a missing value, goes out for a withheld number.
    const SimCall &call = startCall(*user, true, incoming.withheld ? kEmpty : incoming.from, incoming.name, QString());
    *callId = call.id;
    const QString id = call.id;
    const QString outcome = incoming.outcome;
    const bool leaveVoicemail = incoming.leaveVoicemail;
    // Even the first state waits for the event loop, so the caller has the call id, and playBack
    // can set the called number, before a client hears of the call.
    later(0, userName, id, [this, userName, id, outcome, leaveVoicemail] {
        setCallState(userName, id, RYPCallStateIncoming);
        later(m_config.stepMs, userName, id, [this, userName, id, outcome, leaveVoicemail] {
            setCallState(userName, id, RYPCallStateRinging);
            runIncoming(userName, id, outcome, leaveVoicemail);
        });
    });
    return true;
}

// Decides how a ringing call goes on. For "wait" nothing is scheduled, and the call rings until
// answerCall or a hangup ends the wait. The leaveVoicemail flag has an effect only for "missed"
// and "hangup".
void SimService::runIncoming(const QString &userName, const QString &id, const QString &outcome, bool leaveVoicemail)
{
    const int step = m_config.stepMs;
    if (outcome == QLatin1String("answer")) {
        later(step, userName, id, [this, userName, id] {
            setCallState(userName, id, RYPCallStateConnected);
            later(m_config.connectedMs, userName, id, [this, userName, id] { endCall(userName, id); });
        });
    } else if (outcome == QLatin1String("missed") || outcome == QLatin1String("hangup")) {
        // A missed call rings out; a rejected one ends after one step.
        const int ringFor = outcome == QLatin1String("missed") ? 3 * step : step;
        later(ringFor, userName, id, [this, userName, id, leaveVoicemail] {
            // Needs no null check, as later has just confirmed that both the user and the call
            // exist.
            SimUser *user = m_model->user(userName);
            // Copied first, because endCall removes the call and the voicemail still needs its
            // number and name.
            const SimCall call = user->calls.value(id);
            endCall(userName, id);
            if (leaveVoicemail) {
                const QVariantMap vm = addVoicemailRecord(*user, call.callerNumber, call.callerName, QString());
                // The last entry is the one endCall has just appended for this call, so the two
                // steps must stay in this order with nothing added to the call list between them.
                user->callList.last().insert(KVCallListEntryVoicemailIdKey, vm.value(kId));
            }
        });
    }
}

// Answers on the user's behalf. Outgoing calls and calls already connected are refused; a call
// that has not got as far as ringing may be answered as well.
bool SimService::answerCall(const QString &callId, QString *error)
{
    QString userName;
    SimUser *user = findCallOwner(callId, &userName);
    if (!user || !user->calls.value(callId).inbound || user->calls.value(callId).connected.isValid()) {
        *error = QStringLiteral("no ringing incoming call \"%1\"").arg(callId);
        return false;
    }
    // Cancels what ring had planned, such as the end of a missed call, which would otherwise cut
    // off the conversation. It comes before later so that the new end of the call belongs to the
    // new generation.
    ++user->calls[callId].generation;
    setCallState(userName, callId, RYPCallStateConnected);
    later(m_config.connectedMs, userName, callId, [this, userName, callId] { endCall(userName, callId); });
    return true;
}

// Unlike serveHangupCall it ends the call before returning, as no client is waiting for an answer
// that must go first. The call-list entry exists when it returns.
bool SimService::hangupCall(const QString &callId, QString *error)
{
    QString userName;
    SimUser *user = findCallOwner(callId, &userName);
    if (!user) {
        *error = QStringLiteral("no call \"%1\"").arg(callId);
        return false;
    }
    ++user->calls[callId].generation;
    endCall(userName, callId);
    return true;
}

QVariantMap SimService::addVoicemailRecord(
    SimUser &user, const QString &from, const QString &name, const QString &mailboxId)
{
    // The first mailbox stands in when the id is empty or matches none, as for a voicemail left by
    // a missed call. The user must have at least one mailbox.
    QVariantMap box = user.mailboxes.first().toMap();
    for (const QVariant &m : user.mailboxes) {
        if (m.toMap().value(kId).toString() == mailboxId)
            box = m.toMap();
    }
    QVariantMap vm;
    vm.insert(kId, m_model->newId(QStringLiteral("V")));
    vm.insert(KVVoicemailListEntryMailboxIdKey, box.value(kId));
    vm.insert(KVVoicemailListEntryMailboxNameKey, box.value(KVMailboxListEntryNameKey));
    vm.insert(KVVoicemailListEntryFolderKey, KVVoicemailListFolderInbox);
    vm.insert(KVVoicemailListEntryCalledNumberKey, user.account.numbers.first());
    vm.insert(KVVoicemailListEntryCallerNumberKey, from);
    vm.insert(KVVoicemailListEntryCallDescriptionKey, name + kEmpty);
    vm.insert(KVVoicemailListEntryStartTimeKey, QDateTime::currentDateTimeUtc());
    // A fixed length, below the cap of 30 in serveGetVoicemailFileUrl, so list and recording
    // agree.
    vm.insert(KVVoicemailListEntryDurationKey, 12);
    user.voicemails << vm;
    return vm;
}

// Refuses an unknown mailbox itself, because addVoicemailRecord would quietly use the first one.
// No notification goes out; a client sees the message with its next query.
bool SimService::addVoicemail(
    const QString &userName, const QString &from, const QString &mailboxId, QString *id, QString *error)
{
    SimUser *user = m_model->user(userName);
    if (!user) {
        *error = QStringLiteral("no user \"%1\"").arg(userName);
        return false;
    }
    if (!isDialable(from)) {
        *error = QStringLiteral("not a phone number: \"%1\"").arg(from);
        return false;
    }
    if (!mailboxId.isEmpty() && !user->hasMailbox(mailboxId)) {
        *error = QStringLiteral("no mailbox \"%1\"").arg(mailboxId);
        return false;
    }
    *id = addVoicemailRecord(*user, from, QString(), mailboxId).value(kId).toString();
    return true;
}

// Adds a received fax to the NEW folder. No document is stored for it, so a download gets the
// generated page.
bool SimService::addFax(const QString &userName, const QString &from, QString *id, QString *error)
{
    SimUser *user = m_model->user(userName);
    if (!user) {
        *error = QStringLiteral("no user \"%1\"").arg(userName);
        return false;
    }
    if (!isDialable(from)) {
        *error = QStringLiteral("not a phone number: \"%1\"").arg(from);
        return false;
    }
    QVariantMap fax;
    fax.insert(kId, m_model->newId(QStringLiteral("F")));
    fax.insert(KVFaxListEntryCallerNumberKey, from);
    fax.insert(KVFaxListEntryCalledNumberKey, user->account.numbers.first());
    fax.insert(KVFaxListEntryCallDescriptionKey, kEmpty);
    fax.insert(KVFaxListEntryFolderKey, KVFaxListFolderNew);
    fax.insert(KVFaxListEntryReceptionTimeKey, QDateTime::currentDateTimeUtc());
    fax.insert(KVFaxListEntryisPartialKey, false);
    user->faxes << fax;
    *id = fax.value(kId).toString();
    return true;
}

// Ends the login of one resource, or of all logged-in resources of the user if jid is empty. The
// reset message goes only to those that announced the connection service. With A and B logged in
// and only A having announced it, both lose their login but only A is told.
bool SimService::resetConnection(const QString &userName, const QString &jid, QString *error)
{
    SimUser *user = m_model->user(userName);
    if (!user) {
        *error = QStringLiteral("no user \"%1\"").arg(userName);
        return false;
    }
    if (!jid.isEmpty() && !user->loggedIn.contains(jid)) {
        *error = QStringLiteral("%1 is not logged in").arg(jid);
        return false;
    }
    // Must be collected before the loop below, which removes the announcements it is based on.
    QStringList targets = user->resourcesProviding(RYPClientConnectionService);
    if (!jid.isEmpty())
        targets = targets.contains(jid) ? QStringList { jid } : QStringList();
    // A reset ends the protocol login; the client logs in again.
    const QStringList reset = jid.isEmpty() ? user->loggedIn.values() : QStringList { jid };
    for (const QString &r : reset) {
        user->loggedIn.remove(r);
        user->providedServices.remove(r);
    }
    // Sent after the logins were cleared. The other way round, a client that reacts at once by
    // logging in could have its new login wiped.
    for (const QString &target : targets)
        Q_EMIT notify(target, RYPResetMethod, { true });
    return true;
}

// Prepares a single wrong answer for the next request of this method, from whichever user it
// comes. Setting it again before that request replaces the failure kind; they do not add up.
bool SimService::failNext(const QString &method, const QString &kind, QString *error)
{
    Reply::Kind k;
    // Kept in a set of its own, since a garbage page is sent as a successful reply and so has no
    // Reply::Kind.
    if (kind == QLatin1String("garbage")) {
        if (!m_methods.contains(method) || !method.endsWith(QLatin1String("List"))) {
            *error = QStringLiteral("garbage is for the list queries");
            return false;
        }
        m_garbageNext.insert(method);
        return true;
    }
    if (kind == QLatin1String("fault"))
        k = Reply::Fault;
    else if (kind == QLatin1String("error"))
        k = Reply::Error;
    else if (kind == QLatin1String("silence"))
        k = Reply::Silence;
    else {
        *error = QStringLiteral("kind must be fault, error, silence or garbage");
        return false;
    }
    if (!m_methods.contains(method)) {
        *error = QStringLiteral("unknown method \"%1\"").arg(method);
        return false;
    }
    m_failNext.insert(method, k);
    return true;
}

bool SimService::failNextDownloads(int count, QString *error)
{
    if (count < 0 || count > 1000) {
        *error = QStringLiteral("count must be 0 to 1000");
        return false;
    }
    m_http->failNextRequests(count);
    return true;
}

// Applies to the next fax whose document arrives intact, whoever sends it. A failed upload does
// not use it up.
bool SimService::setNextFaxOutcome(const QString &state, QString *error)
{
    if (!kFaxOutcomes.contains(state)) {
        *error = QStringLiteral("outcome must be one of %1").arg(kFaxOutcomes.join(QLatin1String(", ")));
        return false;
    }
    m_nextFaxOutcome = state;
    return true;
}

// Stores the state and time before emitting, so serveGetFaxState agrees with what was announced.
// The first call for a fax also makes its state non-empty, which closes it for further uploads.
void SimService::notifyFax(const QString &userName, const QString &faxId, const QString &state)
{
    SimUser *user = m_model->user(userName);
    if (!user || !user->sentFaxes.contains(faxId))
        return;
    SimFax &fax = user->sentFaxes[faxId];
    fax.state = state;
    fax.timestamp = QDateTime::currentDateTimeUtc();
    const QVariantMap record { { kId, faxId }, { KVFaxStateStateKey, state },
        { KVFaxStateTimestampKey, fax.timestamp } };
    for (const QString &jid : user->resourcesProviding(RYPClientFaxService))
        Q_EMIT notify(jid, RYPReceiveFaxStateMethod, { record });
}

// Plays out a fax after its upload. A bad document leads straight to failed; otherwise, with a
// faxStepMs of 1000, waiting is reported at once, sending after 1000 ms and the outcome after
// 2000. Faxes have no generation like calls, so a run that has begun is not cancelled.
void SimService::runFax(const QString &userName, const QString &faxId, bool documentOk)
{
    if (!documentOk) {
        notifyFax(userName, faxId, RYPFaxStateFailed);
        return;
    }
    // Taken and cleared at the start, so an outcome set while this fax is on its way goes to the
    // next one.
    QString outcome = m_nextFaxOutcome.isEmpty() ? RYPFaxStateSent : m_nextFaxOutcome;
    m_nextFaxOutcome.clear();
    const int step = m_config.faxStepMs;
    notifyFax(userName, faxId, RYPFaxStateWaiting);
    QTimer::singleShot(step, this, [this, userName, faxId, outcome, step] {
        notifyFax(userName, faxId, RYPFaxStateSending);
        QTimer::singleShot(step, this, [this, userName, faxId, outcome] {
            notifyFax(userName, faxId, outcome);
            SimUser *user = m_model->user(userName);
            if (outcome != RYPFaxStateSent || !user)
                return;
            // A sent fax shows up in the SENT folder with its document.
            QVariantMap entry;
            // The list entry gets its own id, separate from the one the client knows from sendFax,
            // so the file must be requested with the id from the fax list.
            const QString id = m_model->newId(QStringLiteral("F"));
            entry.insert(kId, id);
            entry.insert(KVFaxListEntryCallerNumberKey, user->account.numbers.first());
            entry.insert(KVFaxListEntryCalledNumberKey, user->sentFaxes.value(faxId).number);
            entry.insert(KVFaxListEntryCallDescriptionKey, kEmpty);
            entry.insert(KVFaxListEntryFolderKey, KVFaxListFolderSent);
            entry.insert(KVFaxListEntryReceptionTimeKey, QDateTime::currentDateTimeUtc());
            entry.insert(KVFaxListEntryisPartialKey, false);
            user->faxes << entry;
            // Moves the document from the sending id to the entry's id, where serveGetFaxFileUrl
            // looks for it. With another outcome no entry is made and the document stays under the
            // sending id.
            user->faxDocuments.insert(id, user->faxDocuments.take(faxId));
        });
    });
}
