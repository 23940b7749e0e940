#pragma once

#include "KVRequests.h"

#include <QObject>
#include <QTimer>
#include <QVariant>

// The delegate of one request to the agent: the agent calls the answer operation on it (by the
// names its server container fixes), and the first answer, error or time-out completes the
// request's handler with a typed answer. It deletes itself afterwards; answers arriving later
// find it gone (the agent checks that a delegate is still valid before it calls).
//
// Thread: main thread. Owned by the session (parent), so it outlives a replaced manager.
class KVAgentRequest : public QObject {
    Q_OBJECT
public:
    // A little longer than the agent's own answer time-out, which normally ends the wait first.
    static constexpr int AnswerTimeoutMs = 75 * 1000;

    KVAgentRequest(const char *operation, KVAnswerHandler done, QObject *parent, int timeoutMs = AnswerTimeoutMs);

    const char *operation() const { return m_operation; }
    bool isFinished() const { return m_finished; }
    // Completes the request (once); later calls do nothing.
    void finish(const KVAnswer &answer);

    static QString notSentText();
    static QString noAnswerText();

    // Call and fax services: the value itself, or a fault map in its place.
    Q_INVOKABLE void rypServerCallReceivedPhoneIds(QObject *service, const QVariant &phoneIds);
    Q_INVOKABLE void rypServerCallReceivedCallIds(QObject *service, const QVariant &callIds);
    Q_INVOKABLE void rypServerCallReceivedCallState(QObject *service, const QVariant &state);
    Q_INVOKABLE void rypServerCallReceivedPlaceCall(QObject *service, const QVariant &callId);
    Q_INVOKABLE void rypServerCallReceivedHangupCall(QObject *service, const QVariant &result);
    Q_INVOKABLE void rypServerFaxReceivedFaxState(QObject *service, const QVariant &state);
    // Also from the connection manager's fax tracking, once the phone system accepted the fax.
    Q_INVOKABLE void rypServerFaxReceivedSendFax(QObject *service, const QVariant &faxId);
    // List, file and redirect services: the value and a separate fault.
    Q_INVOKABLE void rypServerCallListReceivedCallList(QObject *service, const QVariant &list, const QVariant &fault);
    Q_INVOKABLE void rypServerVoicemailListReceivedVoicemailList(
        QObject *service, const QVariant &list, const QVariant &fault);
    Q_INVOKABLE void rypServerFaxListReceivedFaxList(QObject *service, const QVariant &list, const QVariant &fault);
    Q_INVOKABLE void rypServerCallListReceivedDeleteCallListEntry(
        QObject *service, const QVariant &result, const QVariant &fault);
    Q_INVOKABLE void rypServerVoicemailListReceivedDeleteVoicemailListEntry(
        QObject *service, const QVariant &result, const QVariant &fault);
    Q_INVOKABLE void rypServerFaxListReceivedDeleteFaxListEntry(
        QObject *service, const QVariant &result, const QVariant &fault);
    Q_INVOKABLE void rypServerVoicemailListReceivedMoveVoicemailListEntry(
        QObject *service, const QVariant &result, const QVariant &fault);
    Q_INVOKABLE void rypServerFaxListReceivedMoveFaxListEntry(
        QObject *service, const QVariant &result, const QVariant &fault);
    Q_INVOKABLE void rypServerVoicemailListReceivedGetVoicemailFileUrl(
        QObject *service, const QVariant &url, const QVariant &fault);
    Q_INVOKABLE void rypServerFaxListReceivedGetFaxFileUrl(
        QObject *service, const QVariant &url, const QVariant &fault);
    Q_INVOKABLE void rypServerRedirectReceivedGetRedirectSettingsWithPlist(
        QObject *service, const QVariant &settings, const QVariant &fault);
    Q_INVOKABLE void rypServerRedirectReceivedSetRedirectSettings(
        QObject *service, const QVariant &result, const QVariant &fault);
    // Transport errors and time-outs of the request.
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *service, const QVariant &error);
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *service, qint64 requestType);

private:
    void answerWithInlineFault(const QVariant &payload);
    void answerWithFault(const QVariant &payload, const QVariant &fault);

    const char *const m_operation;
    KVAnswerHandler m_done;
    QTimer m_timeout;
    bool m_finished = false;
};
