/*
 * Keeps one record per call id and moves it along as states arrive. handleCallState checks the
 * values, finds or creates the record in m_calls and acts on the state: a call's first state can
 * set direction, names and images, open a panel and start a lookup, while later ones change the
 * title or fade the panel. Lookup results come back through numberLookupFoundResult, which moves
 * to this object's thread before it touches a record. m_pendingLookups and m_released together
 * decide when a record is deleted: the panels must have released it and no lookup may be
 * outstanding.
 */
#include "KVCallStates.h"

#include "KVLocalizedString.h"
#include "KVPanelController.h"
#include "KVPhoneCall.h"
#include "SOASLLogger.h"
#include "ZNTCallerLookup.h"
#include "ZNTPerson.h"

#include <QImage>
#include <QThread>

#include <KContacts/Addressee>

namespace {

// Call-state names to their order in a call's life.
const QHash<QString, int> &callStateTransformer()
{
    // The numbers serve as case labels in handleCallState; changing one here means changing the
    // switch there.
    static const QHash<QString, int> table { { QStringLiteral("REQUESTED"), 0 }, { QStringLiteral("PROCEEDING"), 1 },
        { QStringLiteral("INCOMING"), 2 }, { QStringLiteral("RINGBACK"), 3 }, { QStringLiteral("RINGING"), 4 },
        { QStringLiteral("CONNECTED"), 5 }, { QStringLiteral("HANGUP"), 6 } };
    return table;
}

// A call-state value that must be text; numbers are accepted as their decimal form.
bool textValue(const QVariant &value, QString *out)
{
    // An absent value passes as a null string, so callers can tell it from text; maps, lists and
    // other types fail.
    if (!value.isValid() || value.isNull()) {
        *out = QString();
        return true;
    }
    switch (value.userType()) {
    case QMetaType::QString:
        *out = value.toString();
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        *out = value.toString();
        return true;
    default:
        return false;
    }
}

// The panels' images (SVG, with the call windows' resources); null where those are not linked.
// Rendered once: every call shows the same direction and placeholder images.
QImage namedImage(const QString &name)
{
    // Not locked, so for the main thread only. An image that fails to load is cached as a null
    // image and not tried again.
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, QImage(QStringLiteral(":/images/%1.svg").arg(name)));
    return it.value();
}

} // namespace

KVCallStates::KVCallStates(KVPanelController *panels, ZNTCallerLookup *lookup, QObject *parent)
    : QObject(parent)
    , m_panels(panels)
    , m_lookup(lookup)
{
    connect(m_panels, &KVPanelController::callReleased, this, &KVCallStates::releaseCall);
    connect(m_panels, &KVPanelController::lookupRequested, this, &KVCallStates::lookupCaller);
}

KVCallStates::~KVCallStates() = default;

void KVCallStates::handleCallState(const QVariantMap &d)
{
    // The texts are checked before a record is looked up or created, so a rejected state leaves
    // m_calls unchanged and emits no signal. An absent state passes textValue as null and is then
    // refused as unknown.
    QString callId, stateName, timestampText;
    if (!textValue(d.value(QStringLiteral("id")), &callId) || callId.isEmpty()
        || !textValue(d.value(QStringLiteral("state")), &stateName)) {
        SOASLLogger::shared()->error("%s call state without a usable id or state: %@", Q_FUNC_INFO, d);
        return;
    }
    stateName = stateName.toUpper();
    const auto known = callStateTransformer().constFind(stateName);
    if (known == callStateTransformer().constEnd()) {
        SOASLLogger::shared()->error("%s unknown call state %@ for %@", Q_FUNC_INFO, stateName, callId);
        return;
    }
    QString callerNumber, callerName, calledNumber, calledName;
    if (!textValue(d.value(QStringLiteral("callerNumber")), &callerNumber)
        || !textValue(d.value(QStringLiteral("callerName")), &callerName)
        || !textValue(d.value(QStringLiteral("calledNumber")), &calledNumber)
        || !textValue(d.value(QStringLiteral("calledName")), &calledName)) {
        SOASLLogger::shared()->error("%s call state with values of the wrong type: %@", Q_FUNC_INFO, d);
        return;
    }
    QDateTime timestamp = d.value(QStringLiteral("timestamp")).toDateTime();
    if (!timestamp.isValid())
        timestamp = QDateTime::currentDateTime();

    KVPhoneCall *call = nullptr;
    for (KVPhoneCall *c : qAsConst(m_calls)) {
        if (c->callId() == callId)
            call = c;
    }
    const bool isNew = !call;
    if (isNew) {
        call = KVPhoneCall::phoneCallWithId(callId, this);
        m_calls.append(call);
        Q_EMIT callsChanged();
    }
    auto copyFields = [&] {
        call->setCallState(stateName);
        call->setTimestamp(timestamp);
        call->setCallerNumber(callerNumber.isNull() ? QLatin1String("") : callerNumber);
        call->setCallerName(callerName.isNull() ? QLatin1String("") : callerName);
        call->setCalledNumber(calledNumber.isNull() ? QLatin1String("") : calledNumber);
        call->setCalledName(calledName.isNull() ? QLatin1String("") : calledName);
    };
    // The first state of a call names its direction: the other party gets the name the phone
    // system gave for the number (now or on an earlier call) or a placeholder name and picture,
    // a panel opens and the lookup looks for the address book's.
    auto startCall = [&](bool incoming) {
        copyFields();
        const QString number = incoming ? call->callerNumber() : call->calledNumber();
        const QString given = incoming ? call->callerName() : call->calledName();
        QString name = given;
        // The name the phone system gave wins and is remembered; else the last one given for this
        // number is used. If 4711 called as "Anna", a later call placed to 4711 without a name
        // shows "Anna". The placeholder below is never remembered, as only the given name is
        // stored.
        if (given.isEmpty())
            name = nameGivenFor(number);
        else
            rememberName(number, given);
        if (name.isEmpty())
            name = KVLocalizedString(QStringLiteral("UnknownCaller"), QStringLiteral("Unknown"));
        if (incoming)
            call->setCallerName(name);
        else
            call->setCalledName(name);
        call->setDirectionImage(
            namedImage(incoming ? QStringLiteral("icon-eingehend") : QStringLiteral("icon-ausgehend")));
        call->setUserImage(namedImage(QStringLiteral("UnknownCaller")));
        const QString event = incoming ? QStringLiteral("IncomingCallEvent") : QStringLiteral("OutgoingCallEvent");
        call->setTitle(event);
        call->setIncoming(incoming);
        call->setRinging(true);
        // With the event switched off the record still exists and follows later states, but gets
        // no panel and no lookup from here.
        if (m_panels->isEventActive(event)) {
            startLookup(call, call->remoteNumber());
            m_panels->openMonitor(call, false);
        }
    };
    switch (known.value()) {
    case 1: // PROCEEDING
    case 3: // RINGBACK
        // Only a call's first state sets it up. A RINGBACK after PROCEEDING leaves the record as
        // it is, so a name found by a lookup in the meantime is not overwritten.
        if (isNew)
            startCall(false);
        break;
    case 2: // INCOMING
        if (isNew)
            startCall(true);
        break;
    case 4: // RINGING
        call->setCallState(stateName);
        break;
    case 5: { // CONNECTED
        const QString event
            = call->incoming() ? QStringLiteral("IncomingCallEvent") : QStringLiteral("OutgoingCallEvent");
        if (m_panels->shouldEventClose(event))
            m_panels->fadePanelOf(callId);
        call->setCallState(stateName);
        call->setCallCount(0);
        break;
    }
    case 6: { // HANGUP
        call->setRinging(false);
        QString event;
        // This reads the previous state, so it must run before setCallState below. An incoming
        // call that goes from RINGING to HANGUP becomes a missed call; from CONNECTED to HANGUP it
        // stays an ordinary incoming one. An unanswered outgoing call keeps its outgoing event.
        if (call->incoming() && call->callState() != QLatin1String("CONNECTED")) {
            call->setTitle(QStringLiteral("MissedCall"));
            event = QStringLiteral("MissedIncomingCallEvent");
        } else {
            event = call->incoming() ? QStringLiteral("IncomingCallEvent") : QStringLiteral("OutgoingCallEvent");
        }
        if (m_panels->shouldEventClose(event))
            m_panels->fadePanelOf(callId);
        call->setCallState(stateName);
        break;
    }
    default: // REQUESTED
        break;
    }
    // The record can still be used here even if fading released it, because releaseCall defers the
    // deletion.
    Q_EMIT callStateHandled(call);
}

void KVCallStates::rememberName(const QString &number, const QString &name)
{
    // Calls without a number would otherwise share one entry and take over each other's names.
    if (number.isEmpty())
        return;
    // The old entry goes first, so a number occurs once. Adding a known number to a full list of
    // 64 makes 63 and then 64, and no other entry is lost; a new number makes 65 and drops the
    // oldest.
    for (int i = 0; i < m_namesGiven.size(); ++i) {
        if (m_namesGiven.at(i).first == number) {
            m_namesGiven.removeAt(i);
            break;
        }
    }
    m_namesGiven.prepend({ number, name });
    if (m_namesGiven.size() > NamesKept)
        m_namesGiven.removeLast();
}

QString KVCallStates::nameGivenFor(const QString &number) const
{
    if (number.isEmpty())
        return QString();
    for (const auto &entry : m_namesGiven) {
        if (entry.first == number)
            return entry.second;
    }
    return QString();
}

// The count holds the lookups under way for this call. A result delivered from another thread is
// handled from the event loop, so it finds the count already raised.
void KVCallStates::startLookup(KVPhoneCall *call, const QString &number)
{
    if (number.isEmpty() || !m_lookup)
        return;
    // The panel is already shown; a company directory's answer, later, fills in the name.
    if (m_lookup->startLookupForNumber(number, this, call, ZNTCallerLookup::AddressBookThenCompanyDirectoryLookup))
        ++m_pendingLookups[call];
}

void KVCallStates::lookupCaller(KVPhoneCall *call)
{
    if (call && m_calls.contains(call))
        startLookup(call, call->remoteNumber());
}

void KVCallStates::numberLookupFoundResult(const QVariantMap &result, void *context)
{
    // The lookup's thread blocks until this object's thread has handled the result. This object's
    // thread must therefore not wait for the lookup's thread meanwhile, or both hang.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, result, context] { numberLookupFoundResult(result, context); }, Qt::BlockingQueuedConnection);
        return;
    }
    auto *call = static_cast<KVPhoneCall *>(context);
    // Until it is found here the pointer is only compared, not followed. releaseCall does not
    // delete a record that has an entry, so one that is found can be used.
    if (!m_pendingLookups.contains(call))
        return; // not a record of ours
    if (result.isEmpty())
        SOASLLogger::shared()->error("%s empty lookup result", Q_FUNC_INFO);
    else
        applyLookupResult(result, call);
    // Two lookups give a count of 2: the first result leaves 1, the second 0, and then a record
    // already released is deleted. An empty result counts too, or the record would be kept on.
    if (--m_pendingLookups[call] <= 0) {
        m_pendingLookups.remove(call);
        if (m_released.remove(call))
            call->deleteLater();
    }
}

void KVCallStates::applyLookupResult(const QVariantMap &result, KVPhoneCall *call)
{
    const QVariantList matches = result.value(QStringLiteral("addressBookMatchesArray")).toList();
    // Address book matches win over a company directory entry, and the first match is the one
    // used. Empty names, companies and ids do not overwrite what the record already has.
    if (!matches.isEmpty()) {
        const auto person = matches.first().value<KContacts::Addressee>();
        const bool hasName = !person.givenName().isEmpty() || !person.familyName().isEmpty();
        const QString name = hasName ? ZNTPerson::fullNameStartingFirst(person) : ZNTPerson::displayName(person);
        if (!name.isEmpty()) {
            if (call->incoming())
                call->setCallerName(name);
            else
                call->setCalledName(name);
        }
        if (!person.organization().isEmpty())
            call->setCompany(person.organization());
        if (!person.uid().isEmpty())
            call->setAddressBookUID(person.uid());
    } else if (result.value(ZNTPhoneNumberLookupIsCompanyDirectoryLookupKey).toBool()) {
        const QString name = result.value(ZNTPhoneNumberLookupNameKey).toString();
        if (!name.isEmpty()) {
            if (call->incoming())
                call->setCallerName(name);
            else
                call->setCalledName(name);
        }
        const QString company = result.value(ZNTPhoneNumberLookupCompanyKey).toString();
        if (!company.isEmpty())
            call->setCompany(company);
        call->setDirectoryEntry(result.value(ZNTPhoneNumberLookupDirectoryEntryKey).toMap());
    }
    // Absent or unreadable data gives a null image, and the present picture stays.
    const QImage image = QImage::fromData(result.value(QStringLiteral("imageData")).toByteArray());
    if (!image.isNull())
        call->setUserImage(image);
    call->setTitle(call->title());
}

void KVCallStates::releaseCall(KVPhoneCall *call)
{
    if (!m_calls.removeAll(call))
        return;
    Q_EMIT callsChanged();
    // A lookup still working on the record keeps it until its result is handled.
    if (m_pendingLookups.contains(call))
        m_released.insert(call);
    else
        call->deleteLater();
}
