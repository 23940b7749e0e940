// talimore-sim: the phone-system simulator, and `talimore-sim ctl …` to drive a running one.
#include "SOASLLogger.h"
#include "SimConfig.h"
#include "SimControlServer.h"
#include "TalimoreSim.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long `ctl` waits for the simulator to connect and answer.
constexpr int kCtlTimeoutMs = 5000;

// onSignal() writes to end 1 and the notifier in main() watches end 0.
int g_signalPipe[2] = { -1, -1 };

// May interrupt the program anywhere, so it calls only write(), which is allowed in a signal
// handler. The quitting itself happens in the event loop, once the byte arrives.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

void printErr(const QString &text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

// Asked for (--help): to standard output, success. Otherwise a wrong command line: to
// standard error, exit status 2.
int usage(bool asked = false)
{
    const QString text
        = QStringLiteral("usage: talimore-sim --config FILE [--xmpp-port N] [--http-port N] [--control PATH]\n"
                         "                    [--server HOST[:PORT] [--ignore-ssl-errors]] [--verbose]\n"
                         "       talimore-sim ctl [--control PATH] COMMAND ...\n"
                         "commands:\n"
                         "  ring USER FROM|--withheld [--name NAME] [--outcome answer|missed|hangup|wait]\n"
                         "       [--voicemail]          (--withheld: the caller withholds the number)\n"
                         "  answer CALL | hangup CALL\n"
                         "  voicemail USER FROM [--mailbox ID] | fax USER FROM\n"
                         "  reset USER [--jid FULLJID] | fail METHOD fault|error|silence|garbage | fax-outcome STATE\n"
                         "  fail-download COUNT\n"
                         "  dump [USER] | status | raw JSON");
    if (asked) {
        std::printf("%s\n", text.toLocal8Bit().constData());
        return 0;
    }
    printErr(text);
    return 2;
}

bool isHelp(const QString &arg) { return arg == QLatin1String("--help") || arg == QLatin1String("-h"); }

// Turns the words into one JSON object, sends it as a line and prints the answer line. Thus "ring
// alice 123 --outcome missed" sends cmd "ring", outcome "missed", voicemail false, user "alice"
// and from "123". The result is the exit status: 0 when the answer has "ok" true, 1 when it does
// not or no answer comes, 2 for a wrong command line.
int runCtl(QStringList args)
{
    QString path = SimControlServer::defaultPath();
    // Accepted only before the command: in "status --control PATH" the two extra words lead to the
    // usage text.
    if (args.size() >= 2 && args.first() == QLatin1String("--control")) {
        path = args.at(1);
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usage();
    if (isHelp(args.first()))
        return usage(true);
    const QString cmd = args.takeFirst();
    QJsonObject request { { QStringLiteral("cmd"), cmd } };
    // Takes an option and its value out of args, wherever they stand. An option that is the last
    // word has no value and stays in args: "ring alice 123 --name" leaves three words where two
    // are wanted, so it is refused.
    auto option = [&args](const QString &name) {
        const int i = args.indexOf(name);
        if (i < 0 || i + 1 >= args.size())
            return QString();
        const QString value = args.at(i + 1);
        // The value goes first; removing the name first would shift the value down to index i.
        args.removeAt(i + 1);
        args.removeAt(i);
        return value;
    };
    // Needs exactly as many words as names and stores them in order. Too few or too many give
    // false, so options must be taken out of args before this is called.
    auto positional = [&args](QJsonObject &r, const QStringList &names) {
        if (args.size() < names.size())
            return false;
        for (const QString &name : names)
            r.insert(name, args.takeFirst());
        return args.isEmpty();
    };
    bool ok = true;
    if (cmd == QLatin1String("ring")) {
        const QString name = option(QStringLiteral("--name"));
        const QString outcome = option(QStringLiteral("--outcome"));
        // removeAll() returns how many it removed, so a repeated flag counts as one.
        const bool voicemail = args.removeAll(QStringLiteral("--voicemail")) > 0;
        const bool withheld = args.removeAll(QStringLiteral("--withheld")) > 0;
        if (!name.isEmpty())
            request.insert(QStringLiteral("name"), name);
        if (!outcome.isEmpty())
            request.insert(QStringLiteral("outcome"), outcome);
        request.insert(QStringLiteral("voicemail"), voicemail);
        if (withheld)
            request.insert(QStringLiteral("withheld"), true);
        // A withheld number leaves no FROM to give: "ring alice 123 --withheld" has one word too
        // many and is refused.
        ok = withheld ? positional(request, { QStringLiteral("user") })
                      : positional(request, { QStringLiteral("user"), QStringLiteral("from") });
    } else if (cmd == QLatin1String("answer") || cmd == QLatin1String("hangup")) {
        ok = positional(request, { QStringLiteral("call") });
    } else if (cmd == QLatin1String("voicemail")) {
        const QString mailbox = option(QStringLiteral("--mailbox"));
        if (!mailbox.isEmpty())
            request.insert(QStringLiteral("mailbox"), mailbox);
        ok = positional(request, { QStringLiteral("user"), QStringLiteral("from") });
    } else if (cmd == QLatin1String("fax")) {
        ok = positional(request, { QStringLiteral("user"), QStringLiteral("from") });
    } else if (cmd == QLatin1String("reset")) {
        const QString jid = option(QStringLiteral("--jid"));
        if (!jid.isEmpty())
            request.insert(QStringLiteral("jid"), jid);
        ok = positional(request, { QStringLiteral("user") });
    } else if (cmd == QLatin1String("fail")) {
        ok = positional(request, { QStringLiteral("method"), QStringLiteral("kind") });
    } else if (cmd == QLatin1String("fail-download")) {
        // The count is checked first because takeFirst() must not be called on an empty list.
        ok = args.size() == 1;
        if (ok)
            request.insert(QStringLiteral("count"), args.takeFirst().toInt());
    } else if (cmd == QLatin1String("fax-outcome")) {
        ok = positional(request, { QStringLiteral("state") });
    } else if (cmd == QLatin1String("dump")) {
        // Without a user the request carries no "user" key.
        ok = args.size() <= 1;
        if (ok && !args.isEmpty())
            request.insert(QStringLiteral("user"), args.takeFirst());
    } else if (cmd == QLatin1String("status")) {
        ok = args.isEmpty();
    } else if (cmd == QLatin1String("raw")) {
        // Joins the words with single spaces and replaces the whole request, so the JSON must
        // bring its own "cmd". Text that does not parse, or is not an object, gives the usage
        // text.
        const QJsonDocument doc = QJsonDocument::fromJson(args.join(QLatin1Char(' ')).toUtf8());
        ok = doc.isObject();
        request = doc.object();
    } else {
        ok = false;
    }
    if (!ok)
        return usage();

    QLocalSocket socket;
    socket.connectToServer(path);
    // No event loop runs in ctl mode, so the socket is driven by blocking waits.
    if (!socket.waitForConnected(kCtlTimeoutMs)) {
        printErr(QStringLiteral("talimore-sim ctl: cannot connect to %1: %2").arg(path, socket.errorString()));
        return 1;
    }
    // Compact JSON contains no line breaks, so the newline marks the end of the request.
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    // The answer may arrive in pieces, so this waits until a full line is there. The timeout
    // applies to each wait, not to the total.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kCtlTimeoutMs)) {
            printErr(QStringLiteral("talimore-sim ctl: no answer from %1").arg(path));
            return 1;
        }
    }
    const QByteArray line = socket.readLine();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    return QJsonDocument::fromJson(line).object().value(QStringLiteral("ok")).toBool() ? 0 : 1;
}

} // namespace

// Without "ctl" this runs the simulator until a signal or a failed login ends the event loop.
// Command line mistakes return 2; a bad configuration or failed start returns 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && isHelp(args.first()))
        return usage(true);
    if (!args.isEmpty() && args.first() == QLatin1String("ctl"))
        return runCtl(args.mid(1));

    QString configPath;
    TalimoreSim::Options options;
    bool verbose = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        // An option that needs a value but comes last matches no branch below and ends in usage().
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--config") && hasValue) {
            configPath = args.at(++i);
        } else if (a == QLatin1String("--xmpp-port") && hasValue) {
            // toUShort() clears ok for text that is not a number or does not fit 16 bits, such as
            // 70000, and the check after the chain then refuses it.
            options.xmppPort = args.at(++i).toUShort(&ok);
        } else if (a == QLatin1String("--http-port") && hasValue) {
            options.httpPort = args.at(++i).toUShort(&ok);
        } else if (a == QLatin1String("--control") && hasValue) {
            options.controlPath = args.at(++i);
        } else if (a == QLatin1String("--server") && hasValue) {
            // "host:5223" sets both parts; a bare "host" keeps the default port from Options.
            const QStringList hostPort = args.at(++i).split(QLatin1Char(':'));
            options.serverHost = hostPort.first();
            if (hostPort.size() > 1)
                options.serverPort = hostPort.at(1).toUShort(&ok);
        } else if (a == QLatin1String("--ignore-ssl-errors")) {
            options.ignoreSslErrors = true;
        } else if (a == QLatin1String("--verbose")) {
            verbose = true;
        } else if (isHelp(a)) {
            return usage(true);
        } else {
            return usage();
        }
        if (!ok)
            return usage();
    }
    if (configPath.isEmpty())
        return usage();

    SimConfig config;
    QString error;
    if (!SimConfig::load(configPath, &config, &error)) {
        printErr(QStringLiteral("talimore-sim: %1").arg(error));
        return 1;
    }
    // This variable owns the logger and setShared() gets only a bare pointer, so it must stay in
    // scope while the simulator can log.
    auto logger = SOASLLogger::loggerForFacility(QStringLiteral("talimore-sim"), verbose ? 1 : 0);
    logger->setFilterLevel(verbose ? SOASLLogger::Debug : SOASLLogger::Notice);
    SOASLLogger::setShared(logger.get());

    // SIGINT/SIGTERM end the event loop, so that the control socket is removed on the way out.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        // Installed only once the pair exists, so onSignal() has a valid descriptor to write to.
        // If socketpair() fails, the signals keep their default action.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    // Declared after app, so it is destroyed first, while the application object still exists.
    TalimoreSim sim(config);
    QObject::connect(&sim, &TalimoreSim::ready, &app, [&sim] {
        std::printf("%s\n", sim.statusLine().toLocal8Bit().constData());
        // Standard output is buffered when it goes to a pipe; without the flush a program waiting
        // for this line would not see it yet.
        std::fflush(stdout);
    });
    QObject::connect(&sim, &TalimoreSim::failed, &app, [](const QString &reason) {
        printErr(QStringLiteral("talimore-sim: %1").arg(reason));
        // Makes app.exec() return 1, which becomes the exit status.
        QCoreApplication::exit(1);
    });
    // Both signals are connected before this call, so neither can be missed. A false return means
    // the event loop is never entered.
    if (!sim.start(options, &error)) {
        printErr(QStringLiteral("talimore-sim: %1").arg(error));
        return 1;
    }
    const int rc = app.exec();
    SOASLLogger::setShared(nullptr);
    return rc;
}
