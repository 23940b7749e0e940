// Event-script latency: from the call-state change handed to the script host to the return
// of the last of five handlers, against calling the same five handlers on idle QJSEngines
// directly (with the same arguments) in the same run.

#include "KVEventScriptHost.h"
#include "KVPhoneCall.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJSEngine>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {
constexpr int ScriptCount = 5;
constexpr int WarmUp = 30;
constexpr int States = 500;
constexpr int RunTimeoutMs = 10000;

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What a user's script typically does: look at the record and keep a line.
QString scriptText(int i)
{
    return QStringLiteral("var seen = [];\n"
                          "function RYPCommunicationCallService(from, given) {\n"
                          "  var s = given.RYPConnectionState;\n"
                          "  seen.push([%1, from, s.id, s.state, given.connected, given.incoming].join(';'));\n"
                          "  if (seen.length > 100) seen.shift();\n"
                          "  return seen.length;\n"
                          "}\n")
        .arg(i);
}

double percentile(QVector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.at(std::min(int(p * v.size()), int(v.size()) - 1));
}

void setState(KVPhoneCall *call, int i)
{
    static const char *const states[] = { "ALERTING", "CONNECTED", "HANGUP" };
    call->setCallId(QStringLiteral("C-%1").arg(i / 3));
    call->setCallState(QLatin1String(states[i % 3]));
    call->setRinging(i % 3 != 2);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.path() + QStringLiteral("/state")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root.path() + QStringLiteral("/none")));
    const QString folder = Paths::monitorScriptsFolders().first();
    QDir().mkpath(folder);
    for (int i = 0; i < ScriptCount; ++i) {
        QFile file(folder + QStringLiteral("/script-%1.js").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(scriptText(i).toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write the scripts\n");
            return 1;
        }
    }

    // Installed scripts are older than the host's settle time for a folder listing (2 s); a
    // folder changed just now is listed again on every run until then.
    QThread::msleep(2100);

    KVPhoneCall call;
    call.setIncoming(true);
    call.setCallerNumber(QStringLiteral("0301234"));
    call.setCallerName(QStringLiteral("Ada"));
    call.setCalledNumber(QStringLiteral("4930555010"));
    call.setCalledName(QStringLiteral("Test User"));
    call.setCompany(QStringLiteral("ACME"));

    // Through the host, one state at a time.
    QVector<double> hostMs;
    {
        KVEventScriptHost host(nullptr); // the scripts send no commands
        qint64 finishedAt = 0;
        QEventLoop loop;
        QObject::connect(&host, &KVEventScriptHost::runFinished, &loop, [&](qint64, qint64 finishedNs) {
            finishedAt = finishedNs;
            loop.quit();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        for (int i = 0; i < WarmUp + States; ++i) {
            setState(&call, i);
            finishedAt = 0;
            const qint64 start = monotonicNs();
            host.notifyCommunicationCallScripts(&call, 2);
            deadline.start(RunTimeoutMs);
            loop.exec();
            if (!finishedAt) {
                std::fprintf(stderr, "a run did not finish\n");
                return 1;
            }
            if (i >= WarmUp)
                hostMs << (finishedAt - start) / 1e6;
        }
    }

    // The same handlers called directly on idle engines, with the same arguments.
    QVector<double> directMs;
    {
        std::vector<std::unique_ptr<QJSEngine>> engines;
        std::vector<QJSValue> handlers;
        for (int i = 0; i < ScriptCount; ++i) {
            engines.push_back(std::make_unique<QJSEngine>());
            engines.back()->evaluate(scriptText(i));
            handlers.push_back(engines.back()->globalObject().property(QStringLiteral("RYPCommunicationCallService")));
        }
        for (int i = 0; i < WarmUp + States; ++i) {
            setState(&call, i);
            const qint64 start = monotonicNs();
            const QString from = KVEventScriptHost::fromNumber(&call);
            const QVariantMap given = KVEventScriptHost::given(&call);
            for (int s = 0; s < ScriptCount; ++s)
                handlers[s].call({ QJSValue(from), engines[s]->toScriptValue(given) });
            if (i >= WarmUp)
                directMs << (monotonicNs() - start) / 1e6;
        }
    }

    // The floor of any run off the main thread: handing an empty task to another thread.
    QVector<double> hopMs;
    {
        QThread thread;
        QObject worker;
        worker.moveToThread(&thread);
        thread.start();
        for (int i = 0; i < WarmUp + States; ++i) {
            QSemaphore done;
            qint64 ranAt = 0;
            const qint64 start = monotonicNs();
            QMetaObject::invokeMethod(
                &worker,
                [&] {
                    ranAt = monotonicNs();
                    done.release();
                },
                Qt::QueuedConnection);
            done.acquire();
            if (i >= WarmUp)
                hopMs << (ranAt - start) / 1e6;
        }
        thread.quit();
        thread.wait();
    }

    const double p50 = percentile(hostMs, 0.50), p99 = percentile(hostMs, 0.99);
    const double directP50 = percentile(directMs, 0.50), directP99 = percentile(directMs, 0.99);
    std::printf("host:   p50 %.3f ms  p99 %.3f ms  (%d states, %d scripts)\n", p50, p99, States, ScriptCount);
    std::printf("direct: p50 %.3f ms  p99 %.3f ms\n", directP50, directP99);
    std::printf("empty hand-over to a thread: p50 %.3f ms\n", percentile(hopMs, 0.50));
    std::printf("BENCH event_scripts %.3f ms ratio=%.2f vs=bare-qjsengine p50=%.3fms direct_p50=%.3fms "
                "goal_p99<=50ms goal_ratio<=3\n",
        p99, p50 / directP50, p50, directP50);
    return 0;
}
