/*
 * Holds one forwarding rule as editable fields and converts it from and to a setting dictionary.
 * handleDictionary spreads a dictionary over the fields and keeps the original, from which reset
 * fills the rule again. Setters for user edits write their field, mark the rule through userEdited
 * and then signal; the two destination setters also turn the other destination's flag so that the
 * pair stays opposite. dictionaryRepresentation builds a new dictionary from the current fields.
 * The destination fields are guarded by m_lock, which is not recursive, so code holding it must
 * use the fields and not the locking getters.
 */
#include "KVRedirection.h"

#include "RYPVocabulary.h"

#include <QMutexLocker>

const QString KVRedirection::TextKey = QStringLiteral("text");
const QString KVRedirection::SelectedKey = QStringLiteral("selected");
const QString KVRedirection::MailboxIndexKey = QStringLiteral("mailboxIndex");
const QString KVRedirection::ArrowImageName = QStringLiteral("KVArrowRedirect");

namespace {
// A box that is not a dictionary, or that lacks the key, gives an empty string.
QString boxValue(const QVariant &box, const QString &key) { return box.toMap().value(key).toString(); }
} // namespace

KVRedirection::KVRedirection(const QVariantMap &dictionary, QObject *parent)
    : QObject(parent)
{
    handleDictionary(dictionary);
    // Set directly, as nobody can be connected to isChangedChanged yet.
    m_isChanged = false;
}

KVRedirection::~KVRedirection() = default;

void KVRedirection::handleDictionary(const QVariantMap &dictionary)
{
    m_filling = true;
    // reset passes m_redirection itself as the argument, so this member must not be altered before
    // the last read of dictionary.
    m_redirection = dictionary;
    m_type = dictionary.value(KVRedirectSettingTypeKey);
    m_calledNumber = dictionary.value(KVRedirectSettingCalledNumberKey);
    m_mailboxes = dictionary.value(KVRedirectSettingMailboxesKey);
    m_timeout = dictionary.value(KVRedirectSettingTimeoutKey);
    m_destinationType = dictionary.value(KVRedirectSettingDestinationTypeKey);
    m_isGroupCall = dictionary.value(KVRedirectSettingIsGroupCallKey).toBool();
    m_isEnabled = dictionary.value(KVRedirectSettingIsEnabledKey).toBool();

    // mailboxes() reads m_mailboxes, so this has to come after that field is filled.
    const QVariantList boxes = mailboxes();
    const QString destination = dictionary.value(KVRedirectSettingDestinationKey).toString();
    {
        QMutexLocker lock(&m_lock);
        m_mailboxDestinationEnabled = false;
        // The first box is the one shown until a matching id is found, also for a rule that goes
        // to a phone number.
        m_mailboxDestinationText = boxes.isEmpty() ? QString() : boxValue(boxes.first(), KVMailboxListEntryNameKey);
        m_phoneDestinationEnabled = false;
        m_phoneDestinationText = QString();
        m_mailboxChosen = false;
        if (m_destinationType.toString() == KVRedirectSettingDestinationTypeVoicemail) {
            m_mailboxDestinationEnabled = true;
            for (int i = 0; i < boxes.size(); ++i) {
                // Without a match the voicemail flag stays on while m_mailboxChosen stays false:
                // the first box's name is then merely shown, and dictionaryRepresentation leaves
                // the destination out.
                if (boxValue(boxes.at(i), KVMailboxListEntryIdKey) == destination) {
                    m_mailboxDestinationText = boxValue(boxes.at(i), KVMailboxListEntryNameKey);
                    m_mailboxIndex = i;
                    m_mailboxChosen = true;
                    break;
                }
            }
        } else if (m_destinationType.toString() == KVRedirectSettingDestinationTypePhonenumber) {
            m_phoneDestinationText = destination;
            m_phoneDestinationEnabled = true;
        }
        // Comes last because it overrides the type: a voicemail rule without boxes becomes a phone
        // rule with the received destination as its number.
        if (boxes.isEmpty()) {
            m_mailboxDestinationEnabled = false;
            m_phoneDestinationText = destination;
            m_phoneDestinationEnabled = true;
        }
    }
    m_filling = false;

    // Sent with the lock released, because a listener may call getters that take it and would
    // otherwise block for good.
    Q_EMIT filled();
    Q_EMIT isEnabledChanged();
    Q_EMIT destinationTypeChanged();
    Q_EMIT phoneDestinationChanged();
    Q_EMIT mailboxDestinationChanged();
    Q_EMIT timeoutChanged();
}

void KVRedirection::reset()
{
    handleDictionary(m_redirection);
    // Cleared last, so isChanged still has its old value while listeners handle the fill signals.
    setChanged(false);
}

void KVRedirection::setChanged(bool changed)
{
    // The signal marks a switch of the flag, so a second edit of an already changed rule does not
    // send it again.
    if (m_isChanged == changed)
        return;
    m_isChanged = changed;
    Q_EMIT isChangedChanged();
}

void KVRedirection::userEdited()
{
    if (!m_filling)
        setChanged(true);
}

void KVRedirection::setIsEnabled(bool enabled)
{
    if (m_isEnabled == enabled)
        return;
    m_isEnabled = enabled;
    userEdited();
    Q_EMIT isEnabledChanged();
}

void KVRedirection::setDestinationType(const QString &destinationType)
{
    // The validity test tells a missing type from an empty one: both read as empty text, yet
    // setting "" over a missing type is still a change.
    if (m_destinationType.isValid() && m_destinationType.toString() == destinationType)
        return;
    // Not a user edit: what is sent follows the chosen destination, not this value.
    m_destinationType = destinationType;
    Q_EMIT destinationTypeChanged();
}

// A missing time-out and an empty text both convert to "", so validity is compared along with the
// text.
void KVRedirection::setTimeout(const QVariant &timeout)
{
    // The same value in another form (45 as text or as a number) is no edit.
    if (m_timeout.isValid() == timeout.isValid() && m_timeout.toString() == timeout.toString())
        return;
    m_timeout = timeout;
    userEdited();
    Q_EMIT timeoutChanged();
}

QString KVRedirection::phoneDestinationText() const
{
    QMutexLocker lock(&m_lock);
    return m_phoneDestinationText;
}

QString KVRedirection::mailboxDestinationText() const
{
    QMutexLocker lock(&m_lock);
    return m_mailboxDestinationText;
}

bool KVRedirection::phoneDestinationEnabled() const
{
    QMutexLocker lock(&m_lock);
    return m_phoneDestinationEnabled;
}

bool KVRedirection::mailboxDestinationEnabled() const
{
    QMutexLocker lock(&m_lock);
    return m_mailboxDestinationEnabled;
}

int KVRedirection::mailboxIndex() const
{
    QMutexLocker lock(&m_lock);
    return m_mailboxIndex;
}

// Gives one name per box in the same order, even an empty one, so a position in this list can
// serve as a mailboxIndex.
QStringList KVRedirection::mailboxNames() const
{
    QStringList names;
    for (const QVariant &box : mailboxes())
        names << boxValue(box, KVMailboxListEntryNameKey);
    return names;
}

QVariantMap KVRedirection::phoneDestination() const
{
    QMutexLocker lock(&m_lock);
    return { { TextKey, m_phoneDestinationText }, { SelectedKey, m_phoneDestinationEnabled } };
}

QVariantMap KVRedirection::mailboxDestination() const
{
    QMutexLocker lock(&m_lock);
    return { { SelectedKey, m_mailboxDestinationEnabled }, { MailboxIndexKey, m_mailboxIndex } };
}

// The record should carry both keys: a missing "selected" reads as false and a missing "text" as
// an empty number.
void KVRedirection::setPhoneDestination(const QVariantMap &record)
{
    const bool selected = record.value(SelectedKey).toBool();
    const QString text = record.value(TextKey).toString();
    bool phoneChanged = false;
    bool mailboxChanged = false;
    {
        QMutexLocker lock(&m_lock);
        // The whole record is dropped in this case, its text included.
        if (!selected && !hasMailboxes())
            return; // the phone number is the only destination there is
        phoneChanged = m_phoneDestinationText != text || m_phoneDestinationEnabled != selected;
        m_phoneDestinationText = text;
        m_phoneDestinationEnabled = selected;
        // Equal flags mean the edit upset the either-or rule. With voicemail on, a record with
        // "selected" true makes both true, so voicemail goes off; deselecting the number makes
        // both false, so voicemail goes on. Editing the text alone leaves the flags opposite and
        // sends no mailbox signal.
        if (m_phoneDestinationEnabled == m_mailboxDestinationEnabled) {
            m_mailboxDestinationEnabled = !m_phoneDestinationEnabled;
            mailboxChanged = true;
        }
    }
    if (phoneChanged || mailboxChanged)
        userEdited();
    if (phoneChanged)
        Q_EMIT phoneDestinationChanged();
    if (mailboxChanged)
        Q_EMIT mailboxDestinationChanged();
}

void KVRedirection::setMailboxDestination(const QVariantMap &record)
{
    const QVariantList boxes = mailboxes();
    bool isNumber = false;
    // A record without an index fails the conversion and is ignored whole. With no boxes even
    // index 0 is refused, since 0 >= 0.
    const int index = record.value(MailboxIndexKey).toInt(&isNumber);
    if (!isNumber || index < 0 || index >= boxes.size())
        return;
    const bool selected = record.value(SelectedKey).toBool();
    const QString name = boxValue(boxes.at(index), KVMailboxListEntryNameKey);
    bool mailboxChanged = false;
    bool phoneChanged = false;
    {
        QMutexLocker lock(&m_lock);
        // The last term makes a pick count even when nothing visible differs: after an unknown id
        // the first box is shown at index 0, and choosing exactly that box must still mark the
        // rule as changed so that its id is sent.
        mailboxChanged = m_mailboxIndex != index || m_mailboxDestinationText != name
            || m_mailboxDestinationEnabled != selected || !m_mailboxChosen;
        m_mailboxIndex = index;
        m_mailboxDestinationText = name;
        m_mailboxDestinationEnabled = selected;
        m_mailboxChosen = true;
        if (m_phoneDestinationEnabled == m_mailboxDestinationEnabled) {
            m_phoneDestinationEnabled = !m_mailboxDestinationEnabled;
            phoneChanged = true;
        }
    }
    if (mailboxChanged || phoneChanged)
        userEdited();
    if (mailboxChanged)
        Q_EMIT mailboxDestinationChanged();
    if (phoneChanged)
        Q_EMIT phoneDestinationChanged();
}

QVariantMap KVRedirection::dictionaryRepresentation() const
{
    QVariantMap dictionary;
    // Skips invalid and null values, so a key missing from the received dictionary is not sent as
    // an empty entry.
    auto put = [&dictionary](const QString &key, const QVariant &value) {
        if (value.isValid() && !value.isNull())
            dictionary.insert(key, value);
    };
    put(KVRedirectSettingCalledNumberKey, m_calledNumber);
    {
        QMutexLocker lock(&m_lock);
        // The type sent follows this flag and not m_destinationType, which destination edits do
        // not touch.
        if (m_mailboxDestinationEnabled) {
            // The box the user chose (or the server named), by position: boxes may share a name.
            const QVariantList boxes = mailboxes();
            if (m_mailboxChosen && m_mailboxIndex >= 0 && m_mailboxIndex < boxes.size())
                put(KVRedirectSettingDestinationKey, boxes.at(m_mailboxIndex).toMap().value(KVMailboxListEntryIdKey));
            dictionary.insert(KVRedirectSettingDestinationTypeKey, KVRedirectSettingDestinationTypeVoicemail);
        } else {
            // An empty number goes out as the empty string, never as a missing value.
            dictionary.insert(KVRedirectSettingDestinationKey,
                m_phoneDestinationText.isNull() ? QString(QLatin1String("")) : m_phoneDestinationText);
            dictionary.insert(KVRedirectSettingDestinationTypeKey, KVRedirectSettingDestinationTypePhonenumber);
        }
    }
    dictionary.insert(KVRedirectSettingIsEnabledKey, m_isEnabled);
    dictionary.insert(KVRedirectSettingIsGroupCallKey, m_isGroupCall);
    put(KVRedirectSettingMailboxesKey, m_mailboxes);
    if (m_timeout.userType() == QMetaType::QString) {
        bool isNumber = false;
        // A time-out held as text goes out as a number: " 45 " becomes 45. Text that is not a
        // whole number is left out together with its key.
        const qint64 seconds = m_timeout.toString().trimmed().toLongLong(&isNumber);
        if (isNumber)
            dictionary.insert(KVRedirectSettingTimeoutKey, seconds);
    } else {
        put(KVRedirectSettingTimeoutKey, m_timeout);
    }
    put(KVRedirectSettingTypeKey, m_type);
    return dictionary;
}
