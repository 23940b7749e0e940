/*
 * Supplies the recording ends between which the protocol tests run the library. A request travels
 * from the library into FakeXMPPConnection, which stores it with its tag; the test then answers,
 * fails or times out that tag, and the library's reaction arrives in a RecordingDelegate as an
 * operation name with arguments. Calls from the phone system enter through the same fake
 * connection, and their responses are stored there. Nothing here opens a socket, so a test
 * controls the order of events completely.
 */
#pragma once

// Shared by the protocol tests: a delegate that records every answer operation, a transport
// that records outgoing calls and lets tests inject events, and a log capture.

#include "../support/LogCapture.h"
#include "SOASLLogger.h"
#include "XMPPConnection.h"

#include <QFile>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QVariant>

#include <memory>

// One delegate operation as it arrived: its name, the object that reported it and the remaining
// arguments in order.
struct Recorded {
    QString operation;
    // A plain pointer that is not cleared when the sender is destroyed, so look at it while the
    // services still exist.
    QObject *sender = nullptr;
    QVariantList args;
};

// Records every delegate operation of the library, in order.
class RecordingDelegate : public QObject {
    Q_OBJECT
public:
    QList<Recorded> calls;
    // Filters by exact operation name and keeps the order of arrival; the result is a copy that
    // later calls do not change.
    QList<Recorded> named(const QString &operation) const
    {
        QList<Recorded> out;
        for (const Recorded &r : calls)
            if (r.operation == operation)
                out.append(r);
        return out;
    }
    // Reduces the state notifications to their numbers, so that a whole history can be compared at
    // once, for example 1, 3, 4 for a login that succeeded. The values are unsigned, and expected
    // lists are written as 1u, 3u, 4u to match.
    QVariantList states() const
    {
        QVariantList out;
        for (const Recorded &r : named(QStringLiteral("rypServerConnectionConnectionStateChanged")))
            out.append(r.args.value(0).toUInt());
        return out;
    }

    // The operations from here on are Q_INVOKABLE so that they can be found by name at run time.
    // Name and parameter list are therefore part of the test: a renamed method would no longer be
    // reached. The text handed to record() repeats the method's name, and the two must stay equal.
    Q_INVOKABLE void rypServerCallReceivedPhoneIds(QObject *s, const QVariant &v)
    {
        record("rypServerCallReceivedPhoneIds", s, { v });
    }
    Q_INVOKABLE void rypServerCallReceivedCallIds(QObject *s, const QVariant &v)
    {
        record("rypServerCallReceivedCallIds", s, { v });
    }
    Q_INVOKABLE void rypServerCallReceivedCallState(QObject *s, const QVariant &v)
    {
        record("rypServerCallReceivedCallState", s, { v });
    }
    Q_INVOKABLE void rypServerCallReceivedPlaceCall(QObject *s, const QVariant &v)
    {
        record("rypServerCallReceivedPlaceCall", s, { v });
    }
    Q_INVOKABLE void rypServerCallReceivedHangupCall(QObject *s, const QVariant &v)
    {
        record("rypServerCallReceivedHangupCall", s, { v });
    }
    Q_INVOKABLE void rypServerFaxReceivedFaxState(QObject *s, const QVariant &v)
    {
        record("rypServerFaxReceivedFaxState", s, { v });
    }
    Q_INVOKABLE void rypServerFaxReceivedSendFax(QObject *s, const QVariant &v)
    {
        record("rypServerFaxReceivedSendFax", s, { v });
    }
    Q_INVOKABLE void rypFileTransferAgentReceivedInitializeTransfer(QObject *s, const QVariant &v)
    {
        record("rypFileTransferAgentReceivedInitializeTransfer", s, { v });
    }
    Q_INVOKABLE void rypFileTransferAgentReceivedSendBlock(QObject *s, const QVariant &v)
    {
        record("rypFileTransferAgentReceivedSendBlock", s, { v });
    }
    Q_INVOKABLE void rypFileTransferAgentReceivedFinishTransfer(QObject *s, const QVariant &v)
    {
        record("rypFileTransferAgentReceivedFinishTransfer", s, { v });
    }
    // The next two are not tied to one request: services report error answers and time-outs of
    // different requests through them. The argument is an error map here and the request's type
    // number for a time-out.
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *s, const QVariant &v)
    {
        record("rypServerServiceReceivedError", s, { v });
    }
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *s, const QVariant &v)
    {
        record("rypServerServiceResponseTimedOut", s, { v });
    }
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *s, const QVariant &v)
    {
        record("rypServerConnectionConnectionStateChanged", s, { v });
    }
    Q_INVOKABLE void rypServerConnectionErrorReceived(QObject *s, const QVariant &v)
    {
        record("rypServerConnectionErrorReceived", s, { v });
    }
    // From here on the operations take two values after the sender: the answer and the fault. The
    // one that does not apply arrives as an invalid QVariant, so both are recorded and a test can
    // check that exactly one is set.
    Q_INVOKABLE void rypServerCallListReceivedCallList(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerCallListReceivedCallList", s, { a, f });
    }
    Q_INVOKABLE void rypServerCallListReceivedDeleteCallListEntry(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerCallListReceivedDeleteCallListEntry", s, { a, f });
    }
    Q_INVOKABLE void rypServerFaxListReceivedFaxList(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerFaxListReceivedFaxList", s, { a, f });
    }
    Q_INVOKABLE void rypServerFaxListReceivedDeleteFaxListEntry(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerFaxListReceivedDeleteFaxListEntry", s, { a, f });
    }
    Q_INVOKABLE void rypServerFaxListReceivedMoveFaxListEntry(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerFaxListReceivedMoveFaxListEntry", s, { a, f });
    }
    Q_INVOKABLE void rypServerFaxListReceivedGetFaxFileUrl(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerFaxListReceivedGetFaxFileUrl", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedVoicemailList(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedVoicemailList", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedDeleteVoicemailListEntry(
        QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedDeleteVoicemailListEntry", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedMoveVoicemailListEntry(
        QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedMoveVoicemailListEntry", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedGetVoicemailFileUrl(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedGetVoicemailFileUrl", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedCallVoicemailWithNumber(
        QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedCallVoicemailWithNumber", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedCallVoicemailWithPhone(
        QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedCallVoicemailWithPhone", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedMailboxes(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedMailboxes", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedCallMailboxWithNumber(
        QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedCallMailboxWithNumber", s, { a, f });
    }
    Q_INVOKABLE void rypServerVoicemailListReceivedCallMailboxWithPhone(
        QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerVoicemailListReceivedCallMailboxWithPhone", s, { a, f });
    }
    Q_INVOKABLE void rypServerRedirectReceivedGetRedirectSettings(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerRedirectReceivedGetRedirectSettings", s, { a, f });
    }
    Q_INVOKABLE void rypServerRedirectReceivedGetRedirectSettingsWithPlist(
        QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerRedirectReceivedGetRedirectSettingsWithPlist", s, { a, f });
    }
    Q_INVOKABLE void rypServerRedirectReceivedSetRedirectSettings(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerRedirectReceivedSetRedirectSettings", s, { a, f });
    }
    Q_INVOKABLE void rypServerRedirectReceivedSetRedirectSetting(QObject *s, const QVariant &a, const QVariant &f)
    {
        record("rypServerRedirectReceivedSetRedirectSetting", s, { a, f });
    }

Q_SIGNALS:
    void recorded();

private:
    void record(const char *operation, QObject *sender, const QVariantList &args)
    {
        // Stored before the signal goes out, so whoever waits for recorded() finds the entry
        // already in the list.
        calls.append(Recorded { QString::fromLatin1(operation), sender, args });
        Q_EMIT recorded();
    }
};

// A delegate that has no operations at all.
class MuteDelegate : public QObject {
    Q_OBJECT
};

// Records what the services hand to the transport; tests inject the transport's events.
class FakeXMPPConnection : public XMPPConnection {
    Q_OBJECT
public:
    // One outgoing request. The tag is the id under which the library expects the answer, and what
    // answer(), errorAnswer() and timeout() must be given.
    struct Call {
        QString method;
        QVariant params;
        QString tag;
    };
    FakeXMPPConnection()
        : XMPPConnection(nullptr)
    {
    }
    QList<Call> calls;
    // Responses to calls made by the phone system, as value and the id of the call they answer.
    QList<QPair<QVariant, QString>> responses;
    QStringList authentications; // user/resource
    int connects = 0;
    int disconnects = 0;
    // Set to true to imitate a transport that cannot send; callServerMethod then says no and
    // records nothing.
    bool refuse = false;
    // Starts as authenticated, so tests of plain requests need not go through a login first.
    int linkState = XMPPLinkAuthenticated;

    // The link follows the calls and the injected events as the real transport's does.
    bool connectOnPort(quint16, bool, XMPPConnectionDelegate *) override
    {
        // Counts streams opened. The link is marked connected at once, but the library hears of it
        // when the test injects the connect event.
        ++connects;
        linkState = XMPPLinkConnected;
        return true;
    }
    bool authenticateUser(
        const QString &user, const QString &, const QString &resource, XMPPConnectionDelegate *) override
    {
        // The password is left out of the record; user and resource are joined, as in
        // "alice/TALIMORE_MacClient".
        authentications.append(user + QLatin1Char('/') + resource);
        linkState = XMPPLinkAuthenticating;
        return true;
    }
    // Counts the wish to disconnect and leaves linkState alone. The stream counts as closed once a
    // test injects the disconnect event, as with a real connection, where closing takes time.
    void disconnectWithDelegate(XMPPConnectionDelegate *) override { ++disconnects; }
    int connectionState() const override { return linkState; }
    bool callServerMethod(
        const QString &method, const QVariant &params, XMPPConnectionDelegate *, const QString &tag) override
    {
        if (refuse)
            return false;
        // Reached by accepted requests only, so the size of this list is the number of requests
        // that went out.
        calls.append(Call { method, params, tag });
        return true;
    }
    bool sendResponse(const QVariant &value, const QString &tag) override
    {
        responses.append({ value, tag });
        return true;
    }

    // Plays one transport event into the library. The link state is updated before delivery,
    // because a handler may ask for connectionState() while it deals with the event and has to see
    // the new value. Other events leave the link as it is.
    void inject(int event, const QVariantMap &params = {})
    {
        if (event == xmppStreamDidAuthenticateEvent)
            linkState = XMPPLinkAuthenticated;
        else if (event == xmppStreamDidDisconnectEvent)
            linkState = XMPPLinkDisconnected;
        deliverEvent(event, params);
    }
    // Refers to the newest request of any method. After a timer may have sent something in
    // between, look the tag up by method instead.
    QString lastTag() const { return calls.isEmpty() ? QString() : calls.last().tag; }
    // Answers a request by its tag. With fault set the value is the fault record and the type is
    // still "result", since an XML-RPC fault travels in an ordinary answer; errorAnswer() covers
    // the refusal of the stanza itself.
    void answer(const QString &tag, const QVariant &value, bool fault = false)
    {
        inject(xmppStreamDidReceiveIQEvent,
            { { RpcIdKey, tag }, { RpcTypeKey, QStringLiteral("result") }, { RpcResultKey, value },
                { RpcFaultKey, fault } });
    }
    void errorAnswer(const QString &tag, qint64 code)
    {
        inject(xmppStreamDidReceiveIQEvent,
            { { RpcIdKey, tag }, { RpcTypeKey, QStringLiteral("error") }, { RpcErrorCodeKey, code } });
    }
    // Delivers the event for a request that got no answer in time. No clock is involved, so
    // time-outs are tested without waiting.
    void timeout(const QString &tag) { inject(xmppStreamDidNotResponseEvent, { { RpcIdKey, tag } }); }
    // Plays a call from the phone system. The returned value says whether a service took the call,
    // which is separate from the response it may have put into responses.
    bool incoming(const QString &id, const QString &method, const QVariantList &params)
    {
        return deliverIncomingCall(id, method, params);
    }
};
