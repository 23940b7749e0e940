// call_panel: 500 incoming calls, from the phone system's notification to the client's panel
// shown with the caller's name from the address book, against the same notification's
// arrival at a bare receiver of the agent in the same process and run. Also reports the
// resident memory of this process (client core, panels and the embedded simulator).
//
// The simulator runs embedded (one clock for sending and receiving); the agent is a real
// process started by the client's session; the password comes from a private keyring.
#include "ConnectionManager.h"
#include "Invoke.h"
#include "KVAddressManager.h"
#include "KVClientSession.h"
#include "KVHUDFactory.h"
#include "KVPanelController.h"
#include "KVPhoneCall.h"
#include "Paths.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"
#include "Settings.h"
#include "SimModel.h"
#include "SimService.h"
#include "TalimoreSim.h"
#include "ZNTCallerLookup.h"
#include "ZNTTelephoneNumbering.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int Calls = 500;
// These calls run first and are left out of the figures, so one-time costs of the first panels do
// not distort them.
constexpr int WarmUp = 20;
const char *const User = "demo";
const char *const Password = "bench-password";
// Used both to register the bare receiver and to send the notifications; the two must name the
// same method or the receiver hears nothing.
const QString CallStateMethod = QStringLiteral("ryp.v21.client.communication.call.receiveCallState");
// The one clock for sending, receiving and showing, so that the differences between those times
// are meaningful.
QElapsedTimer g_clock;

// Runs a nested event loop and tests the predicate every millisecond, so signals and answers are
// handled while waiting. The predicate is called many times and must bear that. The last test
// after the loop decides, so a condition met right at the deadline still counts.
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

// The bare client: only notes when a notification arrived.
class Receiver : public QObject {
    Q_OBJECT
public:
    qint64 receivedNs = 0;
    Q_INVOKABLE void receiveCallState(const QVariant &) { receivedNs = g_clock.nsecsElapsed(); }
};

// Nearest rank in a sorted copy. For 500 values p = 0.5 gives 0.5 * 499 + 0.5 = 250, the 251st
// smallest, and p = 0.99 gives 494.51, cut to index 494. The list must not be empty.
double percentile(QVector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const int i = qBound(0, int(p * (values.size() - 1) + 0.5), values.size() - 1);
    return values.at(i);
}

// Returns the exit code, so that main can report and leave in one statement.
int fail(const char *what)
{
    std::fprintf(stderr, "call_panel: %s\n", what);
    return 1;
}

// The kernel gives the value in kB: "VmRSS: 204800 kB" becomes 200.0. The result is -1 if the file
// cannot be opened or has no such line.
double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The base keeps the numbers distinct and equally long: call 0 gets +49301000000, call 519 gets
// +49301000519.
QString numberOf(int i) { return QStringLiteral("+4930%1").arg(1000000 + i); }

} // namespace

int main(int argc, char *argv[])
{
    // Must come before QApplication, which picks its platform plugin when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_clock.start();

    QTemporaryDir dir;
    const QString runtime = dir.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // The folders must point into the temporary directory before paths or settings are used.
    // Processes started later inherit them, so agent, bus and keyring work there too and not in
    // the user's own folders.
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/state")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    if (qEnvironmentVariableIsEmpty("ORVANTI_BUILD_BIN"))
        qputenv("ORVANTI_BUILD_BIN", ORVANTI_BUILD_BIN_DIR);
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    if (!bus.waitForStarted() || !bus.waitForReadyRead(5000))
        return fail("no dbus-daemon");
    // The daemon prints its address as its first line. It has to be in the environment before
    // sessionBus() is first called, as Qt connects to that bus once and then keeps the connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
    QProcess keyring;
    // With exec the daemon takes the shell's place, so the kill() at the end reaches the daemon
    // itself. The echoed text unlocks the keyring without a prompt.
    keyring.start(QStringLiteral("bash"),
        { QStringLiteral("-c"),
            QStringLiteral("echo -n bench | exec gnome-keyring-daemon --foreground --unlock --components=secrets") });
    if (!waitUntil(
            [] {
                return QDBusConnection::sessionBus()
                    .interface()
                    ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                    .value();
            },
            20000))
        return fail("no keyring");
    {
        QKeychain::WritePasswordJob job(QStringLiteral("Orvanti"));
        // The job lives on the stack; left to delete itself when finished, it would be freed
        // twice.
        job.setAutoDelete(false);
        job.setKey(QString::fromLatin1(User));
        job.setTextData(QString::fromLatin1(Password));
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        if (job.error())
            return fail("cannot store the password");
    }

    // One card per caller.
    const QString book = Paths::contactsFolder() + QStringLiteral("/Bench");
    QDir().mkpath(book);
    // Warm-up calls get cards too, since they must show a name like the others. Each file is
    // closed, and so written out, when card goes out of scope.
    for (int i = 0; i < WarmUp + Calls; ++i) {
        QFile card(book + QStringLiteral("/p%1.vcf").arg(i));
        card.open(QIODevice::WriteOnly);
        card.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%1\r\nN:Caller%1;Bench;;;\r\n"
                                  "FN:Bench Caller%1\r\nTEL;TYPE=WORK:%2\r\nEND:VCARD\r\n")
                       .arg(i)
                       .arg(numberOf(i))
                       .toUtf8());
    }

    // The simulated user has the password stored in the keyring above and the number that the
    // calls below are made to.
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
    // The simulator must be ready before the settings are written, because they take its domain
    // and port.
    if (!sim.start(options, &error) || !waitUntil([&] { return sim.isReady(); }, 10000))
        return fail("simulator did not start");

    KVClientSession::setupUserDefaults();
    // Written before the session is created, so that its automatic login already finds the user,
    // server and port.
    Settings &settings = Settings::client();
    settings.setValue(QStringLiteral("UserName"), QString::fromLatin1(User));
    settings.setValue(QStringLiteral("ServerName"), sim.domain());
    settings.setValue(QStringLiteral("ServerPort"), int(sim.xmppPort()));
    settings.setValue(QStringLiteral("AutoLogin"), true);
    settings.setValue(QStringLiteral("PanelStyle"), QStringLiteral("panel"));

    auto numbering = ZNTTelephoneNumbering::telephoneNumberingFromLocaleWithAreaCode();
    // Declared before the session, which holds pointers to it, and therefore destroyed after it.
    KVAddressManager books(Paths::contactsFolder(), numbering.get());
    KVClientSession session(makeHUDFactory(&books));
    session.start();
    ConnectionManager *cm = session.connectionManager();
    cm->callerLookup()->setAddressManager(&books);
    if (!waitUntil([&] { return cm->connectionState() == ConnectionManager::KVConnectionConnected; }, 20000))
        return fail("the client did not log in");

    // The baseline: registered at the same agent for the same method as the client, so both hear
    // of the same notification and the difference is the client's own work.
    Receiver receiver;
    RYVAgentInvocation invocation(&receiver, "receiveCallState");
    ipc::call(RYVAgentBridge::rypClient(), "registerInvocation",
        { QVariant::fromValue<QObject *>(&invocation), CallStateMethod });
    SimUser *user = sim.model()->user(QString::fromLatin1(User));
    QString agentJid;
    // The login alone is not enough: notifications are addressed to the resource that offers the
    // call service, which may appear a little later. An empty list gives an empty id, so the wait
    // goes on.
    waitUntil(
        [&] {
            agentJid = user->resourcesProviding(QStringLiteral("ryp.v21.client.communication.call")).value(0);
            return !agentJid.isEmpty();
        },
        5000);
    if (agentJid.isEmpty())
        return fail("agent offers no call service");

    QVector<double> panel, raw;
    for (int i = 0; i < WarmUp + Calls; ++i) {
        const QString id = QStringLiteral("BENCH%1").arg(i);
        const QString expected = QStringLiteral("Bench Caller%1").arg(i);
        // The caller's name is sent empty, so the expected name can only come from the address
        // book card with this number.
        QVariantMap state { { QStringLiteral("id"), id }, { QStringLiteral("state"), QStringLiteral("INCOMING") },
            { QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc() },
            { QStringLiteral("callerNumber"), numberOf(i) }, { QStringLiteral("callerName"), QString() },
            { QStringLiteral("calledNumber"), QStringLiteral("+4930555010") },
            { QStringLiteral("calledName"), QString() } };
        // Zero stands for "not yet arrived"; without the reset the time of the previous call would
        // count for this one.
        receiver.receivedNs = 0;
        qint64 shownNs = 0;
        KVHUDController *shown = nullptr;
        // Stores the first moment at which the panel is visible with the right name, and keeps it
        // on later calls. Both the poll and the name-change signal call this; the signal catches
        // the moment without waiting for the next poll.
        auto done = [&] {
            if (shownNs)
                return true;
            shown = cm->HUDControllers().value(id);
            if (shown && shown->isVisible() && shown->phoneCall() && shown->phoneCall()->callerName() == expected)
                shownNs = g_clock.nsecsElapsed();
            return shownNs != 0;
        };
        QMetaObject::Connection watch = QObject::connect(cm, &ConnectionManager::callStatesChanged, cm, [&] {
            for (KVPhoneCall *call : cm->callStates()) {
                if (call->callId() == id)
                    QObject::connect(call, &KVPhoneCall::callerNameChanged, cm, [&] { done(); });
            }
        });
        qint64 firstSeen = 0;
        QMetaObject::Connection seen = QObject::connect(cm, &ConnectionManager::callStateHandled, cm, [&] {
            if (!firstSeen)
                firstSeen = g_clock.nsecsElapsed();
        });
        // Taken right before the notification goes out; the simulator runs in this process, so no
        // second clock is involved.
        const qint64 sent = g_clock.nsecsElapsed();
        Q_EMIT sim.service()->notify(agentJid, CallStateMethod, { state });
        // done() comes first so that the panel's time is noted even while the bare receiver is
        // still waiting. Both times must be there before the call counts.
        if (!waitUntil([&] { return done() && receiver.receivedNs; }, 5000)) {
            std::fprintf(stderr, "call %d: panel %p visible %d name \"%s\" received %d\n", i,
                static_cast<void *>(shown), shown && shown->isVisible(),
                shown && shown->phoneCall() ? qPrintable(shown->phoneCall()->callerName()) : "",
                receiver.receivedNs != 0);
            // One missing panel ends the whole run, so the percentiles never rest on fewer than
            // the 500 measured calls.
            return fail("a call's panel did not show its caller");
        }
        QObject::disconnect(watch);
        QObject::disconnect(seen);
        if (qEnvironmentVariableIsSet("CALL_PANEL_TRACE"))
            std::fprintf(stderr, "handled %.2f shown %.2f raw %.2f\n", (firstSeen - sent) / 1e6, (shownNs - sent) / 1e6,
                (receiver.receivedNs - sent) / 1e6);
        // Times are in nanoseconds; dividing by 1e6 gives milliseconds, so 2500000 becomes 2.5.
        if (i >= WarmUp) {
            panel.append((shownNs - sent) / 1e6);
            raw.append((receiver.receivedNs - sent) / 1e6);
        }
        // The call ends and its panel goes, so panels do not pile up on the screen.
        state.insert(QStringLiteral("state"), QStringLiteral("HANGUP"));
        // Sent with the same id, so it changes the state of the existing call and does not open a
        // new one.
        Q_EMIT sim.service()->notify(agentJid, CallStateMethod, { state });
        waitUntil(
            [&] {
                return cm->callStates().isEmpty() || cm->callStates().last()->callState() == QLatin1String("HANGUP");
            },
            5000);
        cm->panelController()->removeWindow(id);
    }
    // Read before the shutdown, while client core and simulator are still in memory.
    const double rss = rssMb();
    // The session ends while bus and keyring are still running; they are stopped after it.
    session.shutdown();
    keyring.kill();
    keyring.waitForFinished();
    bus.kill();
    bus.waitForFinished();

    const double p50 = percentile(panel, 0.5), p99 = percentile(panel, 0.99);
    const double raw50 = percentile(raw, 0.5), raw99 = percentile(raw, 0.99);
    std::printf("calls: %d  panel with name p50 %.3f ms  p99 %.3f ms\n", Calls, p50, p99);
    std::printf("bare receiver of the agent: p50 %.3f ms  p99 %.3f ms\n", raw50, raw99);
    std::printf("resident memory (client core, panels, embedded simulator): %.1f MB\n", rss);
    // The time given is the 99th percentile, but the ratio compares the medians: 6 ms for the
    // panel against 4 ms for the bare receiver gives 1.50.
    std::printf("BENCH call_panel %.3f ms ratio=%.2f vs=agent-notify rss_mb=%.1f\n", p99, p50 / raw50, rss);
    return 0;
}

#include "main.moc"
