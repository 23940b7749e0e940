// orvanti-cli: drive and watch the user's agent from a shell or a script.
#include "CliDelegate.h"
#include "Connection.h"
#include "Invoke.h"
#include "KVFaxDocument.h"
#include "NotificationCenter.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"
#include "Settings.h"
#include "SignalNotifier.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <qt5keychain/keychain.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// These values become the exit status of the process, so scripts depend on the numbers: add new
// ones at the end and leave the present ones as they are.
enum Exit : int {
    ExitOk = 0,
    ExitFailure = 1, // the agent cannot be reached or the request could not be sent
    ExitUsage = 2,
    ExitRefused = 3, // the phone system answered with an error
    ExitTimedOut = 4,
    ExitLoginFailed = 5,
    ExitFaxFailed = 6,
};

// References instead of copies: a copy would be made during static initialisation, when a constant
// defined in another source file may not be constructed yet.
const QString &CallStateMethod = RYPReceiveCallStateMethod;
const QString &FaxStateMethod = RYPReceiveFaxStateMethod;
const QStringList &FinalFaxStates = RYPFinalFaxStates;

// No connection state seen yet (none of RYPConnectionState).
constexpr uint NoConnectionState = 99;

// Messages go to standard error, which keeps standard output free for the JSON that scripts read.
void err(const QString &text) { std::fprintf(stderr, "orvanti-cli: %s\n", text.toLocal8Bit().constData()); }

// What an event the agent passed on means, in words.
QString describe(const QString &event, const QVariantMap &lastError)
{
    // The number after the prefix picks the step: "timedOut:2" gives mid(9) = "2" and so "a block
    // of the document". A number outside the list, or text that is no number (toInt() gives 0),
    // falls back to "a request".
    if (event.startsWith(QLatin1String("timedOut:"))) {
        static const QStringList steps { QStringLiteral("a request"),
            QStringLiteral("the announcement of the document"), QStringLiteral("a block of the document"),
            QStringLiteral("the end of the document") };
        const int type = event.mid(9).toInt();
        return QStringLiteral("the phone system did not answer %1 in time").arg(steps.value(type, steps.first()));
    }
    // Has to come before the test for the bare prefix, which would match this event too and give
    // the less exact sentence.
    if (event == QLatin1String("connectionError:2"))
        return QStringLiteral("the network connection to the phone system failed");
    if (event.startsWith(QLatin1String("connectionError:")))
        return QStringLiteral("the connection to the phone system failed");
    if (event == QLatin1String("error")) {
        // Missing keys yield an empty map and empty strings, so an error without details still
        // gives the general sentence.
        const QVariantMap info = lastError.value(QStringLiteral("userInfo")).toMap();
        const QString reason = info.value(QStringLiteral("reason")).toString();
        const QString fault = info.value(QStringLiteral("faultString")).toString();
        QString text = QStringLiteral("the phone system answered with an error");
        // With reason "busy" and fault "try later" the text ends in "an error (busy): try later".
        // The numeric code is used only when there is no fault text, and only if it is not 0.
        if (!reason.isEmpty())
            text += QStringLiteral(" (%1)").arg(reason);
        if (!fault.isEmpty())
            text += QStringLiteral(": %1").arg(fault);
        else if (lastError.value(QStringLiteral("code")).toLongLong() != 0)
            text += QStringLiteral(": code %1").arg(lastError.value(QStringLiteral("code")).toLongLong());
        return text;
    }
    // Other events, such as "agentDied", are passed on by name.
    return event;
}

// Prints one value as one line of compact JSON, the form in which commands hand their results to a
// script.
void out(const QVariant &value)
{
    // QJsonDocument takes only an object or an array at the top level, hence the detour for
    // scalars: 4 becomes "[4]", mid(1) leaves "4]" and chopped(1) leaves "4". A string keeps its
    // quotes this way, and an invalid value prints as null.
    const QJsonValue json = QJsonValue::fromVariant(value);
    QByteArray text;
    if (json.isObject())
        text = QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    else if (json.isArray())
        text = QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    else // a scalar: as a one-element array's content
        text = QJsonDocument(QJsonArray { json }).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    std::printf("%s\n", text.constData());
    std::fflush(stdout);
}

// Asked for (--help): to standard output, success; after a wrong command line: to standard error.
int usage(bool asked = false)
{
    const QString text
        = (QStringLiteral("usage: orvanti-cli COMMAND ...\n"
                          "  status\n"
                          "  login --host HOST [--port N] [--user NAME] [--secure] [--password-stdin]\n"
                          "        (the password comes from the keychain item of the user, or from standard input)\n"
                          "  logout\n"
                          "  call NUMBER [--phone ID] | hangup CALLID | phones | calls | state CALLID\n"
                          "  monitor                      call and fax states as JSON lines until interrupted\n"
                          "  fax NUMBER FILE.pdf [--digest SHA|MD5]\n"
                          "  calllist | faxlist | voicemaillist | mailboxes | redirects\n"
                          "  stop                         ask the agent to shut down\n"
                          "environment: ORVANTI_CLI_TIMEOUT_MS (default 60000)"));
    if (asked) {
        std::printf("%s\n", text.toLocal8Bit().constData());
        return ExitOk;
    }
    err(text);
    return ExitUsage;
}

// One run of the program. run() takes the command off m_args, the command then takes its options
// out, and what remains counts as positional arguments, so options have to be read before the
// remaining arguments are counted. The commands share m_delegate, through which the agent's
// answers and notifications come in, and return an Exit value.
class Cli {
public:
    explicit Cli(QStringList args)
        : m_args(std::move(args))
    {
        bool ok = false;
        // `ok` is false when the variable is unset or not a number. Together with the test for a
        // positive value, "abc", "0" and "-5" all give 60000, while "5000" gives 5000.
        const int t = qEnvironmentVariableIntValue("ORVANTI_CLI_TIMEOUT_MS", &ok);
        m_timeout = ok && t > 0 ? t : 60000;
        // Every call into the agent waits at most as long, the very first ones included.
        ipc::Connection::setDefaultTimeouts(m_timeout, m_timeout);
        // Done in the constructor, before a command can connect, so that the agent's first calls
        // already find their target.
        RYVAgentBridge::setDelegate(&m_delegate);
    }

    int run();

private:
    // Takes `name` and the argument after it out of m_args and returns the latter: from "--host
    // box --secure" it returns "box" and leaves "--secure". A name at the very end has no value;
    // it stays in the list, and login() and fax() then answer with the usage text because an
    // argument is left over.
    QString option(const QString &name)
    {
        const int i = m_args.indexOf(name);
        if (i < 0 || i + 1 >= m_args.size())
            return QString();
        const QString value = m_args.at(i + 1);
        // The value goes first: removing the name first would move the value to position i, and i
        // + 1 would hit the argument behind it.
        m_args.removeAt(i + 1);
        m_args.removeAt(i);
        return value;
    }
    // Removes every occurrence, so a flag given twice leaves nothing behind to be counted as a
    // positional argument.
    bool flag(const QString &name) { return m_args.removeAll(name) > 0; }

    bool bindAgent(bool start);
    QObject *server();
    // Sends a request (the operation answers whether it was sent) and waits for `selector`.
    int request(const char *method, QVariantList args, const char *selector, QVariant *answer);
    bool registerFor(const QString &method, const QByteArray &selector);

    int status();
    int login();
    int logout();
    int monitor();
    int fax();

    QStringList m_args;
    int m_timeout;
    CliDelegate m_delegate;
    QList<RYVAgentInvocation *> m_invocations;
};

// Connects to the agent. With `start` false only one that already runs will do, and the caller has
// to report the failure itself; with `start` true the agent is launched if need be and failures
// are reported here.
bool Cli::bindAgent(bool start)
{
    if (RYVAgentBridge::connectToRYVAgent())
        return true;
    if (!start)
        return false;
    if (!RYVAgentBridge::isRYVAgentInstalled()) {
        err(QStringLiteral("the agent RYVAgent is not installed"));
        return false;
    }
    // Set by the notification below, while waitFor() runs the event loop. Connecting is tried only
    // once the agent has announced itself or is seen running. The wait is capped at 15 seconds:
    // the default of 60000 ms is cut to 15000, a setting of 5000 stays 5000.
    bool ready = false;
    QObject context;
    // Registered before the agent is started, so that its announcement cannot come too early to be
    // seen.
    NotificationCenter::defaultCenter()->addObserver(
        &context, QStringLiteral("RYVAgentIsReady"), nullptr, [&ready](auto &&...) { ready = true; });
    RYVAgentBridge::startRYVAgent();
    // Another program may have started it a moment ago: then its socket appears shortly.
    const bool bound = m_delegate.waitFor(
        [&] { return (ready || RYVAgentBridge::isRYVAgentRunning()) && RYVAgentBridge::connectToRYVAgent(); },
        qMin(m_timeout, 15000));
    if (!bound)
        err(QStringLiteral("cannot reach the agent"));
    return bound;
}

// Fetches the agent's container for requests. Null has already been reported here, so callers just
// return ExitFailure.
QObject *Cli::server()
{
    QObject *server = RYVAgentBridge::rypServer();
    if (!server)
        err(QStringLiteral("the agent gave no server container"));
    return server;
}

// The wait ends with whichever comes first: the matching answer, any new event, or the time-out.
// *answer is written only when the result is ExitOk; in the other cases the reason has already
// been printed.
int Cli::request(const char *method, QVariantList args, const char *selector, QVariant *answer)
{
    QObject *rypServer = server();
    if (!rypServer)
        return ExitFailure;
    // The operations take their delegate as the last argument, so callers pass the argument list
    // without it.
    args.append(QVariant::fromValue<QObject *>(&m_delegate));
    // Both counts are taken before the call, because an answer or an error may arrive while it is
    // still running. Only entries behind these marks belong to this request.
    const int answered = m_delegate.answers.size();
    const int events = m_delegate.events.size();
    try {
        // False means that nothing was sent, so there is no answer to wait for.
        if (!ipc::call(rypServer, method, args).toBool()) {
            err(QStringLiteral("%1 could not be sent (not logged in?)").arg(QLatin1String(method)));
            return ExitFailure;
        }
    } catch (const ipc::RemoteError &e) {
        err(QStringLiteral("%1: %2").arg(QLatin1String(method), QString::fromLocal8Bit(e.what())));
        return ExitFailure;
    }
    const QString wanted = QLatin1String(selector);
    // Returns a pointer into the list, good only until the next answer is appended. It is looked
    // up anew after the wait and used before the event loop runs again.
    auto found = [&]() -> const CliDelegate::Answer * {
        for (int i = answered; i < m_delegate.answers.size(); ++i) {
            if (m_delegate.answers.at(i).selector == wanted)
                return &m_delegate.answers.at(i);
        }
        return nullptr;
    };
    m_delegate.waitFor([&] { return found() || m_delegate.events.size() > events; }, m_timeout);
    // Checked before the events: if both came in, the answer decides.
    if (const CliDelegate::Answer *a = found()) {
        // Services without a fault argument hand an XML-RPC fault over as the answer itself.
        const bool faultAnswer
            = a->value.userType() == QMetaType::QVariantMap && a->value.toMap().contains(QStringLiteral("faultCode"));
        // A refusal shows in one of two ways: a valid fault argument, or a map with "faultCode" as
        // the answer. The map is printed in the second case, the fault argument in the first.
        if (a->fault.isValid() || faultAnswer) {
            err(QStringLiteral("refused: %1")
                    .arg(QString::fromUtf8(
                        QJsonDocument::fromVariant(faultAnswer ? a->value : a->fault).toJson(QJsonDocument::Compact))));
            return ExitRefused;
        }
        *answer = a->value;
        return ExitOk;
    }
    // No answer, but something happened since the request was sent. The latest event decides on
    // message and exit code.
    if (m_delegate.events.size() > events) {
        const QString event = m_delegate.events.last();
        // lastError was filled by the same call that noted this event, so the two belong together.
        if (event == QLatin1String("error")) {
            err(QStringLiteral("error answer: %1")
                    .arg(QString::fromUtf8(
                        QJsonDocument::fromVariant(m_delegate.lastError).toJson(QJsonDocument::Compact))));
            return ExitRefused;
        }
        if (event.startsWith(QLatin1String("timedOut"))) {
            err(QStringLiteral("the phone system did not answer in time"));
            return ExitTimedOut;
        }
        // What is left are lost connections and an agent that has gone, which count as failure
        // rather than refusal.
        err(QStringLiteral("%1 while waiting for the answer").arg(describe(event, m_delegate.lastError)));
        return ExitFailure;
    }
    // Reached only when neither an answer nor an event came before the deadline.
    err(QStringLiteral("no answer within %1 ms").arg(m_timeout));
    return ExitTimedOut;
}

// Asks the agent to pass notifications of one kind on to a slot of m_delegate, named by
// `selector`. They arrive only while an event loop runs.
bool Cli::registerFor(const QString &method, const QByteArray &selector)
{
    QObject *client = RYVAgentBridge::rypClient();
    if (!client) {
        err(QStringLiteral("the agent gave no client container"));
        return false;
    }
    // On the heap, because notifications come through this object long after the method has
    // returned.
    auto *invocation = new RYVAgentInvocation(&m_delegate, selector, &m_delegate);
    try {
        if (ipc::call(client, "registerInvocation", { QVariant::fromValue<QObject *>(invocation), method }).toBool()) {
            m_invocations.append(invocation);
            return true;
        }
    } catch (const ipc::RemoteError &e) {
        err(QString::fromLocal8Bit(e.what()));
    }
    // Reached after a false result and after an exception alike; an exception has then printed its
    // own text first.
    err(QStringLiteral("cannot register for %1").arg(method));
    return false;
}

// Prints what can be learnt without changing anything: bindAgent(false) never launches the agent.
int Cli::status()
{
    QVariantMap s { { QStringLiteral("installed"), RYVAgentBridge::isRYVAgentInstalled() },
        { QStringLiteral("agent"), RYVAgentBridge::agentBundle() },
        { QStringLiteral("running"), RYVAgentBridge::isRYVAgentRunning() } };
    if (bindAgent(false)) {
        if (QObject *rypServer = RYVAgentBridge::rypServer()) {
            try {
                s.insert(QStringLiteral("connectionState"), ipc::call(rypServer, "connectionState"));
            } catch (const ipc::RemoteError &e) {
                // Not fatal: the rest of the map is still printed, only without the connection
                // state.
                err(QString::fromLocal8Bit(e.what()));
            }
        }
    }
    out(s);
    // Success means that the agent could be asked. If it was not reached, the map lacks
    // "connectionState" and the exit code is 1, although output was printed.
    return s.contains(QStringLiteral("connectionState")) ? ExitOk : ExitFailure;
}

// Returns the password, or an empty string with *error set when it cannot be had.
QString readPassword(const QString &user, bool fromStdin, QString *error)
{
    if (fromStdin) {
        // Only the first line is read, and getline() drops its newline, so the output of echo
        // works as it is. An empty line counts as no password.
        std::string line;
        if (!std::getline(std::cin, line) || line.empty()) {
            *error = QStringLiteral("no password on standard input");
            return QString();
        }
        return QString::fromStdString(line);
    }
    QKeychain::ReadPasswordJob job(QStringLiteral("Orvanti"));
    // The job lives on the stack; by default it would delete itself when finished.
    job.setAutoDelete(false);
    job.setKey(user);
    QEventLoop loop;
    // Connected before start(), so the loop cannot miss the end of the job. The loop has no
    // deadline of its own: it waits as long as the keychain takes.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // Separate from other keychain errors, because here the user can be told the way around it.
    if (job.error() == QKeychain::EntryNotFound) {
        *error = QStringLiteral("no password for %1 in the keychain (use --password-stdin)").arg(user);
        return QString();
    }
    if (job.error() != QKeychain::NoError) {
        *error = QStringLiteral("keychain: %1").arg(job.errorString());
        return QString();
    }
    return job.textData();
}

// Checks the command line and finds the password before it touches the agent, so a mistake there
// does not launch one. It then starts the login, waits for its outcome and announces the services.
int Cli::login()
{
    const QString host = option(QStringLiteral("--host"));
    const QString portText = option(QStringLiteral("--port"));
    QString user = option(QStringLiteral("--user"));
    const bool secure = flag(QStringLiteral("--secure"));
    const bool passwordFromStdin = flag(QStringLiteral("--password-stdin"));
    // The known options are out of m_args by now: anything left is unknown, surplus, or an option
    // without its value.
    if (host.isEmpty() || !m_args.isEmpty())
        return usage();
    // Starts as true for the case without --port, where nothing is parsed. "abc" sets it to false;
    // "70000" parses, but fails the range check.
    bool ok = true;
    const int port = portText.isEmpty() ? RYPDefaultXmppPort : portText.toInt(&ok);
    if (!ok || port <= 0 || port > 65535) {
        err(QStringLiteral("bad port %1").arg(portText));
        return ExitUsage;
    }
    // Without --user, the name comes from the stored settings.
    if (user.isEmpty())
        user = Settings::client().value(QStringLiteral("UserName")).toString();
    if (user.isEmpty()) {
        err(QStringLiteral("no user: give --user or set UserName"));
        return ExitUsage;
    }
    QString error;
    const QString password = readPassword(user, passwordFromStdin, &error);
    if (password.isEmpty()) {
        err(error);
        return ExitFailure;
    }
    if (!bindAgent(true))
        return ExitFailure;
    QObject *rypServer = server();
    if (!rypServer)
        return ExitFailure;
    try {
        // An existing session is left alone, whatever host and user were given, and counts as
        // success.
        if (ipc::call(rypServer, "connectionState").toUInt() == RYPConnectionStateEstablished) {
            err(QStringLiteral("already logged in"));
            return ExitOk;
        }
        const QVariant self = QVariant::fromValue<QObject *>(&m_delegate);
        // The session is the agent's, not this short-lived program's: it comes back by itself
        // after a lost connection.
        if (!ipc::call(rypServer, "loginOnHost", { host, port, secure, true, user, password, self }).toBool()) {
            err(QStringLiteral("login could not be started"));
            return ExitFailure;
        }
        // Marks the events seen so far, so that an older one does not end the wait.
        const int events = m_delegate.events.size();
        // Ends at one of three final states or at a new event; the states in between keep it
        // waiting. The test for an empty list has to come first, because last() needs an entry.
        m_delegate.waitFor(
            [&] {
                const auto &s = m_delegate.connectionStates;
                return (!s.isEmpty()
                           && (s.last() == RYPConnectionStateEstablished
                               || s.last() == RYPConnectionStateAuthenticationFailed
                               || s.last() == RYPConnectionStateDisconnected))
                    || m_delegate.events.size() > events;
            },
            m_timeout);
        const uint state
            = m_delegate.connectionStates.isEmpty() ? uint(NoConnectionState) : m_delegate.connectionStates.last();
        if (state == RYPConnectionStateAuthenticationFailed) {
            err(QStringLiteral("login refused: wrong user name or password"));
            return ExitLoginFailed;
        }
        // Covers a disconnection, a new event and a wait that ran out; all three give
        // ExitLoginFailed. An event, if there is one, supplies the reason.
        if (state != RYPConnectionStateEstablished) {
            err(m_delegate.events.size() > events
                    ? QStringLiteral("login failed: %1").arg(describe(m_delegate.events.last(), m_delegate.lastError))
                    : QStringLiteral("login failed"));
            return ExitLoginFailed;
        }
        // The phone system sends notifications only for the services we announce.
        QObject *rypClient = RYVAgentBridge::rypClient();
        // Thrown so that the handler below reports it like any other failed call. The session
        // stands by then and is not ended; only the announcement is missing.
        if (!rypClient)
            throw ipc::RemoteError(ipc::RemoteError::Kind::DeadConnection, QStringLiteral("no client container"));
        // The list comes from the agent's client side and is handed to its server side unchanged.
        const QVariant services = ipc::call(rypClient, "providedServices");
        ipc::call(rypServer, "setProvidedServices", { services, self });
    } catch (const ipc::RemoteError &e) {
        err(QString::fromLocal8Bit(e.what()));
        return ExitFailure;
    }
    out(QVariantMap { { QStringLiteral("connectionState"), uint(RYPConnectionStateEstablished) } });
    return ExitOk;
}

// Ends the agent's session but leaves the agent running. Without an agent there is no session to
// end, so none is started.
int Cli::logout()
{
    if (!bindAgent(false)) {
        err(QStringLiteral("no agent runs"));
        return ExitFailure;
    }
    QObject *rypServer = server();
    if (!rypServer)
        return ExitFailure;
    try {
        const QVariant self = QVariant::fromValue<QObject *>(&m_delegate);
        // A false result means there was no session; waiting would only run into the time-out.
        if (!ipc::call(rypServer, "logoutWithDelegate", { self, false }).toBool()) {
            err(QStringLiteral("not logged in"));
            return ExitFailure;
        }
        // The list holds only what was reported during this run, so its last entry is a response
        // to this logout or a change since.
        m_delegate.waitFor(
            [&] {
                const auto &s = m_delegate.connectionStates;
                return !s.isEmpty()
                    && (s.last() == RYPConnectionStateLoggedOut || s.last() == RYPConnectionStateDisconnected);
            },
            m_timeout);
        // The result of the wait is not used: the agent is asked for its state instead, which also
        // holds if a report got lost or came late.
        const uint state = ipc::call(rypServer, "connectionState").toUInt();
        out(QVariantMap { { QStringLiteral("connectionState"), state } });
        return state == RYPConnectionStateLoggedOut || state == RYPConnectionStateDisconnected ? ExitOk : ExitTimedOut;
    } catch (const ipc::RemoteError &e) {
        err(QString::fromLocal8Bit(e.what()));
        return ExitFailure;
    }
}

// Prints notifications until a signal, the death of the agent or its shutdown ends the event loop,
// then withdraws its registrations.
int Cli::monitor()
{
    if (!m_args.isEmpty())
        return usage();
    if (!bindAgent(true))
        return ExitFailure;
    // Switched on before registering, so that a notification arriving during registration is
    // printed too.
    m_delegate.printNotifications = true;
    if (!registerFor(CallStateMethod, "receiveCallState") || !registerFor(FaxStateMethod, "receiveFaxState"))
        return ExitFailure;
    // Tells a script that every notification from now on will be shown.
    std::printf("{\"event\":\"monitoring\"}\n");
    // A script waiting for this line on a pipe would otherwise not see it until the buffer fills.
    std::fflush(stdout);

    // Stays ExitOk for an interrupt and for an orderly shutdown; only the agent's death makes the
    // run a failure.
    int exitCode = ExitOk;
    NotificationCenter::defaultCenter()->addObserver(
        &m_delegate, QStringLiteral("RYVAgentDied"), nullptr, [&exitCode](auto &&...) {
            err(QStringLiteral("the agent died"));
            exitCode = ExitFailure;
            QCoreApplication::quit();
        });
    NotificationCenter::defaultCenter()->addObserver(
        &m_delegate, QStringLiteral("RYVAgentShutDown"), nullptr, [](auto &&...) { QCoreApplication::quit(); });
    // SIGINT and SIGTERM end up here as well: main() connects them to quit(), so the clean-up
    // below still runs.
    QCoreApplication::exec();
    // Leave no receivers behind for the agent to call.
    if (QObject *client = RYVAgentBridge::ryvConnection() && RYVAgentBridge::ryvConnection()->isValid()
            ? RYVAgentBridge::rypClient()
            : nullptr) {
        // Errors are swallowed: the agent may go away at this very moment, and that should not
        // change the result.
        try {
            ipc::call(
                client, "removeInvocationForTarget", { QVariant::fromValue<QObject *>(&m_delegate), CallStateMethod });
            ipc::call(
                client, "removeInvocationForTarget", { QVariant::fromValue<QObject *>(&m_delegate), FaxStateMethod });
        } catch (const ipc::RemoteError &) {
        }
    }
    return exitCode;
}

// Sends a fax in two steps: the request "sendFax" announces number and document and yields an id,
// then the agent uploads the file under that id. Afterwards it waits for a final state of this one
// fax.
int Cli::fax()
{
    const QString digest = option(QStringLiteral("--digest"));
    // Counted after --digest and its value are gone: "NUMBER FILE.pdf --digest MD5" leaves two
    // arguments, while a lone "--digest" at the end leaves three and gives the usage text.
    if (m_args.size() != 2)
        return usage();
    const QString number = m_args.at(0);
    const QFileInfo file(m_args.at(1));
    // No digest is allowed and is passed on as an empty string.
    if (!digest.isEmpty() && digest != KVDigestTypeSHA && digest != KVDigestTypeMD5) {
        err(QStringLiteral("unknown digest %1 (SHA or MD5)").arg(digest));
        return ExitUsage;
    }
    if (!file.isFile() || !file.isReadable()) {
        err(QStringLiteral("cannot read %1").arg(file.filePath()));
        return ExitUsage;
    }
    // Refused here, before the phone system hears of a fax whose document cannot come.
    if (const QString problem = KVFaxDocument::problem(file.filePath()); !problem.isEmpty()) {
        err(problem);
        return ExitUsage;
    }
    // Registered before the fax is announced, so that even its first state is received.
    if (!bindAgent(true) || !registerFor(FaxStateMethod, "receiveFaxState"))
        return ExitFailure;
    try {
        // Asked before the announcement, so that no fax is announced while the agent is busy with
        // another document. An upload that begins in between is caught by the result of
        // sendFaxFile() below.
        if (ipc::call(RYVAgentBridge::ryvProxy(), "isUploadingFax").toBool()) {
            err(QStringLiteral("another fax is being uploaded; try again once it is sent"));
            return ExitFaxFailed;
        }
    } catch (const ipc::RemoteError &e) {
        err(QString::fromLocal8Bit(e.what()));
        return ExitFailure;
    }
    QVariant answer;
    // An id of our own goes along with the request, as the fallback for an answer that names none.
    const QString faxId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int rc = request(
        "sendFax", { number, faxId, QString(), file.absoluteFilePath() }, "rypServerFaxReceivedSendFax", &answer);
    if (rc != ExitOk)
        return rc;
    // The id in the answer takes precedence. From here on only this one is used, for the upload
    // and for picking out the states.
    const QString acceptedId = answer.toString().isEmpty() ? faxId : answer.toString();
    // Counted before the upload starts: its failure may arrive while the agent is still
    // answering sendFaxFile.
    const int events = m_delegate.events.size();
    if (!RYVAgentBridge::sendFaxFile(file.absoluteFilePath(), acceptedId, digest)) {
        err(QStringLiteral("the agent refused the upload (another fax is being uploaded?)"));
        return ExitFaxFailed;
    }
    // Printed before the wait, so that a script knows the id even if no final state comes in time.
    out(QVariantMap { { QStringLiteral("faxId"), acceptedId } });
    QString finalState;
    m_delegate.waitFor(
        [&] {
            // Goes through all states received so far, not just the newest, so one that came
            // before the wait began counts too. States of other faxes arrive through the same
            // registration and are told apart by their id.
            for (const QVariantMap &s : qAsConst(m_delegate.faxStates)) {
                if (s.value(KVFaxStateIdKey).toString() == acceptedId) {
                    const QString state = s.value(KVFaxStateStateKey).toString();
                    // States in between do not end the wait.
                    if (FinalFaxStates.contains(state))
                        finalState = state;
                }
            }
            return !finalState.isEmpty() || m_delegate.events.size() > events;
        },
        m_timeout);
    // Prints the history of this fax, whatever its outcome. printNotifications is off in this
    // command, so the states were not printed as they came.
    for (const QVariantMap &s : qAsConst(m_delegate.faxStates)) {
        if (s.value(KVFaxStateIdKey).toString() == acceptedId)
            out(s);
    }
    // A final state is looked at before the events: a fax that was sent is a success even if an
    // error was noted meanwhile.
    if (finalState == RYPFaxStateSent)
        return ExitOk;
    if (!finalState.isEmpty()) {
        err(QStringLiteral("fax not sent: %1").arg(finalState));
        return ExitFaxFailed;
    }
    // No final state, but an event since the upload began: it ended the wait and is given as the
    // reason.
    if (m_delegate.events.size() > events) {
        err(QStringLiteral("upload failed: %1").arg(describe(m_delegate.events.last(), m_delegate.lastError)));
        return ExitFaxFailed;
    }
    err(QStringLiteral("no final fax state within %1 ms").arg(m_timeout));
    return ExitTimedOut;
}

// Picks the command. Those with steps of their own have a method; the rest are one request each
// and are described by a Query further down. An unknown command or a wrong number of arguments
// gives the usage text.
int Cli::run()
{
    if (m_args.isEmpty())
        return usage();
    // Taken off the list, so that m_args holds only the command's own arguments from here on.
    const QString command = m_args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help"))
        return usage(true);
    if (command == QLatin1String("status"))
        return m_args.isEmpty() ? status() : usage();
    if (command == QLatin1String("login"))
        return login();
    if (command == QLatin1String("logout"))
        return m_args.isEmpty() ? logout() : usage();
    if (command == QLatin1String("monitor"))
        return monitor();
    if (command == QLatin1String("fax"))
        return fax();
    if (command == QLatin1String("stop")) {
        // waitFor() checks its condition before it waits, so when no agent is seen running the
        // command succeeds at once.
        RYVAgentBridge::stopRYVAgent();
        // Waiting in the event loop also lets the broadcast leave before this program ends;
        // quitting at once could lose it.
        if (!m_delegate.waitFor([] { return !RYVAgentBridge::isRYVAgentRunning(); }, m_timeout)) {
            err(QStringLiteral("the agent did not stop within %1 ms").arg(m_timeout));
            return ExitTimedOut;
        }
        return ExitOk;
    }

    // The one-request commands: operation, arguments, answer.
    const QString phone = option(QStringLiteral("--phone"));
    // What request() needs: the operation to call, its arguments without the delegate, and the
    // delegate method that brings the answer. The two pointers refer to string literals, so they
    // stay valid.
    struct Query {
        const char *method;
        QVariantList args;
        const char *selector;
    };
    Query q {};
    // Counted after --phone was taken out: "call 123 --phone 7" has one positional argument.
    const int positional = m_args.size();
    const QVariant none;
    if (command == QLatin1String("call") && positional == 1)
        q = { "placeCallWithPhone", { m_args.at(0), phone, QString() }, "rypServerCallReceivedPlaceCall" };
    else if (command == QLatin1String("hangup") && positional == 1)
        q = { "hangupCall", { m_args.at(0) }, "rypServerCallReceivedHangupCall" };
    else if (command == QLatin1String("phones") && positional == 0)
        q = { "getPhoneIdsWithDelegate", {}, "rypServerCallReceivedPhoneIds" };
    else if (command == QLatin1String("calls") && positional == 0)
        q = { "getCallIdsWithDelegate", {}, "rypServerCallReceivedCallIds" };
    else if (command == QLatin1String("state") && positional == 1)
        q = { "getCallState", { m_args.at(0) }, "rypServerCallReceivedCallState" };
    else if (command == QLatin1String("calllist") && positional == 0)
        q = { "getCallListStartBefore", { none, none, QString(), QString(), QString(), QString(), none, none },
            "rypServerCallListReceivedCallList" };
    else if (command == QLatin1String("faxlist") && positional == 0)
        q = { "getFaxListReceivedBefore", { none, none, QString(), QString(), QString(), none, none },
            "rypServerFaxListReceivedFaxList" };
    else if (command == QLatin1String("voicemaillist") && positional == 0)
        q = { "getVoicemailListStartBefore", { none, none, QString(), QString(), QString(), QString(), none, none },
            "rypServerVoicemailListReceivedVoicemailList" };
    else if (command == QLatin1String("mailboxes") && positional == 0)
        q = { "getMailboxesWithDelegate", {}, "rypServerVoicemailListReceivedMailboxes" };
    else if (command == QLatin1String("redirects") && positional == 0)
        q = { "getRedirectSettings", { QString(), QString(), QString() },
            "rypServerRedirectReceivedGetRedirectSettings" };
    else
        return usage();
    // Not started on demand: these requests need a session, which a newly launched agent would
    // have to be given by a login first.
    if (!bindAgent(false)) {
        err(QStringLiteral("no agent runs (log in first)"));
        return ExitFailure;
    }
    QVariant answer;
    const int rc = request(q.method, q.args, q.selector, &answer);
    // In the other cases request() has already said what went wrong, and standard output stays
    // empty.
    if (rc == ExitOk)
        out(answer);
    return rc;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanti-cli"));
    // Turns the signals into a normal end of the event loop, so that monitor() can withdraw its
    // receivers instead of being killed in the middle.
    if (auto *stop = SignalNotifier::watch({ SIGINT, SIGTERM }, &app))
        QObject::connect(stop, &SignalNotifier::received, &app, &QCoreApplication::quit);
    // Without the first argument, the program's own name.
    Cli cli(app.arguments().mid(1));
    const int rc = cli.run();
    // Done while `cli` still exists, since the bridge's delegate is a member of it.
    RYVAgentBridge::disconnectFromRYVAgent();
    return rc;
}
