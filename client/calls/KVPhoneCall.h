#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

// Keys of dictionaryRepresentation(), the form event scripts see.
extern const QString KVPhoneCallCallIdKey; // "id"
extern const QString KVPhoneCallCallStateKey; // "state"
extern const QString KVPhoneCallTimestampKey; // "timestamp"
extern const QString KVPhoneCallCallerNumberKey; // "callerNumber"
extern const QString KVPhoneCallCallerNameKey; // "callerName"
extern const QString KVPhoneCallCalledNumberKey; // "calledNumber"
extern const QString KVPhoneCallCalledNameKey; // "CalledName" (capital C, as scripts know it)
extern const QString KVPhoneCallCompanyKey; // "company"
extern const QString KVPhoneCallIncomingKey; // "incoming"
extern const QString KVPhoneCallRingingKey; // "ringing"
extern const QString KVPhoneCallTitleKey; // "title"
extern const QString KVPhoneCallDirectionImageKey; // "directionimage"
extern const QString KVPhoneCallUserImageKey; // "userimage"

// The client's record of one call the phone system reports. The connection manager fills
// it from call states and caller lookups; panels and scripts read it. The derived values
// turn the caller/called pair into the other party and the user's own number by direction.
//
// A null QString / null QImage / invalid date is an absent value. Main thread only.
class KVPhoneCall : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString callId READ callId WRITE setCallId NOTIFY callIdChanged)
    Q_PROPERTY(QString callState READ callState WRITE setCallState NOTIFY callStateChanged)
    Q_PROPERTY(QDateTime timestamp READ timestamp WRITE setTimestamp NOTIFY timestampChanged)
    Q_PROPERTY(QString callerNumber READ callerNumber WRITE setCallerNumber NOTIFY callerNumberChanged)
    Q_PROPERTY(QString callerName READ callerName WRITE setCallerName NOTIFY callerNameChanged)
    Q_PROPERTY(QString calledNumber READ calledNumber WRITE setCalledNumber NOTIFY calledNumberChanged)
    Q_PROPERTY(QString calledName READ calledName WRITE setCalledName NOTIFY calledNameChanged)
    Q_PROPERTY(QString company READ company WRITE setCompany NOTIFY companyChanged)
    Q_PROPERTY(QImage userImage READ userImage WRITE setUserImage NOTIFY userImageChanged)
    Q_PROPERTY(QImage directionImage READ directionImage WRITE setDirectionImage NOTIFY directionImageChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool incoming READ incoming WRITE setIncoming NOTIFY incomingChanged)
    Q_PROPERTY(bool ringing READ ringing WRITE setRinging NOTIFY ringingChanged)
    Q_PROPERTY(QString addressBookUID READ addressBookUID WRITE setAddressBookUID NOTIFY addressBookUIDChanged)
    Q_PROPERTY(quint64 callCount READ callCount WRITE setCallCount NOTIFY callCountChanged)

    Q_PROPERTY(QString remoteName READ remoteName NOTIFY remoteInfoChanged)
    Q_PROPERTY(QString remoteNumber READ remoteNumber NOTIFY remoteInfoChanged)
    Q_PROPERTY(QString localNumber READ localNumber NOTIFY remoteInfoChanged)
    Q_PROPERTY(QString remoteInfo READ remoteInfo NOTIFY remoteInfoChanged)
    Q_PROPERTY(QString callCountText READ callCountText NOTIFY callCountTextChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY headerTitleChanged)

public:
    explicit KVPhoneCall(QObject *parent = nullptr);

    static KVPhoneCall *phoneCall(QObject *parent = nullptr);
    static KVPhoneCall *phoneCallWithId(const QString &callId, QObject *parent = nullptr);

    QString callId() const { return m_callId; }
    void setCallId(const QString &value);
    QString callState() const { return m_callState; }
    void setCallState(const QString &value);
    QDateTime timestamp() const { return m_timestamp; }
    void setTimestamp(const QDateTime &value);
    QString callerNumber() const { return m_callerNumber; }
    void setCallerNumber(const QString &value);
    QString callerName() const { return m_callerName; }
    void setCallerName(const QString &value);
    QString calledNumber() const { return m_calledNumber; }
    void setCalledNumber(const QString &value);
    QString calledName() const { return m_calledName; }
    void setCalledName(const QString &value);
    QString company() const { return m_company; }
    void setCompany(const QString &value);
    QImage userImage() const { return m_userImage; }
    void setUserImage(const QImage &value);
    QImage directionImage() const { return m_directionImage; }
    void setDirectionImage(const QImage &value);
    QString title() const { return m_title; }
    // Always announced, also for the same value: assigning the title to itself refreshes
    // the panel's header after a lookup.
    void setTitle(const QString &value);
    bool incoming() const { return m_incoming; }
    void setIncoming(bool value);
    bool ringing() const { return m_ringing; }
    void setRinging(bool value);
    QString addressBookUID() const { return m_addressBookUID; }
    void setAddressBookUID(const QString &value);
    // The company-directory entry that named the other party (attribute -> QStringList), for
    // showing it read-only; empty when no directory did.
    QVariantMap directoryEntry() const { return m_directoryEntry; }
    void setDirectoryEntry(const QVariantMap &entry) { m_directoryEntry = entry; }
    quint64 callCount() const { return m_callCount; }
    void setCallCount(quint64 value);

    QString remoteName() const { return m_incoming ? m_callerName : m_calledName; }
    QString remoteNumber() const { return m_incoming ? m_callerNumber : m_calledNumber; }
    QString localNumber() const { return m_incoming ? m_calledNumber : m_callerNumber; }
    QString remoteInfo() const;
    // Null while ringing, for outgoing calls and for counts of 1 or less.
    QString callCountText() const;
    // "<kind>@<date>@<time>" in the user's locale; the panel splits it at "@".
    QString headerTitle() const;

    // The script form; ends at the first absent value (see the key list above).
    Q_INVOKABLE QVariantMap dictionaryRepresentation() const;

Q_SIGNALS:
    void callIdChanged();
    void callStateChanged();
    void timestampChanged();
    void callerNumberChanged();
    void callerNameChanged();
    void calledNumberChanged();
    void calledNameChanged();
    void companyChanged();
    void userImageChanged();
    void directionImageChanged();
    void titleChanged();
    void incomingChanged();
    void ringingChanged();
    void addressBookUIDChanged();
    void callCountChanged();
    void remoteInfoChanged();
    void callCountTextChanged();
    void headerTitleChanged();

private:
    QString m_callId { QLatin1String("") };
    QString m_callState { QStringLiteral("PROCEEDING") };
    QDateTime m_timestamp { QDateTime::currentDateTime() };
    QString m_callerNumber { QLatin1String("") };
    QString m_callerName { QLatin1String("") };
    QString m_calledNumber { QLatin1String("") };
    QString m_calledName { QLatin1String("") };
    QString m_company { QLatin1String("") };
    QImage m_userImage;
    QImage m_directionImage;
    QString m_title { QLatin1String("") };
    bool m_incoming = false;
    bool m_ringing = false;
    QString m_addressBookUID;
    QVariantMap m_directoryEntry;
    quint64 m_callCount = 0;
};
