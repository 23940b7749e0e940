/*
 * Holds one call's values and announces a change together with the derived texts that depend on
 * it. Setters store the value first and emit afterwards, so a slot that reads remoteInfo,
 * callCountText or headerTitle already sees the new state. Those texts are computed on every read,
 * so a new dependency of a text on a field needs the matching signal in that field's setter.
 * dictionaryRepresentation() copies the fields out for scripts in a fixed order.
 */
#include "KVPhoneCall.h"

#include "KVLocalizedString.h"

#include <QCoreApplication>
#include <QLocale>

const QString KVPhoneCallCallIdKey = QStringLiteral("id");
const QString KVPhoneCallCallStateKey = QStringLiteral("state");
const QString KVPhoneCallTimestampKey = QStringLiteral("timestamp");
const QString KVPhoneCallCallerNumberKey = QStringLiteral("callerNumber");
const QString KVPhoneCallCallerNameKey = QStringLiteral("callerName");
const QString KVPhoneCallCalledNumberKey = QStringLiteral("calledNumber");
const QString KVPhoneCallCalledNameKey = QStringLiteral("CalledName");
const QString KVPhoneCallCompanyKey = QStringLiteral("company");
const QString KVPhoneCallIncomingKey = QStringLiteral("incoming");
const QString KVPhoneCallRingingKey = QStringLiteral("ringing");
const QString KVPhoneCallTitleKey = QStringLiteral("title");
const QString KVPhoneCallDirectionImageKey = QStringLiteral("directionimage");
const QString KVPhoneCallUserImageKey = QStringLiteral("userimage");

KVPhoneCall::KVPhoneCall(QObject *parent)
    : QObject(parent)
{
}

KVPhoneCall *KVPhoneCall::phoneCall(QObject *parent) { return new KVPhoneCall(parent); }

KVPhoneCall *KVPhoneCall::phoneCallWithId(const QString &callId, QObject *parent)
{
    auto *call = new KVPhoneCall(parent);
    call->setCallId(callId);
    return call;
}

// Qt compares a null and an empty QString as equal, so isNull() is compared as well; without it a
// change between "empty" and "absent" would be dropped. The trailing argument takes the extra
// signals for derived values, which go out after the field's own signal.
#define KV_SETTER(Name, member, signal, ...)                                                                           \
    void KVPhoneCall::Name(const decltype(member) &value)                                                              \
    {                                                                                                                  \
        if (member == value && member.isNull() == value.isNull())                                                      \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
        __VA_ARGS__                                                                                                    \
    }

KV_SETTER(setCallId, m_callId, callIdChanged)
KV_SETTER(setCallState, m_callState, callStateChanged)
KV_SETTER(setTimestamp, m_timestamp, timestampChanged, Q_EMIT headerTitleChanged();)
KV_SETTER(setCallerNumber, m_callerNumber, callerNumberChanged, Q_EMIT remoteInfoChanged();)
KV_SETTER(setCallerName, m_callerName, callerNameChanged, Q_EMIT remoteInfoChanged();)
KV_SETTER(setCalledNumber, m_calledNumber, calledNumberChanged, Q_EMIT remoteInfoChanged();)
KV_SETTER(setCalledName, m_calledName, calledNameChanged, Q_EMIT remoteInfoChanged();)
KV_SETTER(setCompany, m_company, companyChanged, Q_EMIT remoteInfoChanged();)
KV_SETTER(setUserImage, m_userImage, userImageChanged, Q_EMIT remoteInfoChanged();)
KV_SETTER(setDirectionImage, m_directionImage, directionImageChanged)
KV_SETTER(setAddressBookUID, m_addressBookUID, addressBookUIDChanged)
#undef KV_SETTER

void KVPhoneCall::setTitle(const QString &value)
{
    m_title = value;
    Q_EMIT titleChanged();
    Q_EMIT headerTitleChanged();
}

void KVPhoneCall::setIncoming(bool value)
{
    if (m_incoming == value)
        return;
    // The direction decides which side is the remote one, whether a count is shown and whether the
    // title takes its "P" form, so the three derived signals follow the field's own.
    m_incoming = value;
    Q_EMIT incomingChanged();
    Q_EMIT remoteInfoChanged();
    Q_EMIT callCountTextChanged();
    Q_EMIT headerTitleChanged();
}

void KVPhoneCall::setRinging(bool value)
{
    if (m_ringing == value)
        return;
    // Only the count text depends on ringing: it appears once an incoming call stops ringing.
    m_ringing = value;
    Q_EMIT ringingChanged();
    Q_EMIT callCountTextChanged();
}

void KVPhoneCall::setCallCount(quint64 value)
{
    if (m_callCount == value)
        return;
    m_callCount = value;
    Q_EMIT callCountChanged();
    Q_EMIT callCountTextChanged();
    Q_EMIT headerTitleChanged();
}

QString KVPhoneCall::remoteInfo() const
{
    // Only a null company leaves out the second line; an empty one still adds the line break.
    if (m_company.isNull())
        return remoteName();
    return remoteName() + QLatin1Char('\n') + m_company;
}

QString KVPhoneCall::callCountText() const
{
    // An incoming call with count 3 gives "3" once it no longer rings; the same call gives a null
    // string while ringing.
    if (m_ringing || !m_incoming || m_callCount <= 1)
        return QString();
    return QString::number(m_callCount);
}

// The titles a call is given (the event that made it), each also with "P" for a caller who
// called more than once.
[[maybe_unused]] static const char *const TitleIds[]
    = { QT_TRID_NOOP("IncomingCallEvent"), QT_TRID_NOOP("IncomingCallEventP"), QT_TRID_NOOP("OutgoingCallEvent"),
          QT_TRID_NOOP("OutgoingCallEventP"), QT_TRID_NOOP("MissedCall"), QT_TRID_NOOP("MissedCallP") };

QString KVPhoneCall::headerTitle() const
{
    // An incoming call titled "MissedCall" with count 3 looks up "MissedCallP"; with count 1, or
    // when outgoing, it looks up "MissedCall".
    const QString key = (m_incoming && m_callCount > 1) ? m_title + QLatin1Char('P') : m_title;
    const QLocale locale;
    const QDateTime local = m_timestamp.toLocalTime();
    // The three values go in through one arg() call, so a "%1" inside a translated title is not
    // taken for a placeholder.
    return QStringLiteral("%1@%2@%3")
        .arg(KVLocalizedString(key, QLatin1String("")), locale.toString(local.date(), QLocale::ShortFormat),
            locale.toString(local.time(), QLocale::ShortFormat));
}

QVariantMap KVPhoneCall::dictionaryRepresentation() const
{
    QVariantMap map;
    // The helpers return false for an absent value, which lets the caller stop at that point; an
    // empty but non-null string is still inserted.
    auto addString = [&map](const QString &key, const QString &value) {
        if (value.isNull())
            return false;
        map.insert(key, value);
        return true;
    };
    auto addImage = [&map](const QString &key, const QImage &value) {
        if (value.isNull())
            return false;
        map.insert(key, value);
        return true;
    };
    if (!addString(KVPhoneCallCallIdKey, m_callId) || !addString(KVPhoneCallCallStateKey, m_callState))
        return map;
    // The order of the steps decides what a script gets. With a null company, for example, the map
    // holds the id up to the called name, but no incoming, ringing, title or image entries.
    if (!m_timestamp.isValid())
        return map;
    map.insert(KVPhoneCallTimestampKey, m_timestamp);
    if (!addString(KVPhoneCallCallerNumberKey, m_callerNumber) || !addString(KVPhoneCallCallerNameKey, m_callerName)
        || !addString(KVPhoneCallCalledNumberKey, m_calledNumber) || !addString(KVPhoneCallCalledNameKey, m_calledName)
        || !addString(KVPhoneCallCompanyKey, m_company))
        return map;
    map.insert(KVPhoneCallIncomingKey, m_incoming);
    map.insert(KVPhoneCallRingingKey, m_ringing);
    if (!addString(KVPhoneCallTitleKey, m_title) || !addImage(KVPhoneCallDirectionImageKey, m_directionImage))
        return map;
    // The user image comes last and nothing follows it, so its result needs no check.
    addImage(KVPhoneCallUserImageKey, m_userImage);
    return map;
}
