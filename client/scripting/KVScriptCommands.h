#pragma once

#include "KVRequests.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

// The outcome of one scripting command: a result, or an error number with its text.
struct KVCommandResult {
    bool ok = false;
    QVariant value;
    int errorNumber = 0;
    QString errorText;

    static KVCommandResult success(const QVariant &value) { return { true, value, 0, QString() }; }
    static KVCommandResult failure(int number, const QString &text) { return { false, QVariant(), number, text }; }
};

// Error numbers of the scripting commands. The first three are the ones scripts have always
// seen; the others are this client's, for requests that end without an answer. From the
// session's answer (KVAnswer) they follow by one rule:
//   - the phone system's fault (`fault` not empty)                     KVCommandServerError
//   - the session's "did not answer" (KVAgentRequest::noAnswerText)    KVCommandNoAnswer
//   - "could not be sent" (KVAgentRequest::notSentText), or any error
//     while the session is not logged in (the login failed, was
//     refused or did not come within its bound, or the agent was lost) KVCommandNotSent
//   - any other error while logged in (the server's error code)        KVCommandServerError
// The error text is the session's, in the user's words.
enum KVCommandError : int {
    KVCommandCoercionError = -1700, // a parameter is not text
    KVCommandInvalidFaxNumber = 1,
    KVCommandInvalidFaxFile = 2,
    KVCommandNotSent = 3, // not logged in to the phone system, or no agent
    KVCommandServerError = 4, // the phone system answered with an error or a fault
    KVCommandNoAnswer = 5, // the request went out and no answer came
};

// The seven scripting commands, asked through the session's typed requests (`requests`, not
// owned; without one every command is KVCommandNotSent). Each command is its own request with its own answer, whoever
// else waits at the same time; a command made while logged out waits in the session for its login. The session routes
// the answers to getCallState and getPhoneIds through the call records and the stored phone ids as well.
//
// Main thread only; completions are called on the main thread, exactly once: at once for a
// parameter refused here, otherwise from the event loop.
class KVScriptCommands : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const KVCommandResult &)>;

    explicit KVScriptCommands(KVRequests *requests, QObject *parent = nullptr);

    KVRequests *requests() const { return m_requests; }

    // Text parameters arrive as QVariant: anything but a string is KVCommandCoercionError.
    void placeCall(const QVariant &number, const Completion &done);
    void hangupCall(const QVariant &callId, const Completion &done);
    void getCallState(const QVariant &callId, const Completion &done);
    void getFaxState(const QVariant &faxId, const Completion &done);
    void getPhoneIds(const Completion &done);
    void getCallIds(const Completion &done);
    // faxFile: a file URL ("file:///...") or an absolute path.
    void sendFax(const QVariant &faxNumber, const QVariant &faxFile, const Completion &done);

    // Only the decimal digits, "00" in front when the text began with "+"; empty when no
    // digit is left.
    static QString normalizeFaxNumber(const QString &number);
    // The path of an existing, readable regular file whose content is a PDF document (the
    // name does not matter); empty otherwise.
    static QString pathFromFileUrl(const QVariant &file);

    static QString invalidFaxNumberText();
    static QString invalidFaxFileText();

    // The command's outcome for the session's answer (the rule above); `connected`: whether
    // the session was logged in when the answer came.
    static KVCommandResult resultOf(const KVAnswer &answer, bool connected);

private:
    // Without a session every command is KVCommandNotSent.
    bool available(const Completion &done) const;
    bool textParameter(const char *command, const QVariant &value, QString *text, const Completion &done);
    // The handler that completes `done` with the answer's result.
    KVAnswerHandler completion(const char *command, const Completion &done);

    KVRequests *const m_requests;
};
