// Median round trip of a synchronous ipc call carrying a small dictionary between two
// processes, against a raw Unix-socket ping-pong of the same byte counts in the same run.
//
// The two exchanges run in alternating blocks; each block first settles (its peer process
// wakes up, caches fill) and is then measured on its own. The ratio is the median of the
// blocks' ratios, so load that comes and goes elsewhere on the machine falls on both sides
// of each ratio. The raw exchange does strictly less work than an ipc call: a ratio below 1
// means the reference was mismeasured, and the run is repeated.
#include "Connection.h"
#include "Invoke.h"
#include "Proxy.h"
#include "RYPVocabulary.h"
#include "Server.h"
#include "Wire.h"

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
constexpr int Blocks = 15;
constexpr int SettleRounds = 200; // unmeasured, at the start of every block
constexpr int BlockRounds = 1000;
constexpr int Attempts = 3; // runs whose ratio came out below 1 are measured again

class Echo : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QVariantMap echo(const QVariantMap &m) { return m; }
};

// A call-state record as the agent hands it to a client.
QVariantMap sample()
{
    return { { KVCallStateIdKey, QStringLiteral("4711") }, { KVCallStateStateKey, RYPCallStateRinging },
        { KVCallStateCallerNumberKey, QStringLiteral("+4930123456") },
        { KVCallStateCalledNumberKey, QStringLiteral("+4930555010") } };
}

template <typename T> double median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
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

// The same exchange with nothing but blocking reads and writes on a socket pair; the
// echoing end is a forked child that only reads and writes.
class RawPingPong {
public:
    RawPingPong(size_t requestBytes, size_t replyBytes)
        : m_out(requestBytes, 'q')
        , m_in(replyBytes)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            ::close(fds[0]);
            std::vector<char> in(requestBytes), out(replyBytes, 'r');
            while (fullyRead(fds[1], in.data(), in.size()) && fullyWrite(fds[1], out.data(), out.size())) { }
            _exit(0);
        }
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~RawPingPong()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_child > 0)
            waitpid(m_child, nullptr, 0);
    }
    bool run(int rounds, std::vector<qint64> *ns)
    {
        QElapsedTimer t;
        for (int i = 0; i < rounds; ++i) {
            t.start();
            if (m_fd < 0 || !fullyWrite(m_fd, m_out.data(), m_out.size()) || !fullyRead(m_fd, m_in.data(), m_in.size()))
                return false;
            if (ns)
                ns->push_back(t.nsecsElapsed());
        }
        return true;
    }

private:
    std::vector<char> m_out, m_in;
    int m_fd = -1;
    pid_t m_child = -1;
};

bool ipcRounds(ipc::Proxy *root, const QVariantMap &payload, int rounds, std::vector<qint64> *ns)
{
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        const QVariant back = ipc::call(root, "echo", { payload });
        if (ns)
            ns->push_back(t.nsecsElapsed());
        if (back.toMap().size() != payload.size())
            return false;
    }
    return true;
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

    const QVariantMap payload = sample();
    // Byte counts of one call frame and its reply frame on the wire.
    QByteArray frame;
    QString error;
    auto noObjects = [](QObject *, quint64 *, quint64 *) {};
    ipc::wire::encodeCall(&frame, 1, 0, "echo", { payload }, false, noObjects, &error);
    const size_t requestBytes = size_t(frame.size());
    ipc::wire::encodeReply(&frame, 1, payload, noObjects, &error);
    const size_t replyBytes = size_t(frame.size());
    // Forked before anything else is open, so the child holds nothing of the ipc side.
    RawPingPong raw(requestBytes, replyBytes);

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

    bool ok = ipcRounds(root, payload, Warmup, nullptr) && raw.run(Warmup, nullptr);
    double ipcP50 = 0, rawP50 = 0, ratio = 0;
    for (int attempt = 1; ok && attempt <= Attempts; ++attempt) {
        std::vector<double> ipcBlocks, rawBlocks, ratios;
        for (int b = 0; ok && b < Blocks; ++b) {
            std::vector<qint64> ipcNs, rawNs;
            ipcNs.reserve(BlockRounds);
            rawNs.reserve(BlockRounds);
            ok = ipcRounds(root, payload, SettleRounds, nullptr) && ipcRounds(root, payload, BlockRounds, &ipcNs)
                && raw.run(SettleRounds, nullptr) && raw.run(BlockRounds, &rawNs);
            if (!ok)
                break;
            ipcBlocks.push_back(median(ipcNs) / 1000.0);
            rawBlocks.push_back(median(rawNs) / 1000.0);
            ratios.push_back(ipcBlocks.back() / rawBlocks.back());
        }
        if (!ok)
            break;
        ipcP50 = median(ipcBlocks);
        rawP50 = median(rawBlocks);
        ratio = median(ratios);
        if (ratio >= 1)
            break;
        std::fprintf(stderr, "ratio %.2f below 1: the reference was mismeasured (attempt %d)\n", ratio, attempt);
    }
    connection.reset();
    server.kill();
    server.waitForFinished();
    if (!ok) {
        std::fprintf(stderr, "exchange failed\n");
        return 1;
    }
    if (ratio < 1) {
        std::fprintf(stderr, "no trustworthy reference in %d attempts\n", Attempts);
        return 1;
    }
    std::printf("ipc call p50 %.1f us, raw ping-pong p50 %.1f us (%zu/%zu bytes, %d blocks of %d rounds)\n", ipcP50,
        rawP50, requestBytes, replyBytes, Blocks, BlockRounds);
    std::printf("BENCH ipc_roundtrip %.1f us ratio=%.2f vs=unix-socket-pingpong\n", ipcP50, ratio);
    return 0;
}

#include "main.moc"
