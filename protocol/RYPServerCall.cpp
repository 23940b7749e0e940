/*
 * Turns call-control requests into remote calls on the phone system. Each request method refuses
 * missing mandatory arguments with a debug line and false, and otherwise hands a method name, a
 * positional parameter list and a small request number to callServerMethod. That number later
 * selects the delegate callback in answerSelector and the answer check in isExpectedAnswer, so a
 * new request has to use the same number in all three places.
 */
#include "RYPServerCall.h"

#include "RYPVocabulary.h"
#include "SOASLLogger.h"

namespace {
} // namespace

RYPServerCall::RYPServerCall(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

QString RYPServerCall::providedService() const { return RYPServerCallService; }

bool RYPServerCall::getPhoneIdsWithDelegate(QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    return callServerMethod(RYPGetPhoneIdsMethod, QVariant(), delegate, 1);
}

bool RYPServerCall::getCallIdsWithDelegate(QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    return callServerMethod(RYPGetCallIdsMethod, QVariant(), delegate, 2);
}

bool RYPServerCall::getCallState(const QString &callId, QObject *delegate)
{
    if (callId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s callId %@ or delegate %@ is nil", Q_FUNC_INFO, callId, delegate);
        return false;
    }
    return callServerMethod(RYPGetCallStateMethod, QVariantList { callId }, delegate, 3);
}

bool RYPServerCall::placeCallWithPhone(
    const QString &number, const QString &phoneID, const QString &callId, QObject *delegate)
{
    if (number.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s phoneNumber %@ or delegate %@ is nil", Q_FUNC_INFO, number, delegate);
        return false;
    }
    // The phone and the call id may be left out: they go through orEmpty instead of being refused,
    // so the list keeps its three positions. Number 4 is shared with placeCallWithNumber, so both
    // answer through rypServerCallReceivedPlaceCall.
    return callServerMethod(
        RYPPlaceCallWithPhoneMethod, QVariantList { number, orEmpty(phoneID), orEmpty(callId) }, delegate, 4);
}

bool RYPServerCall::placeCallWithNumber(
    const QString &number, const QString &originatingNumber, const QString &callId, QObject *delegate)
{
    // The originating number is mandatory here, while placeCallWithPhone accepts a missing phone.
    if (number.isEmpty() || originatingNumber.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s phoneNumber %@ or originatingNumber %@ or delegate %@ is nil", Q_FUNC_INFO,
            number, originatingNumber, delegate);
        return false;
    }
    return callServerMethod(
        RYPPlaceCallWithNumberMethod, QVariantList { number, originatingNumber, orEmpty(callId) }, delegate, 4);
}

bool RYPServerCall::hangupCall(const QString &callId, QObject *delegate)
{
    if (!delegate || callId.isEmpty()) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    return callServerMethod(RYPHangupCallMethod, QVariantList { callId }, delegate, 5);
}

const char *RYPServerCall::answerSelector(unsigned type) const
{
    switch (type) {
    case 1:
        return "rypServerCallReceivedPhoneIds";
    case 2:
        return "rypServerCallReceivedCallIds";
    case 3:
        return "rypServerCallReceivedCallState";
    case 4:
        return "rypServerCallReceivedPlaceCall";
    case 5:
        return "rypServerCallReceivedHangupCall";
    default:
        return nullptr;
    }
}

bool RYPServerCall::isExpectedAnswer(unsigned type, const QVariant &value) const
{
    // Types 1 and 2 must bring a list and type 3 a record. Types 4 and 5 accept whatever value
    // comes, so a plain false also passes.
    return type == 1 || type == 2 ? isList(value) : type == 3 ? isRecord(value) : true;
}
