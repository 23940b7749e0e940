#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QVariant>

#include <functional>

// orvanti-cli's one object toward the agent: the bridge's delegate (so the agent's calls
// reach it), the delegate of every request it makes, and the target of its notification
// receivers. Answers are kept until a command takes them.
class CliDelegate : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QString selector;
        QVariant value;
        QVariant fault;
    };

    // Bridge and agent life cycle.
    Q_INVOKABLE bool ping() { return true; }
    Q_INVOKABLE bool autoConnect() { return false; }
    Q_INVOKABLE void agentIsReady() { }
    Q_INVOKABLE void agentTerminated() { note(QStringLiteral("agentTerminated")); }
    Q_INVOKABLE void agentDied() { note(QStringLiteral("agentDied")); }
    Q_INVOKABLE void faxTransferFinished(const QVariant &status, const QVariant &jobId);

    // Connection service.
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *, uint state);
    Q_INVOKABLE void rypServerConnectionErrorReceived(QObject *, int error);
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *, const QVariant &error);
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *, qint64 type);

    // Call and fax services.
    Q_INVOKABLE void rypServerCallReceivedPhoneIds(QObject *, const QVariant &v) { answer(Q_FUNC_INFO, v); }
    Q_INVOKABLE void rypServerCallReceivedCallIds(QObject *, const QVariant &v) { answer(Q_FUNC_INFO, v); }
    Q_INVOKABLE void rypServerCallReceivedCallState(QObject *, const QVariant &v) { answer(Q_FUNC_INFO, v); }
    Q_INVOKABLE void rypServerCallReceivedPlaceCall(QObject *, const QVariant &v) { answer(Q_FUNC_INFO, v); }
    Q_INVOKABLE void rypServerCallReceivedHangupCall(QObject *, const QVariant &v) { answer(Q_FUNC_INFO, v); }
    Q_INVOKABLE void rypServerFaxReceivedSendFax(QObject *, const QVariant &v) { answer(Q_FUNC_INFO, v); }
    Q_INVOKABLE void rypServerFaxReceivedFaxState(QObject *, const QVariant &v) { answer(Q_FUNC_INFO, v); }

    // List and redirect services (answer, fault).
    Q_INVOKABLE void rypServerCallListReceivedCallList(QObject *, const QVariant &v, const QVariant &f)
    {
        answer(Q_FUNC_INFO, v, f);
    }
    Q_INVOKABLE void rypServerFaxListReceivedFaxList(QObject *, const QVariant &v, const QVariant &f)
    {
        answer(Q_FUNC_INFO, v, f);
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedVoicemailList(QObject *, const QVariant &v, const QVariant &f)
    {
        answer(Q_FUNC_INFO, v, f);
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedMailboxes(QObject *, const QVariant &v, const QVariant &f)
    {
        answer(Q_FUNC_INFO, v, f);
    }
    Q_INVOKABLE void rypServerRedirectReceivedGetRedirectSettings(QObject *, const QVariant &v, const QVariant &f)
    {
        answer(Q_FUNC_INFO, v, f);
    }

    // Notification receivers (through RYVAgentInvocation).
    Q_INVOKABLE void receiveCallState(const QVariant &state);
    Q_INVOKABLE void receiveFaxState(const QVariant &state);

    // Waits, serving the agent's calls, until `done` holds or `timeoutMs` passes.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

    QList<Answer> answers;
    QList<uint> connectionStates;
    QStringList events; // what ends a wait early: agent gone, errors, time-outs
    QVariantMap lastError;
    QList<QVariantMap> faxStates;
    bool printNotifications = false;

private:
    void answer(const char *function, const QVariant &value, const QVariant &fault = QVariant());
    void note(const QString &event);
    void print(const QString &event, const QVariant &payload);
};
