#pragma once

#include "XMPPConnection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

// Keys of a pending-request record (pendingRequests()); not part of the shared vocabulary.
inline const QString KVPendingDelegateKey = QStringLiteral("PendingDelegateKey");
inline const QString KVPendingRequestTypeKey = QStringLiteral("PendingRequestTypeKey");

// Base of every server service: sends a request with a pending record, matches its answer,
// error answer or time-out by request id, and delivers the outcome to the request's delegate.
//
// A server service class "conforms" when it derives from this class and has a Q_INVOKABLE
// constructor (QObject *delegate, XMPPConnection *xmppConnection); RYPServer creates it from
// its meta-object. Delegates (local objects or ipc proxies) are not owned and are called
// through the ipc helpers, guarded, and only while valid. Main thread only.
class RYPServerService : public QObject, public XMPPConnectionDelegate {
    Q_OBJECT
public:
    Q_INVOKABLE RYPServerService(QObject *delegate, XMPPConnection *xmppConnection);
    ~RYPServerService() override;

    // The service's name; requests and answers of this service carry it as method prefix.
    Q_INVOKABLE virtual QString providedService() const { return QString(); }

    QObject *delegate() const { return m_delegate; }
    XMPPConnection *xmppConnection() const { return m_xmppConnection; }

    // id -> {KVPendingDelegateKey: QObject*, KVPendingRequestTypeKey: uint}
    QVariantMap pendingRequests() const;
    int pendingCount() const { return m_pendingRequests.size(); }

    // Sends one request (`params`: a QVariantList, or invalid for none) and records `delegate`
    // and `type` under a new request id. False, with nothing recorded, when the transport refuses.
    bool callServerMethod(const QString &method, const QVariant &params, QObject *delegate, unsigned type);
    // The same with the record as a dictionary {KVPendingDelegateKey: QObject*, KVPendingRequestTypeKey: uint}.
    bool callServerMethod(const QString &method, const QVariant &params, const QVariantMap &pending);
    // Turns an error answer into an error object (domain "ryp.v21.server") and delivers it.
    void errorWithErrorCode(const QVariant &code, const QVariantMap &infoDict, QObject *target);
    // The error object errorWithErrorCode() delivers.
    static QVariantMap serverError(const QVariant &code, const QVariantMap &infoDict);
    // Whether `target` may be called with `selector` now: not nil, its connection alive, and
    // it has the operation.
    bool isTargetValid(QObject *target, const char *selector);

    void xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params) override;

    // The clock that fills default date bounds; tests pin it.
    static QDateTime now();
    static void setNowProvider(std::function<QDateTime()> provider);

protected:
    struct PendingRequest {
        QPointer<QObject> delegate;
        bool hadDelegate = false;
        unsigned type = 0;
    };
    bool takePendingRequest(const QString &id, PendingRequest *request);
    void dropPendingRequests() { m_pendingRequests.clear(); }

    // Answer operation for a request type (nullptr: the service does not use the type), and
    // whether it takes the (answer, fault) pair of the list services.
    virtual const char *answerSelector(unsigned type) const;
    virtual bool answersWithFault() const { return false; }
    // The answer value as handed to the delegate (hook for alternative forms).
    virtual QVariant answerValue(unsigned type, const QVariant &value) const;
    // Whether a (non-fault) answer has the shape the request type promises; others are
    // logged and dropped.
    virtual bool isExpectedAnswer(unsigned type, const QVariant &value) const;
    static bool isList(const QVariant &v) { return v.userType() == QMetaType::QVariantList; }
    static bool isRecord(const QVariant &v) { return v.userType() == QMetaType::QVariantMap; }

    void handleAnswer(const QVariantMap &params);
    void handleTimeout(const QVariantMap &params);

    // Calls `selector` on `target`; an exception is logged as "%s %d Exception: %@" with the
    // caller's name and line, and goes no further.
    void callDelegate(QObject *target, const char *selector, const QVariantList &args, const char *caller, int line);
    // isTargetValid() followed by callDelegate().
    void notifyDelegate(QObject *target, const char *selector, const QVariantList &args, const char *caller, int line);
    // A notice the service does not wait for: a one-way call, so that a client that is slow to
    // answer (or hangs) cannot hold up the stream the notice comes from. A remote target is not
    // asked first whether it has the operation (that question waits for its answer too); its
    // side drops a notice it cannot take. Exceptions are logged as in callDelegate().
    void tellDelegate(QObject *target, const char *selector, const QVariantList &args, const char *caller, int line);
    QVariant self() { return QVariant::fromValue<QObject *>(this); }
    static QVariant object(QObject *o) { return QVariant::fromValue<QObject *>(o); }
    // A missing optional string travels as the empty string.
    static QString orEmpty(const QString &s) { return s.isNull() ? QString(QLatin1String("")) : s; }
    // Missing list-query bounds: today 23:59 (upper) and today 00:00 (lower), local time.
    static void fillDayBounds(QDateTime &upper, QDateTime &lower);
    // A missing count becomes `fallback`; a given one is sent as an integer.
    static QVariant countOr(const QVariant &count, qint64 fallback);

private:
    QPointer<QObject> m_delegate;
    QPointer<XMPPConnection> m_xmppConnection;
    QHash<QString, PendingRequest> m_pendingRequests;
};

#define RYP_GUARDED(target, selector, args) callDelegate(target, selector, args, Q_FUNC_INFO, __LINE__)
#define RYP_NOTIFY(target, selector, args) notifyDelegate(target, selector, args, Q_FUNC_INFO, __LINE__)
#define RYP_TELL(target, selector, args) tellDelegate(target, selector, args, Q_FUNC_INFO, __LINE__)
