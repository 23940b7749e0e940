// list_export: the list window's CSV export of 100,000 call entries (toolbar action to the
// finished file), against writing the same rows with a plain QTextStream loop over a QSqlQuery
// in the same run (median of several runs each). Meanwhile a 1 ms timer on the window's event
// loop watches it:
//   max_block_ms      the longest the loop was busy between two ticks (the main thread's CPU
//                     time): work of ours that kept the window from answering;
//   max_tick_gap_ms   the longest wall-clock gap between two ticks: the same plus the time the
//                     thread waited for a processor, which on a shared machine is the machine's;
//   idle_tick_gap_ms  that gap while the window idles as long, for comparison.
//
// Goals: ratio <= 1.5, max_block_ms <= 50.
#include "CallListFill.h"
#include "KVCallViewController.h"
#include "KVListController.h"
#include "KVListExport.h"
#include "KVListStore.h"
#include "KVListTableModel.h"
#include "KVListWindowController.h"
#include "RYPVocabulary.h"
#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int Entries = 100000;
constexpr int Runs = 5;
// The loop watch's period; a longer gap between two of its ticks is a block.
constexpr int TickMs = 1;
constexpr int ExportLimitMs = 120 * 1000;
constexpr int IdleMs = 2000;

void fill(KVListStore *store)
{
    fillCallList(store, Entries,
        { QStringLiteral("Anna Berger"), QStringLiteral("Carl Dorn, Dorn GmbH"), QStringLiteral("Émile Zola"),
            QStringLiteral("Berta \"BK\" Kühn") });
}

// The peer: the same rows and columns, written field by field without quoting or formatting.
double plainExport(KVListStore *store, const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    QSqlQuery q(store->database());
    q.setForwardOnly(true);
    q.exec(QStringLiteral("SELECT time, direction, callDescription, callerNumber, calledNumber, duration "
                          "FROM CallListEntry ORDER BY time DESC, rowid DESC"));
    int rows = 0;
    while (q.next()) {
        out << QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong()).toString(Qt::ISODate) << ','
            << q.value(1).toString() << ',' << q.value(2).toString() << ',' << q.value(3).toString() << ','
            << q.value(4).toString() << ',' << q.value(5).toLongLong() << "\r\n";
        ++rows;
    }
    out.flush();
    return rows == Entries ? clock.nsecsElapsed() / 1e6 : -1;
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Ticks on the event loop: the longest wall-clock gap and the most CPU time the thread spent
// between two ticks.
struct LoopWatch {
    QTimer timer;
    QElapsedTimer sinceTick;
    double lastCpu = 0;
    double longestGap = 0;
    double longestBusy = 0;
    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(TickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double cpu = threadCpuMs();
            longestGap = qMax(longestGap, sinceTick.nsecsElapsed() / 1e6);
            longestBusy = qMax(longestBusy, cpu - lastCpu);
            lastCpu = cpu;
            sinceTick.restart();
        });
    }
    void start()
    {
        lastCpu = threadCpuMs();
        sinceTick.start();
        timer.start();
    }
};

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/cache")));
    QApplication app(argc, argv);
    KVListWindowController::initResources();
    QTranslator english;
    if (english.load(QStringLiteral(":/translations/orvanti_en.qm")))
        QCoreApplication::installTranslator(&english);
    Settings::client().registerDefaults({ { QStringLiteral("RequestLimit"), 25 }, { QStringLiteral("StorePeriod"), 3 },
        { QStringLiteral("RefreshInterval"), 10 } });

    KVListStore store;
    if (!store.open(dir.path() + QStringLiteral("/lists.sql"))) {
        std::fprintf(stderr, "list_export: the store cannot be opened\n");
        return 1;
    }
    fill(&store);
    KVListWindowController window(&store, nullptr);
    window.showWindow();
    QCoreApplication::processEvents();
    const QString path = dir.path() + QStringLiteral("/export.csv");
    window.setExportPathProvider([&](const QString &) { return path; });

    // The machine's own noise: the window idling, watched the same way.
    LoopWatch idle;
    idle.start();
    QElapsedTimer idleClock;
    idleClock.start();
    while (idleClock.elapsed() < IdleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    idle.timer.stop();

    QVector<double> exportMs, plainMs;
    double maxBlockMs = 0;
    double maxGapMs = 0;
    qint64 bytes = 0;
    for (int run = 0; run < Runs; ++run) {
        plainMs << plainExport(&store, dir.path() + QStringLiteral("/plain.csv"));

        LoopWatch watch;
        watch.start();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        bool ok = false;
        QMetaObject::Connection finished;
        window.exportListAction()->trigger();
        if (!window.listExport()) {
            std::fprintf(stderr, "list_export: the export did not start\n");
            return 1;
        }
        finished = QObject::connect(window.listExport(), &KVListExport::finished, [&](bool success, const QString &) {
            done = true;
            ok = success;
        });
        while (!done && clock.elapsed() < ExportLimitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        exportMs << clock.nsecsElapsed() / 1e6;
        QObject::disconnect(finished);
        watch.timer.stop();
        maxBlockMs = qMax(maxBlockMs, watch.longestBusy);
        maxGapMs = qMax(maxGapMs, watch.longestGap);
        if (!ok) {
            std::fprintf(stderr, "list_export: the export failed\n");
            return 1;
        }
        bytes = QFileInfo(path).size();
    }
    const double ms = median(exportMs);
    const double plain = median(plainMs);
    std::printf("export: %.1f ms, plain loop %.1f ms (medians of %d), %lld bytes; event loop: busy at most %.1f ms, "
                "ticks at most %.1f ms apart (%.1f ms while idle)\n",
        ms, plain, Runs, static_cast<long long>(bytes), maxBlockMs, maxGapMs, idle.longestGap);
    std::printf("BENCH list_export %.1f ms ratio=%.2f vs=qtextstream-qsqlquery max_block_ms=%.1f max_tick_gap_ms=%.1f "
                "idle_tick_gap_ms=%.1f plain_ms=%.1f rows=%d\n",
        ms, ms / plain, maxBlockMs, maxGapMs, idle.longestGap, plain, Entries);
    return 0;
}
