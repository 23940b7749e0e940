// client_startup: from exec to orvanti-client's tray icon shown and its agent bound, against
// a minimal Qt program that shows a tray icon, in the same run on the same X server.
// Without a display it brings its own: Xvfb, the trayer tray host and a private session bus.
#include "DesktopPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

constexpr int Runs = 7;

QString bin() { return QStringLiteral(ORVANTI_BUILD_BIN_DIR); }

// Milliseconds from start until every wanted line was printed; -1 on time-out. When given,
// *seen gets the milliseconds at which each wanted line first appeared.
double timeUntil(const QString &program, const QStringList &args, const QStringList &wanted,
    const QProcessEnvironment &env, QList<double> *seen = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    QByteArray output;
    QStringList missing = wanted;
    if (seen)
        *seen = QVector<double>(wanted.size(), -1).toList();
    while (!missing.isEmpty() && timer.elapsed() < 20000) {
        if (!p.waitForReadyRead(100) && p.state() != QProcess::Running)
            break;
        output += p.readAll();
        for (int i = missing.size() - 1; i >= 0; --i) {
            if (output.contains(missing.at(i).toUtf8())) {
                if (seen)
                    (*seen)[wanted.indexOf(missing.at(i))] = timer.nsecsElapsed() / 1e6;
                missing.removeAt(i);
            }
        }
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "client_startup: %s never printed %s\n%s\n", qPrintable(program),
            qPrintable(missing.join(QLatin1String(", "))), output.right(2000).constData());
        return -1;
    }
    return ms;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    DesktopPeers desktop;
    if (!desktop.start(dir.path(), "client_startup"))
        return 1;
    const QProcessEnvironment &env = desktop.env;

    QList<double> minimal, client;
    for (int i = 0; i < Runs; ++i) {
        const double m = timeUntil(
            bin() + QStringLiteral("/bench_tray_minimal"), {}, { QStringLiteral("Status item shown") }, env);
        QList<double> seen;
        const double c = timeUntil(bin() + QStringLiteral("/orvanti-client"), {},
            { QStringLiteral("Starting Orvanti Client"), QStringLiteral("Status item shown"),
                QStringLiteral("Bound to the agent") },
            env, &seen);
        QProcess::execute(
            QStringLiteral("pkill"), { QStringLiteral("-KILL"), QStringLiteral("-x"), QStringLiteral("RYVAgent") });
        if (m < 0 || c < 0)
            return 1;
        minimal.append(m);
        client.append(c);
        std::printf("run %d: minimal %.1f ms, client %.1f ms (started %.1f, status item %.1f, agent bound %.1f)\n",
            i + 1, m, c, seen.value(0), seen.value(1), seen.value(2));
    }
    desktop.stop();
    const double c = median(client), m = median(minimal);
    std::printf("BENCH client_startup %.1f ms ratio=%.2f vs=qt-tray-minimal minimal_ms=%.1f\n", c, c / m, m);
    return 0;
}
