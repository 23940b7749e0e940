// list_window: from the status menu's action to the first painted frame of the list window
// over a store of 100,000 call entries, against a bare QTableView over a QSqlQueryModel of
// the same table, opened the same way in the same run (median of several openings each).
// Then the window's call table is scrolled from top to bottom, one page per painted frame,
// loading its pages from the store on the way: frames per second.
//
// Goals: ratio <= 1.5, open <= 300 ms, scrolling >= 50 frames per second.
#include "CallListFill.h"
#include "KVCallViewController.h"
#include "KVListController.h"
#include "KVListStore.h"
#include "KVListTableView.h"
#include "KVListWindowController.h"
#include "KVViewController.h"
#include "RYPVocabulary.h"
#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMainWindow>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int Entries = 100000;
constexpr int Openings = 7;
constexpr int ScrollLimitMs = 60 * 1000;

// Counts the paint events a widget receives.
class PaintWatch : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void fill(KVListStore *store)
{
    fillCallList(store, Entries,
        { QStringLiteral("Anna Berger"), QStringLiteral("Carl Dorn, Dorn GmbH"), QStringLiteral("Émile Zola"),
            QStringLiteral("Berta Kühn") });
    // Most entries are read, as in a store that has been in use.
    QSqlQuery(QStringLiteral("UPDATE CallListEntry SET unread = 0 WHERE rowid % 50 != 0"), store->database()).exec();
}

// Triggers the action and answers the milliseconds until `viewport` was painted.
template <typename Open>
double timeOpening(QAction *action, Open open, std::unique_ptr<QObject> &holder, std::function<QWidget *()> viewport)
{
    holder.reset();
    QCoreApplication::processEvents();
    PaintWatch watch;
    QObject::disconnect(action, nullptr, nullptr, nullptr);
    QObject::connect(action, &QAction::triggered, [&] {
        open();
        viewport()->installEventFilter(&watch);
    });
    QElapsedTimer clock;
    clock.start();
    action->trigger();
    while (watch.paints == 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = clock.nsecsElapsed() / 1e6;
    viewport()->removeEventFilter(&watch);
    return ms;
}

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
    Settings::client().registerDefaults({ { QStringLiteral("RequestLimit"), 25 }, { QStringLiteral("StorePeriod"), 3 },
        { QStringLiteral("RefreshInterval"), 10 } });

    KVListStore store;
    if (!store.open(dir.path() + QStringLiteral("/lists.sql"))) {
        std::fprintf(stderr, "list_window: the store cannot be opened\n");
        return 1;
    }
    fill(&store);
    // The application's list controllers exist before the window (no manager: nothing is sent).
    std::unique_ptr<KVListController> controllers[3];
    for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
        controllers[int(kind)] = std::make_unique<KVListController>(kind, &store, nullptr);

    QAction statusMenuItem(QStringLiteral("List Window"));
    std::unique_ptr<QObject> holder;
    KVListWindowController *window = nullptr;
    QTableView *bare = nullptr;

    auto openWindow = [&] {
        auto *w = new KVListWindowController(&store, nullptr);
        w->setListControllers({ controllers[0].get(), controllers[1].get(), controllers[2].get() });
        w->showWindow();
        window = w;
        holder.reset(w);
    };
    auto openBare = [&] {
        auto *frame = new QMainWindow;
        frame->resize(960, 560);
        auto *model = new QSqlQueryModel(frame);
        model->setQuery(QStringLiteral("SELECT time, callDescription, callerNumber, calledNumber, duration "
                                       "FROM CallListEntry ORDER BY time DESC"),
            store.database());
        bare = new QTableView(frame);
        bare->setModel(model);
        frame->setCentralWidget(bare);
        frame->show();
        holder.reset(frame);
    };

    QVector<double> windowMs, bareMs;
    for (int i = 0; i < Openings; ++i) {
        bareMs << timeOpening(&statusMenuItem, openBare, holder, [&] { return bare->viewport(); });
        windowMs << timeOpening(
            &statusMenuItem, openWindow, holder, [&] { return window->callViewController()->tableView()->viewport(); });
    }
    const double openMs = median(windowMs);
    const double bareOpenMs = median(bareMs);
    std::printf("open: window %.1f ms, bare table %.1f ms (medians of %d)\n", openMs, bareOpenMs, Openings);

    // Scrolling: one page per painted frame, from the top to the last entry.
    QTableView *table = window->callViewController()->tableView();
    QScrollBar *bar = table->verticalScrollBar();
    QCoreApplication::processEvents();
    int frames = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ScrollLimitMs) {
        bar->setValue(bar->value() + bar->pageStep());
        table->viewport()->repaint();
        QCoreApplication::processEvents();
        ++frames;
        const bool atEnd = bar->value() >= bar->maximum();
        if (atEnd && !table->model()->canFetchMore(QModelIndex()))
            break;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const int rows = table->model()->rowCount();
    const double fps = frames / seconds;
    std::printf("scroll: %d frames over %d rows in %.2f s\n", frames, rows, seconds);
    if (rows != Entries)
        std::fprintf(stderr, "list_window: scrolled to row %d of %d\n", rows, Entries);
    holder.reset();
    std::printf("BENCH list_window %.1f ms ratio=%.2f vs=bare-qtableview scroll_fps=%.1f bare_ms=%.1f rows=%d\n",
        openMs, openMs / bareOpenMs, fps, bareOpenMs, rows);
    return 0;
}
