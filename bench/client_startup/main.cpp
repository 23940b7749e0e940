// client_startup: from exec to orvanti-client's tray icon shown and its agent bound, against
// a minimal Qt program that shows a tray icon, in the same run on the same X server.
// Without a display it brings its own: Xvfb, the trayer tray host and a private session bus.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

constexpr int Runs = 7;

QString bin() { return QStringLiteral(ORVANTI_BUILD_BIN_DIR); }

// Milliseconds from start until every wanted line was printed; -1 on time-out.
double timeUntil(
    const QString &program, const QStringList &args, const QStringList &wanted, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    QByteArray output;
    QStringList missing = wanted;
    while (!missing.isEmpty() && timer.elapsed() < 20000) {
        if (!p.waitForReadyRead(100) && p.state() != QProcess::Running)
            break;
        output += p.readAll();
        for (int i = missing.size() - 1; i >= 0; --i) {
            if (output.contains(missing.at(i).toUtf8()))
                missing.removeAt(i);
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QList<QProcess *> peers;
    auto startPeer = [&](const QString &program, const QStringList &args) {
        auto *p = new QProcess;
        p->setProcessEnvironment(env);
        p->start(program, args);
        p->waitForStarted();
        peers.append(p);
        return p;
    };
    if (env.value(QStringLiteral("DISPLAY")).isEmpty()) {
        QProcess *xvfb = startPeer(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!xvfb->waitForReadyRead(10000)) {
            std::fprintf(stderr, "client_startup: Xvfb did not start\n");
            return 1;
        }
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(xvfb->readAll().trimmed()));
    }
    for (const char *sub : { "config", "data", "state", "runtime" })
        QDir(dir.path()).mkpath(QLatin1String(sub));
    QFile::setPermissions(
        dir.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/runtime"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess *bus = startPeer(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1") });
    if (!bus->waitForReadyRead(5000)) {
        std::fprintf(stderr, "client_startup: no session bus\n");
        return 1;
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(bus->readLine().trimmed()));
    startPeer(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
            QStringLiteral("24") });
    QThread::msleep(500);

    QList<double> minimal, client;
    for (int i = 0; i < Runs; ++i) {
        const double m = timeUntil(
            bin() + QStringLiteral("/bench_tray_minimal"), {}, { QStringLiteral("Status item shown") }, env);
        const double c = timeUntil(bin() + QStringLiteral("/orvanti-client"), {},
            { QStringLiteral("Status item shown"), QStringLiteral("Bound to the agent") }, env);
        QProcess::execute(
            QStringLiteral("pkill"), { QStringLiteral("-KILL"), QStringLiteral("-x"), QStringLiteral("RYVAgent") });
        if (m < 0 || c < 0)
            return 1;
        minimal.append(m);
        client.append(c);
        std::printf("run %d: minimal %.1f ms, client %.1f ms\n", i + 1, m, c);
    }
    for (QProcess *p : peers) {
        p->terminate();
        p->waitForFinished(2000);
        delete p;
    }
    const double c = median(client), m = median(minimal);
    std::printf("BENCH client_startup %.1f ms ratio=%.2f vs=qt-tray-minimal minimal_ms=%.1f\n", c, c / m, m);
    return 0;
}
