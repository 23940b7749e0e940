// Upload of a 4 MB PDF by the fax backend's connection object through a real RYVAgent to
// the simulator in this process, against raw jabber:iq:rpc round trips that carry the same
// 4000-byte blocks (with their digests) straight to the simulator over XMPP: half of them
// before the upload and half after, so that machine load falls on both alike. Prints the
// upload rate and the ratio of upload blocks per second to raw round trips per second.

#include "Invoke.h"
#include "KVConnection.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "RYVAgentBridge.h"
#include "RpcIq.h"
#include "SimModel.h"
#include "TalimoreSim.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDomElement>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>

#include <cstdio>

namespace {

constexpr qint64 DocumentBytes = 4 * 1024 * 1024;
constexpr int BlockBytes = 4000;
// Limits each single wait, not the whole program; a raw round trip gets this long as well.
constexpr int StartLimitMs = 30000;
constexpr int UploadLimitMs = 300000;
const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("bench-login");

// Runs the event loop until done() holds. The simulator, the raw XMPP client and the fax
// connection live in this thread, so a plain sleep here would stall the very work being waited
// for. The condition is tested before the clock, so one that already holds succeeds at once.
template <typename F> bool waitFor(F done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The agent's other client, which logs it in as the application would.
class LoginClient : public QObject {
    Q_OBJECT
public:
    // Invokable so that it can be reached by name through the meta-object.
    Q_INVOKABLE bool ping() const { return true; }
};

// A plain QXmpp client that sends jabber:iq:rpc calls and waits for each answer by id.
class RawClient : public QXmppClientExtension {
public:
    // Id of the one request in flight. There is no queue, so a second call must not start before
    // the first has returned.
    QString awaited;
    QVariant answer;
    bool answered = false;
    bool handleStanza(const QDomElement &element) override
    {
        // Returning false leaves stanzas that are not the awaited answer to the client's other
        // handlers.
        if (element.tagName() != QLatin1String("iq") || element.attribute(QStringLiteral("id")) != awaited)
            return false;
        RpcResponseIq response;
        response.parse(element);
        // A fault becomes an invalid QVariant, which reads as false or as an empty string, so the
        // callers' value checks reject it.
        answer = response.isFault() ? QVariant() : response.value();
        answered = true;
        return true;
    }
    // Sends one request and blocks until its answer arrives. True means only that something was
    // answered, even a fault, so callers must look at answer too; after false, answer may still
    // hold the previous call's value.
    bool call(const QString &to, const QString &method, const QVariantList &params)
    {
        RpcCallIq iq;
        iq.setTo(to);
        iq.setMethod(method);
        if (!params.isEmpty())
            iq.setParams(params);
        // Both are set before sending, so the handler can recognise the answer and a flag left
        // from the last call cannot end the wait early.
        awaited = iq.id();
        answered = false;
        return client()->sendPacket(iq) && waitFor([this] { return answered; }, StartLimitMs);
    }
};

// `count` sendBlock round trips over one upload slot; the elapsed seconds, or -1.
double rawRoundTrips(
    RawClient *raw, const QString &to, const QString &slot, const QByteArray &document, int firstBlock, int count)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = firstBlock; i < firstBlock + count; ++i) {
        // mid() cuts the last block to what is left: block 1048 starts at 4192000 and holds 2304
        // bytes.
        const QByteArray block = document.mid(qint64(i) * BlockBytes, BlockBytes);
        // Hashed inside the timed loop, so the digest's cost counts in the raw figure.
        const QByteArray digest = QCryptographicHash::hash(block, QCryptographicHash::Sha1);
        // The next block leaves only after this one was answered with true, so the loop measures
        // strictly sequential round trips.
        if (!raw->call(to, RYPSendBlockMethod, { slot, i, block, digest }) || !raw->answer.toBool())
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

int fail(const char *what)
{
    std::fprintf(stderr, "fax_upload: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // A private runtime folder keeps this agent apart from any other of the same user.
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return fail("no temporary folder");
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the application object and the agent exist: paths are then resolved under the
    // temporary folder, and the agent process inherits the same environment.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    for (const char *variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME" })
        qputenv(variable, QFile::encodeName(runtime.filePath(QString::fromLatin1(variable))));
    QCoreApplication app(argc, argv);

    SimConfig config;
    config.faxStepMs = 1;
    config.accounts << SimAccount { User, Password, QStringLiteral("Bench"), { QStringLiteral("+4930555030") },
        { QStringLiteral("DESK-1") } };
    TalimoreSim sim(config);
    TalimoreSim::Options options;
    options.noControl = true;
    QString error;
    if (!sim.start(options, &error) || !waitFor([&] { return sim.isReady(); }, StartLimitMs))
        return fail("the simulator did not start");

    QString agentPath = RYVAgentBridge::agentBundle();
    if (agentPath.isEmpty())
        return fail("RYVAgent not found");
    // Declared after the simulator and so destroyed before it; on an early return the QProcess
    // destructor kills an agent that is still running.
    QProcess agent;
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(agentPath, {});
    LoginClient login;
    RYVAgentBridge::setDelegate(&login);
    // Tried again on each pass, because the agent was only just launched and may not be reachable
    // yet.
    if (!waitFor([] { return RYVAgentBridge::connectToRYVAgent(); }, StartLimitMs))
        return fail("the agent did not come up");
    QObject *server = RYVAgentBridge::rypServer();
    ipc::call(server, "loginOnHost",
        { QStringLiteral("localhost"), int(sim.xmppPort()), false, false, User, Password,
            QVariant::fromValue<QObject *>(&login) });
    // The login's outcome is read from the agent's connection state, not from the call above.
    if (!waitFor([&] { return ipc::call(server, "connectionState").toUInt() == RYPConnectionStateEstablished; },
            StartLimitMs))
        return fail("the agent did not log in");
    ipc::call(server, "setProvidedServices",
        { ipc::call(RYVAgentBridge::rypClient(), "providedServices"), QVariant::fromValue<QObject *>(&login) });

    QByteArray document("%PDF-1.4\n");
    // Adds one byte at a time, so the size ends at exactly 4194304, header included.
    while (document.size() < DocumentBytes)
        document.append(char(QRandomGenerator::global()->generate() & 0xff));
    const QString path = runtime.filePath(QStringLiteral("bench.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        return fail("cannot write the document");
    // Closing flushes QFile's buffer, so the upload finds the whole document on disk.
    file.close();
    // 4194304 / 4000 gives 1048 full blocks, plus one for the rest. The + 1 holds only while the
    // size is no multiple of the block size.
    const int blocks = int(DocumentBytes / BlockBytes) + 1; // the last one is shorter

    // The raw client: its own login and an upload slot of the same size.
    QXmppClient rawXmpp;
    auto *raw = new RawClient;
    // The client takes ownership of the extension, so raw is never deleted here.
    rawXmpp.addExtension(raw);
    QXmppConfiguration xmpp;
    xmpp.setHost(QStringLiteral("127.0.0.1"));
    xmpp.setDomain(sim.domain());
    xmpp.setPort(sim.xmppPort());
    xmpp.setUser(User);
    xmpp.setPassword(Password);
    xmpp.setResource(QStringLiteral("raw"));
    xmpp.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
    rawXmpp.connectToServer(xmpp);
    if (!waitFor([&] { return rawXmpp.isAuthenticated(); }, StartLimitMs))
        return fail("the raw client did not log in");
    const QString peer
        = RYPServerEndpointUser + QLatin1Char('@') + sim.domain() + QLatin1Char('/') + RYPServerEndpointResource;
    // The login must be answered before a slot is requested. The last test then reads the second
    // answer, the slot's id, which is empty after a fault.
    if (!raw->call(peer, RYPLoginMethod, {})
        || !raw->call(peer, RYPInitializeTransferMethod,
            { QString(QStringLiteral("")), QStringLiteral("raw.pdf"), QStringLiteral("application/pdf"),
                QString::number(document.size()), KVDigestTypeSHA })
        || raw->answer.toString().isEmpty())
        return fail("no raw upload slot");
    const QString slot = raw->answer.toString();

    // Blocks 0 to 523; the second half carries on in the same slot with 524 to 1048.
    const double rawFirst = rawRoundTrips(raw, peer, slot, document, 0, blocks / 2);

    // The backend's side: bind, announce, and wait until the phone system reports on the fax.
    KVConnection connection(Paths::userName());
    // This wait takes seconds, hence the division: 30000 ms become 30.
    if (!connection.waitUntilConnect(StartLimitMs / 1000))
        return fail("the fax connection did not bind");
    // -1 means that no report has come yet. Only the first state is kept, and later reports do not
    // overwrite it.
    int firstState = -1;
    NotificationCenter::defaultCenter()->addObserver(&connection, QString::fromLatin1(KVConnection::FaxNotification),
        nullptr, [&](const QString &, QObject *, const QVariantMap &info) {
            if (firstState < 0)
                firstState = info.value(QString::fromLatin1(KVConnection::ReceivedStateKey)).toInt();
        });
    QElapsedTimer timer;
    // The clock runs until the first fax report, so the time covers reading the file, the way
    // through the agent and the simulator's reaction, not just the block transfer.
    timer.start();
    connection.sendFaxTo(QStringLiteral("0301234"), QStringLiteral("bench.pdf"), path);
    if (!waitFor([&] { return firstState >= 0; }, UploadLimitMs))
        return fail("the upload did not finish");
    const double uploadSeconds = double(timer.nsecsElapsed()) / 1e9;

    const double rawSecond = rawRoundTrips(raw, peer, slot, document, blocks / 2, blocks - blocks / 2);
    // Checked before the sum, where a -1 would pass unnoticed as a shorter time.
    if (rawFirst < 0 || rawSecond < 0)
        return fail("a raw round trip failed");

    bool arrived = false;
    // The simulator's model is read directly, as it lives in this process; a match means
    // byte-for-byte equality with a stored document.
    for (const QByteArray &stored : sim.model()->user(User)->faxDocuments)
        arrived = arrived || stored == document;
    connection.disconnectFromAgent();
    agent.terminate();
    agent.waitForFinished(5000);
    if (firstState != 0 || !arrived)
        return fail("the document did not arrive intact");

    const double rawSeconds = rawFirst + rawSecond;
    const double megabytes = double(DocumentBytes) / (1024.0 * 1024.0);
    // Example: 1049 blocks uploaded in 10 s are 104.9 per second; if the raw trips took 5 s in
    // total, they reach 209.8 and the ratio is 0.50. Higher is better.
    const double blocksPerSecond = blocks / uploadSeconds;
    const double rawPerSecond = blocks / rawSeconds;
    std::printf("upload: %.1f MB (%d blocks of %d bytes) in %.2f s, %.0f blocks/s; raw IQ: %d round trips in %.2f s, "
                "%.0f/s\n",
        megabytes, blocks, BlockBytes, uploadSeconds, blocksPerSecond, blocks, rawSeconds, rawPerSecond);
    std::printf("BENCH fax_upload %.2f MB/s ratio=%.2f vs=raw-iq-4000B\n", megabytes / uploadSeconds,
        blocksPerSecond / rawPerSecond);
    return 0;
}

#include "main.moc"
