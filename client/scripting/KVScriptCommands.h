#pragma once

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
// seen; the others are this client's, for requests that end without an answer.
enum KVCommandError : int {
    KVCommandCoercionError = -1700, // a parameter is not text
    KVCommandInvalidFaxNumber = 1,
    KVCommandInvalidFaxFile = 2,
    KVCommandNotSent = 3, // not logged in to the phone system, or no agent
    KVCommandServerError = 4, // the phone system answered with an error or a fault
    KVCommandNoAnswer = 5, // no answer within KVScriptCommands::AnswerTimeoutMs
};

// The seven scripting commands against the connection manager. Each command sends its own
// request with its own delegate object, so the answer that completes it is the answer to that
// request, whoever else waits at the same time; a request the manager refuses to send
// completes at once with KVCommandNotSent.
//
// The manager is any object with the manager's forwarding operations (Q_INVOKABLE, called
// through ipc::call), so that a stand-in serves in tests. Main thread only; completions are
// called on the main thread, exactly once, possibly before the command returns.
class KVScriptCommands : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const KVCommandResult &)>;

    // A little longer than the agent's own answer time-out, which normally ends the wait first.
    static constexpr int AnswerTimeoutMs = 75 * 1000;

    explicit KVScriptCommands(QObject *manager, QObject *parent = nullptr);

    QObject *manager() const { return m_manager; }
    // The application replaces its connection manager when the agent is lost.
    void setManager(QObject *manager) { m_manager = manager; }
    // For tests: how long a command waits for its answer.
    void setAnswerTimeout(int ms) { m_answerTimeoutMs = ms; }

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

private:
    bool textParameter(const char *command, const QVariant &value, QString *text, const Completion &done);
    // Sends `operation` with a new request object appended as delegate.
    void send(const char *operation, const QVariantList &args, const Completion &done);

    QPointer<QObject> m_manager;
    int m_answerTimeoutMs = AnswerTimeoutMs;
};
