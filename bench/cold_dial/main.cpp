// cold_dial: from "orvanti-client --dial N" with no client and no agent running to the call at
// the simulator, 20 runs, against the client's plain start-up (tray icon shown and agent bound)
// measured in the same run. Brings its own peers: Xvfb (without a display), the trayer tray
// host, a private session bus with an unlocked keyring, and talimore-sim.
#include "AgentTestPeers.h"
#include "DesktopPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Runs = 20;
constexpr int LimitMs = 30000;

QString bin() { return QStringLiteral(ORVANTI_BUILD_BIN_DIR); }
QString client() { return bin() + QStringLiteral("/orvanti-client"); }

void stopAll()
{
    for (const char *name : { "orvanti-client", "RYVAgent" })
        QProcess::execute(
            QStringLiteral("pkill"), { QStringLiteral("-KILL"), QStringLiteral("-x"), QLatin1String(name) });
    QThread::msleep(100);
}

// Milliseconds from start until every wanted line was printed; -1 on time-out.
double startUp(const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(client(), QStringList());
    QByteArray output;
    QStringList missing { QStringLiteral("Status item shown"), QStringLiteral("Bound to the agent") };
    while (!missing.isEmpty() && timer.elapsed() < LimitMs) {
        if (!p.waitForReadyRead(100) && p.state() != QProcess::Running)
            break;
        output += p.readAll();
        for (int i = missing.size() - 1; i >= 0; --i) {
            if (output.contains(missing.at(i).toUtf8()))
                missing.removeAt(i);
        }
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    p.kill();
    p.waitForFinished();
    stopAll();
    return missing.isEmpty() ? ms : -1;
}

bool simHasCallTo(SimProcess &sim, const QString &number)
{
    // Only the calls: the whole state (the lists too) would keep the simulator and this poller
    // busy on the cores the client and its agent start on.
    const QJsonArray calls = sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
                                             { QStringLiteral("user"), QStringLiteral("demo") },
                                             { QStringLiteral("only"), QStringLiteral("calls") } })
                                 .value(QStringLiteral("users"))
                                 .toObject()
                                 .value(QStringLiteral("demo"))
                                 .toObject()
                                 .value(QStringLiteral("calls"))
                                 .toArray();
    for (const QJsonValue &c : calls) {
        if (c.toObject().value(QStringLiteral("calledNumber")).toString() == number)
            return true;
    }
    return false;
}

// Milliseconds from the start of "--dial number" until the simulator has the call; -1 if never.
double coldDial(const QProcessEnvironment &env, SimProcess &sim, const QString &number)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(client(), { QStringLiteral("--dial"), number });
    bool arrived = false;
    while (!(arrived = simHasCallTo(sim, number)) && timer.elapsed() < LimitMs)
        QThread::msleep(2);
    const double ms = timer.nsecsElapsed() / 1e6;
    p.kill();
    p.waitForFinished();
    stopAll();
    return arrived ? ms : -1;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("ORVANTI_BUILD_BIN", QFile::encodeName(bin()));
    stopAll();
    DesktopPeers desktop;
    if (!desktop.start(dir.path(), "cold_dial", true))
        return 1;
    QDir(dir.path()).mkpath(QStringLiteral("config/orvanti"));
    const QProcessEnvironment &env = desktop.env;

    SimProcess sim;
    if (!sim.start(dir.path())) {
        std::fprintf(stderr, "cold_dial: the simulator did not start\n");
        return 1;
    }
    QFile settings(dir.path() + QStringLiteral("/config/orvanti/client.conf"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(QStringLiteral("[General]\nUserName=demo\nServerName=localhost\nServerPort=%1\nAutoLogin=true\n"
                                  "AutoStart=false\nSplashScreen=false\nInstallQuestionAnswered=true\n")
                       .arg(sim.xmppPort())
                       .toUtf8());
    settings.close();
    // The account's password in the keyring, once it is up.
    bool stored = false;
    for (int attempt = 0; attempt < 100 && !stored; ++attempt) {
        QProcess store;
        store.setProcessEnvironment(env);
        store.start(client(), { QStringLiteral("--password-stdin") });
        store.write(QByteArray(SimProcess::Password) + '\n');
        store.closeWriteChannel();
        stored = store.waitForFinished(10000) && store.exitCode() == 0;
        if (!stored)
            QThread::msleep(100);
    }
    if (!stored) {
        std::fprintf(stderr, "cold_dial: the keyring did not take the password\n");
        return 1;
    }

    QList<double> starts, dials;
    int arrived = 0;
    for (int i = 0; i < Runs; ++i) {
        const double s = startUp(env);
        const double d = coldDial(env, sim, QStringLiteral("+4930999%1").arg(i, 4, 10, QLatin1Char('0')));
        if (s > 0)
            starts.append(s);
        if (d > 0) {
            dials.append(d);
            ++arrived;
        }
        std::printf("run %d: start-up %.1f ms, cold dial %.1f ms\n", i + 1, s, d);
    }
    stopAll();
    desktop.stop();
    const double dial = median(dials), start = median(starts);
    std::printf("BENCH cold_dial %.1f ms ratio=%.2f vs=client_startup arrived=%d/%d startup_ms=%.1f\n", dial,
        start > 0 ? dial / start : 0.0, arrived, Runs, start);
    return arrived == Runs ? 0 : 1;
}
