#pragma once

#include "KVScriptCommands.h"

#include <QObject>
#include <QTimer>
#include <QVariant>

// The delegate of one scripting command's request: the agent (or the connection manager, for
// an accepted fax) calls the answer operation on it, and the first answer, error or time-out
// completes the command. It deletes itself afterwards; answers arriving later find it gone.
// Main thread.
class KVCommandRequest : public QObject {
    Q_OBJECT
public:
    // keepUntilAnswered: for a requester the connection manager keeps as a plain pointer (the
    // fax), stay alive after a time-out until the answer comes, so that the late answer does
    // not reach a deleted object.
    KVCommandRequest(const char *command, const KVScriptCommands::Completion &done, int timeoutMs, QObject *parent,
        bool keepUntilAnswered = false);

    bool isFinished() const { return m_finished; }
    void finish(const KVCommandResult &result);

    Q_INVOKABLE void rypServerCallReceivedPhoneIds(QObject *service, const QVariant &phoneIds);
    Q_INVOKABLE void rypServerCallReceivedCallIds(QObject *service, const QVariant &callIds);
    Q_INVOKABLE void rypServerCallReceivedCallState(QObject *service, const QVariant &state);
    Q_INVOKABLE void rypServerCallReceivedPlaceCall(QObject *service, const QVariant &callId);
    Q_INVOKABLE void rypServerCallReceivedHangupCall(QObject *service, const QVariant &result);
    Q_INVOKABLE void rypServerFaxReceivedFaxState(QObject *service, const QVariant &state);
    Q_INVOKABLE void rypServerFaxReceivedSendFax(QObject *service, const QVariant &faxId);
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *service, const QVariant &error);
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *service, qint64 requestType);

private:
    void answer(const QVariant &payload);

    const char *m_command;
    KVScriptCommands::Completion m_done;
    QTimer m_timeout;
    bool m_finished = false;
    bool m_keepUntilAnswered;
};
