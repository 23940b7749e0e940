#pragma once

#include "RYPServerService.h"

// "ryp.v21.server.communication.call": places and hangs up calls, queries phones, current
// calls and call states. Answers go to the request's delegate as
// rypServerCallReceived<What>(service, value).
class RYPServerCall : public RYPServerService {
    Q_OBJECT
public:
    Q_INVOKABLE RYPServerCall(QObject *delegate, XMPPConnection *xmppConnection);
    QString providedService() const override;

    Q_INVOKABLE bool getPhoneIdsWithDelegate(QObject *delegate);
    Q_INVOKABLE bool getCallIdsWithDelegate(QObject *delegate);
    Q_INVOKABLE bool getCallState(const QString &callId, QObject *delegate);
    Q_INVOKABLE bool placeCallWithPhone(
        const QString &number, const QString &phoneID, const QString &callId, QObject *delegate);
    Q_INVOKABLE bool placeCallWithNumber(
        const QString &number, const QString &originatingNumber, const QString &callId, QObject *delegate);
    Q_INVOKABLE bool hangupCall(const QString &callId, QObject *delegate);

protected:
    const char *answerSelector(unsigned type) const override;
    bool isExpectedAnswer(unsigned type, const QVariant &value) const override;
};
