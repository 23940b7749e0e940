// notify_latency: how long a call-state notification takes from the phone system to a local
// client's receiver through the agent, against the raw IQ round trip between the phone
// system's side and the agent in the same run. Four clients are registered (three
// orvanti-cli monitors ahead of this one); a second run stops one of the monitors (SIGSTOP),
// which must not delay this client (stalled_p99). Also reports the agent's resident memory.
//
// The simulator runs embedded (so sending and receiving share one clock); the agent is a real
// process started through the bridge, in a private session bus and runtime folder.
#include "Connection.h"
#include "Invoke.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"
#include "SimModel.h"
#include "SimService.h"
#include "TalimoreSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomElement>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppPingIq.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Each series makes WarmUp + Notifications = 1050 rounds and keeps the last 1000; the ping series
// uses the same two numbers, so both percentiles rest on equally many values.
constexpr int Notifications = 1000;
constexpr int WarmUp = 50;
constexpr int Monitors = 3;
const char *const User = "demo";
const char *const Password = "bench-password";
const QString &CallStateMethod = RYPReceiveCallStateMethod;

// Waits by running a nested event loop, not by blocking, because the embedded simulator and the
// client's receiver live in this process and need their events served meanwhile. The predicate is
// tested once up front, then about every millisecond, and once more at the end, so a condition met
// just as the deadline fires still counts.
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll, deadline;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

// The one time base for sending and receiving: stamps from it may be subtracted from each other
// wherever they were taken. It has to be started before the first stamp, which main does right
// after creating the application.
QElapsedTimer g_clock;

// Serves both as the bridge's delegate and as the target of the call-state invocation. The
// receiver is registered by its name as a string, so renaming receiveCallState here means changing
// that string in main too.
class Client : public QObject {
    Q_OBJECT
public:
    int ready = 0;
    QList<uint> states;
    qint64 receivedNs = 0;
    int received = 0;
    // Points to a loop on the stack of the round in progress and is null between rounds, so a late
    // notification cannot quit a loop that no longer exists.
    QEventLoop *waiting = nullptr;
    Q_INVOKABLE bool ping() { return true; }
    Q_INVOKABLE void agentIsReady() { ++ready; }
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *, uint state) { states.append(state); }
    Q_INVOKABLE void receiveCallState(const QVariant &)
    {
        // The stamp comes first, so neither the counting nor the wake-up of the waiting loop is
        // part of the latency.
        receivedNs = g_clock.nsecsElapsed();
        ++received;
        if (waiting)
            waiting->quit();
    }
};

// Catches the answers to our pings.
class PingWatch : public QXmppClientExtension {
public:
    QString waitingFor;
    qint64 answeredNs = 0;
    QEventLoop *waiting = nullptr;
    bool handleStanza(const QDomElement &stanza) override
    {
        // Returning false leaves a stanza to the client's other handlers; only the IQ with the
        // awaited id is consumed here. An answer to an earlier ping therefore cannot end the
        // current round.
        if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("id")) != waitingFor)
            return false;
        answeredNs = g_clock.nsecsElapsed();
        if (waiting)
            waiting->quit();
        return true;
    }
};

double percentile(QVector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const int i = qBound(0, int(p * (values.size() - 1) + 0.5), values.size() - 1);
    return values.at(i);
}

int fail(const char *what)
{
    std::fprintf(stderr, "notify_latency: %s\n", what);
    return 1;
}

// Finds the agent by searching /proc and answers -1 when no matching process exists; the shutdown
// in main uses that -1 as the sign that the agent has gone.
double agentRssMb()
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "RYVAgent")
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        // The process name alone could match an agent of the user's own session. The private
        // runtime folder in its environment tells this run's agent apart; the entries there are
        // separated by NUL bytes and compared whole.
        if (!environ.open(QIODevice::ReadOnly)
            || !environ.readAll().split('\0').contains("XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR")))
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The kernel gives this value in kB: a line with 51200 kB becomes 51200 / 1024 = 50
            // MB.
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// A monitor process, answered once it is registered with the agent. Its lines go to a file,
// so that reading them costs this process nothing while it measures.
std::unique_ptr<QProcess> startMonitor(const QString &outputFile)
{
    auto monitor = std::make_unique<QProcess>();
    monitor->setStandardOutputFile(outputFile);
    monitor->start(
        qEnvironmentVariable("ORVANTI_BUILD_BIN") + QStringLiteral("/orvanti-cli"), { QStringLiteral("monitor") });
    if (!monitor->waitForStarted(5000))
        return nullptr;
    const bool registered = waitUntil(
        [&] {
            QFile output(outputFile);
            return output.open(QIODevice::ReadOnly) && output.readAll().contains("monitoring");
        },
        10000);
    // On a timeout the unique_ptr still owns the process, and destroying a QProcess kills it, so
    // no half-started monitor stays behind.
    return registered ? std::move(monitor) : nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    g_clock.start();

    // A private world: runtime folder, settings and an own session bus.
    QTemporaryDir dir;
    const QString runtime = dir.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // These variables must be set before any child starts, since children inherit them; agentRssMb
    // later compares the same runtime folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/state")));
    if (qEnvironmentVariableIsEmpty("ORVANTI_BUILD_BIN"))
        qputenv("ORVANTI_BUILD_BIN", ORVANTI_BUILD_BIN_DIR);
    QProcess bus;
    // With --nofork the daemon remains this direct child, so bus.kill() at the end reaches it. It
    // prints its address as a line on standard output, which is read below.
    bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    if (!bus.waitForStarted() || !bus.waitForReadyRead(5000))
        return fail("no dbus-daemon");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());

    SimConfig config;
    QString error;
    const QByteArray text
        = QStringLiteral("[sim]\nhistory-months = 1\n[user demo]\npassword = %1\nnumbers = +4930555010\n"
                         "phones = DESK-1\n")
              .arg(QLatin1String(Password))
              .toUtf8();
    if (!SimConfig::parse(text, &config, &error))
        return fail(qPrintable(error));
    TalimoreSim sim(config);
    TalimoreSim::Options options;
    options.controlPath = runtime + QStringLiteral("/sim.ctl");
    if (!sim.start(options, &error) || !waitUntil([&] { return sim.isReady(); }, 10000))
        return fail("simulator did not start");

    Client client;
    // The delegate is set before the agent starts because the wait below counts the agentIsReady
    // calls that arrive on it.
    RYVAgentBridge::setDelegate(&client);
    RYVAgentBridge::startRYVAgent();
    if (!waitUntil([&] { return client.ready > 0; }, 10000) || !RYVAgentBridge::connectToRYVAgent())
        return fail("agent did not start");
    QObject *rypServer = RYVAgentBridge::rypServer();
    QObject *rypClient = RYVAgentBridge::rypClient();
    const QVariant self = QVariant::fromValue<QObject *>(&client);
    ipc::call(rypServer, "loginOnHost",
        { sim.domain(), int(sim.xmppPort()), false, false, QString::fromLatin1(User), QString::fromLatin1(Password),
            self });
    // The states are collected in a list, so state 4 is found even if another state has followed
    // it by the time of the poll.
    if (!waitUntil([&] { return client.states.contains(4u); }, 10000))
        return fail("login failed");
    ipc::call(rypServer, "setProvidedServices", { ipc::call(rypClient, "providedServices"), self });
    // The other clients register first: a stalled one is ahead of this one.
    std::vector<std::unique_ptr<QProcess>> monitors;
    // startMonitor returns only after its monitor has reported itself, so all of them are
    // registered before this process registers its own invocation below.
    for (int i = 0; i < Monitors; ++i) {
        monitors.push_back(startMonitor(dir.path() + QStringLiteral("/monitor-%1.out").arg(i)));
        if (!monitors.back())
            return fail("orvanti-cli monitor did not start");
    }
    RYVAgentInvocation invocation(&client, "receiveCallState");
    ipc::call(rypClient, "registerInvocation", { QVariant::fromValue<QObject *>(&invocation), CallStateMethod });
    SimUser *user = sim.model()->user(QString::fromLatin1(User));
    QString agentJid;
    // The service announcement reaches the simulator some time after the call above, hence the
    // polling. The result is not needed here, as an empty agentJid says the same.
    waitUntil(
        [&] {
            const QStringList r = user->resourcesProviding(RYPClientCallService);
            agentJid = r.value(0);
            return !agentJid.isEmpty();
        },
        5000);
    if (agentJid.isEmpty())
        return fail("agent offers no call service");

    // Notifications, one at a time: sent by the phone system's side, received in the client.
    // Answers the latencies in ms, or an empty list when one did not arrive.
    auto run = [&](const QString &tag) {
        QVector<double> latencies;
        for (int i = 0; i < WarmUp + Notifications; ++i) {
            // The id is new for each notification, BENCH0 to BENCH1049 in the first run and
            // STALLED0 onwards in the second, so none repeats an earlier call.
            const QVariantMap state { { KVCallStateIdKey, QStringLiteral("%1%2").arg(tag).arg(i) },
                { KVCallStateStateKey, RYPCallStateRinging },
                { KVCallStateTimestampKey, QDateTime::currentDateTimeUtc() },
                { KVCallStateCallerNumberKey, QStringLiteral("+4930123") }, { KVCallStateCallerNameKey, QString() },
                { KVCallStateCalledNumberKey, QStringLiteral("+4930555010") },
                { KVCallStateCalledNameKey, QString() } };
            const int before = client.received;
            QEventLoop loop;
            client.waiting = &loop;
            // The loop is the timer's context, so a timeout left over from a finished round is
            // dropped together with its loop.
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            const qint64 sent = g_clock.nsecsElapsed();
            Q_EMIT sim.service()->notify(agentJid, CallStateMethod, { state });
            // The notification may already have arrived during the emit. A quit() before exec()
            // has no effect, so entering the loop then would wait out the full 5 seconds.
            if (client.received == before)
                loop.exec();
            client.waiting = nullptr;
            // One lost notification, even during warm-up, gives up the whole run; the callers take
            // the empty list as failure.
            if (client.received == before)
                return QVector<double>();
            if (i >= WarmUp)
                latencies.append((client.receivedNs - sent) / 1e6);
        }
        return latencies;
    };
    const QVector<double> latencies = run(QStringLiteral("BENCH"));
    if (latencies.isEmpty())
        return fail("a notification did not arrive");
    ::kill(pid_t(monitors.front()->processId()), SIGSTOP);
    // A process held by SIGSTOP keeps its connections open but reads nothing, so to the agent it
    // is still a registered client. It is continued before the result is checked, on failure as
    // well.
    const QVector<double> stalled = run(QStringLiteral("STALLED"));
    ::kill(pid_t(monitors.front()->processId()), SIGCONT);
    if (stalled.isEmpty())
        return fail("a notification did not arrive while a client was stopped");

    // The raw IQ round trip to the agent over the same server, without RPC or local calls.
    QXmppClient pinger;
    // The client takes ownership of the extension, so it is not deleted here.
    auto *watch = new PingWatch;
    pinger.addExtension(watch);
    QXmppConfiguration xmpp;
    xmpp.setHost(QStringLiteral("127.0.0.1"));
    xmpp.setPort(sim.xmppPort());
    xmpp.setDomain(sim.domain());
    xmpp.setUser(QString::fromLatin1(User));
    xmpp.setPassword(QString::fromLatin1(Password));
    // The pinger logs in as the same user as the agent; its own resource keeps the two sessions
    // apart.
    xmpp.setResource(QStringLiteral("bench"));
    xmpp.setIgnoreSslErrors(true);
    xmpp.setAutoReconnectionEnabled(false);
    pinger.connectToServer(xmpp);
    if (!waitUntil([&] { return pinger.isAuthenticated(); }, 10000))
        return fail("ping client cannot log in");
    QVector<double> rtts;
    for (int i = 0; i < WarmUp + Notifications; ++i) {
        QXmppPingIq ping;
        ping.setTo(agentJid);
        watch->waitingFor = ping.id();
        // Zero means unanswered. A real stamp cannot be zero, as the clock has been running since
        // the start of main.
        watch->answeredNs = 0;
        QEventLoop loop;
        watch->waiting = &loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const qint64 sent = g_clock.nsecsElapsed();
        pinger.sendPacket(ping);
        if (!watch->answeredNs)
            loop.exec();
        watch->waiting = nullptr;
        if (!watch->answeredNs)
            return fail("a ping was not answered");
        if (i >= WarmUp)
            rtts.append((watch->answeredNs - sent) / 1e6);
    }

    // Read while the agent is still running, after both notification series and the pings.
    const double rss = agentRssMb();
    for (auto &monitor : monitors) {
        monitor->kill();
        monitor->waitForFinished(3000);
    }
    RYVAgentBridge::stopRYVAgent();
    // Gives the agent up to 3 seconds to end before the bridge is disconnected and the session bus
    // is killed under it; after that the shutdown goes on regardless.
    waitUntil([&] { return agentRssMb() < 0; }, 3000);
    RYVAgentBridge::disconnectFromRYVAgent();
    bus.kill();
    bus.waitForFinished();

    const double p50 = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99);
    const double stalled50 = percentile(stalled, 0.5), stalled99 = percentile(stalled, 0.99);
    const double raw50 = percentile(rtts, 0.5), raw99 = percentile(rtts, 0.99);
    std::printf("notifications, %d clients: %d  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", Monitors + 1, Notifications,
        p50, p99, *std::max_element(latencies.cbegin(), latencies.cend()));
    std::printf("the same with one client stopped: p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", stalled50, stalled99,
        *std::max_element(stalled.cbegin(), stalled.cend()));
    std::printf("raw IQ round trip: p50 %.3f ms  p99 %.3f ms\n", raw50, raw99);
    std::printf("agent resident memory after the run: %.1f MB\n", rss);
    // The leading figure is the p99 of the undisturbed run, but the ratio compares medians: a p50
    // of 0.9 ms against a raw p50 of 0.3 ms gives ratio=3.00, whatever the p99.
    std::printf("BENCH notify_latency %.3f ms ratio=%.2f vs=raw-iq-rtt stalled_p99=%.3f rss_mb=%.1f\n", p99,
        p50 / raw50, stalled99, rss);
    return 0;
}

#include "main.moc"
