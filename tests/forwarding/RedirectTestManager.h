#pragma once

// A stand-in for the session in the window's widget tests: it records the redirect requests
// the window sends and lets the test answer them as the session would.

#include "RequestsDouble.h"

#include <QByteArray>
#include <QStringList>

class RedirectTestManager : public RequestsDouble {
public:
    static inline const QString NotSent = QStringLiteral("there is no connection to the phone system");
    bool accept = true; // false: requests fail at once, as not sent

    void readRedirects(KVAnswerHandler done) override
    {
        RequestsDouble::readRedirects(std::move(done));
        refuseUnlessAccepted();
    }
    void writeRedirects(const QByteArray &plist, KVAnswerHandler done) override
    {
        RequestsDouble::writeRedirects(plist, std::move(done));
        refuseUnlessAccepted();
    }
    // Answers the newest request of that kind ("readRedirects" or "writeRedirects").
    void answerLast(const QString &kind, const KVAnswer &result) { answer(lastIndex(kind), result); }

private:
    void refuseUnlessAccepted()
    {
        if (!accept)
            answer(requests.size() - 1, KVAnswer::failure(NotSent));
    }
};
