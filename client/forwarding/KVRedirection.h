#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// One call-forwarding rule of the phone system, editable by the redirect window: built from
// one redirect-setting dictionary, offered as plain properties and as the two destination
// records the window's cells edit ("text"/"selected" for the phone number,
// "mailboxIndex"/"selected" for the voicemail box), and turned back into a setting
// dictionary for sending.
//
// Exactly one destination is chosen after every destination edit; a rule without voicemail
// boxes always forwards to its phone number. isChanged says whether the user edited the rule
// since it was filled or reset (filling never counts).
//
// Thread: the two destination setters take the rule's own lock so that the pair of flags
// changes as one step; everything else is main-thread only. Signals are emitted after the
// lock is released.
class KVRedirection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap redirection READ redirection NOTIFY filled)
    Q_PROPERTY(bool isChanged READ isChanged NOTIFY isChangedChanged)
    Q_PROPERTY(QString type READ type NOTIFY filled)
    Q_PROPERTY(QString calledNumber READ calledNumber NOTIFY filled)
    Q_PROPERTY(bool isGroupCall READ isGroupCall NOTIFY filled)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString destinationType READ destinationType WRITE setDestinationType NOTIFY destinationTypeChanged)
    Q_PROPERTY(QString phoneDestinationText READ phoneDestinationText NOTIFY phoneDestinationChanged)
    Q_PROPERTY(QString mailboxDestinationText READ mailboxDestinationText NOTIFY mailboxDestinationChanged)
    Q_PROPERTY(bool phoneDestinationEnabled READ phoneDestinationEnabled NOTIFY phoneDestinationChanged)
    Q_PROPERTY(bool mailboxDestinationEnabled READ mailboxDestinationEnabled NOTIFY mailboxDestinationChanged)
    Q_PROPERTY(int mailboxIndex READ mailboxIndex NOTIFY mailboxDestinationChanged)
    Q_PROPERTY(QVariantList mailboxes READ mailboxes NOTIFY filled)
    Q_PROPERTY(QVariant timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)
    Q_PROPERTY(
        QVariantMap phoneDestination READ phoneDestination WRITE setPhoneDestination NOTIFY phoneDestinationChanged)
    Q_PROPERTY(QVariantMap mailboxDestination READ mailboxDestination WRITE setMailboxDestination NOTIFY
            mailboxDestinationChanged)
    Q_PROPERTY(QString toImage READ toImage CONSTANT)

public:
    // Keys of the two destination records.
    static const QString TextKey; // "text": the phone number (string)
    static const QString SelectedKey; // "selected": this destination is chosen (boolean)
    static const QString MailboxIndexKey; // "mailboxIndex": position of the box in mailboxes (integer)
    // The image shown between a rule's number and its destination.
    static const QString ArrowImageName; // "KVArrowRedirect"

    explicit KVRedirection(const QVariantMap &dictionary, QObject *parent = nullptr);
    ~KVRedirection() override;

    // Fills the rule again from the dictionary it was last filled from and clears isChanged.
    Q_INVOKABLE void reset();
    // The setting dictionary to send; keys without a value are left out.
    Q_INVOKABLE QVariantMap dictionaryRepresentation() const;

    QVariantMap redirection() const { return m_redirection; }
    bool isChanged() const { return m_isChanged; }
    QString type() const { return m_type.toString(); }
    QString calledNumber() const { return m_calledNumber.toString(); }
    bool isGroupCall() const { return m_isGroupCall; }
    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool enabled);
    QString destinationType() const { return m_destinationType.toString(); }
    void setDestinationType(const QString &destinationType);
    QString phoneDestinationText() const;
    QString mailboxDestinationText() const;
    bool phoneDestinationEnabled() const;
    bool mailboxDestinationEnabled() const;
    int mailboxIndex() const;
    QVariantList mailboxes() const { return m_mailboxes.toList(); }
    bool hasMailboxes() const { return !mailboxes().isEmpty(); }
    QStringList mailboxNames() const;
    // Number or text, as received or as chosen in the window.
    QVariant timeout() const { return m_timeout; }
    void setTimeout(const QVariant &timeout);

    QVariantMap phoneDestination() const;
    // An edit deselecting the phone number of a rule without boxes is ignored.
    void setPhoneDestination(const QVariantMap &record);
    QVariantMap mailboxDestination() const;
    // An index outside the boxes (or a rule without boxes) is ignored.
    void setMailboxDestination(const QVariantMap &record);

    QString toImage() const { return ArrowImageName; }

Q_SIGNALS:
    void filled();
    void isChangedChanged();
    void isEnabledChanged();
    void destinationTypeChanged();
    void phoneDestinationChanged();
    void mailboxDestinationChanged();
    void timeoutChanged();

private:
    void handleDictionary(const QVariantMap &dictionary);
    void setChanged(bool changed);
    void userEdited();

    mutable QMutex m_lock; // guards the destination fields below
    QVariantMap m_redirection;
    bool m_isChanged = false;
    QVariant m_type;
    QVariant m_calledNumber;
    bool m_isGroupCall = false;
    bool m_isEnabled = false;
    QVariant m_destinationType;
    QString m_phoneDestinationText;
    QString m_mailboxDestinationText;
    bool m_phoneDestinationEnabled = false;
    bool m_mailboxDestinationEnabled = false;
    int m_mailboxIndex = 0;
    // Whether mailboxIndex names a box the rule really points to (received or chosen); a
    // destination id that matches no box leaves it false, so the unknown id is never
    // replaced by a box the user did not choose.
    bool m_mailboxChosen = false;
    QVariant m_mailboxes;
    QVariant m_timeout;
    bool m_filling = false;
};
