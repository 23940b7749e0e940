// Median round trip of a synchronous ipc call carrying a small dictionary between two
// processes, against a raw Unix-socket ping-pong of the same byte counts in the same run.
#include "Connection.h"
#include "Invoke.h"
#include "Proxy.h"
#include "Server.h"
#include "Wire.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Warmup = 2000;
constexpr int Rounds = 20000;

class Echo : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QVariantMap echo(const QVariantMap &m) { return m; }
};

QVariantMap sample()
{
    return { { QStringLiteral("id"), qint64(4711) }, { QStringLiteral("state"), QStringLiteral("RINGING") },
        { QStringLiteral("from"), QStringLiteral("+4930123456") }, { QStringLiteral("incoming"), true } };
}

double median(std::vector<qint64> &ns)
{
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2] / 1000.0;
}

bool fullyWrite(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool fullyRead(int fd, char *p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The same exchange with nothing but blocking reads and writes on a socket pair.
double rawPingPong(size_t requestBytes, size_t replyBytes)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        std::vector<char> in(requestBytes), out(replyBytes, 'r');
        while (fullyRead(fds[1], in.data(), in.size()) && fullyWrite(fds[1], out.data(), out.size())) { }
        _exit(0);
    }
    ::close(fds[1]);
    std::vector<char> out(requestBytes, 'q'), in(replyBytes);
    std::vector<qint64> ns;
    ns.reserve(Rounds);
    QElapsedTimer t;
    for (int i = 0; i < Warmup + Rounds; ++i) {
        t.start();
        if (!fullyWrite(fds[0], out.data(), out.size()) || !fullyRead(fds[0], in.data(), in.size()))
            return -1;
        if (i >= Warmup)
            ns.push_back(t.nsecsElapsed());
    }
    ::close(fds[0]);
    waitpid(child, nullptr, 0);
    return median(ns);
}

int serve(const QString &path)
{
    Echo echo;
    ipc::Server server(&echo);
    if (!server.listen(path))
        return 1;
    std::printf("READY\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/bench.sock");
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--serve"), path });
    if (!server.waitForReadyRead(10000) || !server.readLine().startsWith("READY")) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    std::unique_ptr<ipc::Connection> connection(ipc::Connection::connectToServer(path, nullptr));
    if (!connection) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    ipc::Proxy *root = connection->rootProxy();
    const QVariantMap payload = sample();
    std::vector<qint64> ns;
    ns.reserve(Rounds);
    QElapsedTimer t;
    for (int i = 0; i < Warmup + Rounds; ++i) {
        t.start();
        const QVariant back = ipc::call(root, "echo", { payload });
        if (i >= Warmup)
            ns.push_back(t.nsecsElapsed());
        if (back.toMap().size() != payload.size()) {
            std::fprintf(stderr, "wrong answer\n");
            return 1;
        }
    }
    const double ipcP50 = median(ns);
    connection.reset();
    server.kill();
    server.waitForFinished();

    // Byte counts of one call frame and its reply frame on the wire.
    QCborMap map;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        map.insert(it.key(), QCborValue::fromVariant(it.value()));
    const size_t requestBytes = size_t(ipc::wire::frame(ipc::wire::callMessage(1, 0, "echo", { map }, false)).size());
    const size_t replyBytes = size_t(ipc::wire::frame(ipc::wire::replyMessage(1, map)).size());
    const double rawP50 = rawPingPong(requestBytes, replyBytes);
    if (rawP50 <= 0) {
        std::fprintf(stderr, "raw ping-pong failed\n");
        return 1;
    }
    std::printf("ipc call p50 %.1f us, raw ping-pong p50 %.1f us (%zu/%zu bytes, %d rounds)\n", ipcP50, rawP50,
        requestBytes, replyBytes, Rounds);
    std::printf("BENCH ipc_roundtrip %.1f us ratio=%.2f vs=unix-socket-pingpong\n", ipcP50, ipcP50 / rawP50);
    return 0;
}

#include "main.moc"
