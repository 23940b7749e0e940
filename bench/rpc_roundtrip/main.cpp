// 2000 sequential requests through RYPServer to an in-process phone-system peer that answers
// at once, interleaved with 2000 raw QXmpp IQ round trips to the same peer. Prints the
// library's median round trip and its ratio to the raw one.

#include "PhoneSystemPeer.h"
#include "RYPFramework.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppRpcIq.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Rounds = 2000;
// These first rounds run like the others but are not recorded, so one-time costs of the first
// requests stay out of the figures.
constexpr int Warmup = 100;
// The limit holds for one wait, not for the whole run.
constexpr int WaitLimitMs = 10000;

// Waits in a nested loop until `done` says so or the limit passes.
template <typename F> bool waitFor(F done)
{
    // The condition is tested before the clock, so a result that is already there returns at once
    // and one that arrives late still counts. The events have to be processed here because the
    // clients created in main live on this thread and advance only through its event loop.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > WaitLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Serves as the delegate for both the login and the requests. It only counts answers; main
// compares the count with a snapshot taken before the request.
class Answers : public QObject {
    Q_OBJECT
public:
    int received = 0;
    Q_INVOKABLE void rypServerCallReceivedCallIds(QObject *, const QVariant &) { ++received; }
    // Nothing to do here, since main polls connectionState() while it waits for the login.
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *, const QVariant &) { }
};

// A plain QXmpp client that sends jabber:iq:rpc calls and counts the answers by id.
class RawClient : public QXmppClientExtension {
public:
    // Must be set before the call is sent, or its answer would not be recognised.
    QString awaited;
    int received = 0;
    bool handleStanza(const QDomElement &element) override
    {
        // Returning false leaves a stanza to the client's other handlers. Only the id is compared,
        // not the type, so an error answer ends the wait as well.
        if (element.tagName() != QLatin1String("iq") || element.attribute(QStringLiteral("id")) != awaited)
            return false;
        ++received;
        return true;
    }
};

// Takes a copy, so sorting leaves the caller's samples in order. With an even count the upper of
// the two middle values is used: index 1000 of 2000.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // 2000 samples and p 0.9 give index 1800; p 1.0 would give 2000 and is cut to 1999. The empty
    // case is tested first because size() - 1 would wrap around on an unsigned zero.
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The library and the raw client both log in as alice, so the two ways are measured with the
    // same account against the same peer.
    TestXmppServer server({ { QStringLiteral("alice"), QStringLiteral("alice-pw") },
        { RYPServerEndpointUser, QStringLiteral("peer-pw") } });
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the XMPP server\n");
        return 1;
    }
    PhoneSystemPeer peer;
    peer.behaviours.insert(
        RYPGetCallIdsMethod, { PhoneSystemPeer::Reply::Value, QVariantList { QStringLiteral("c1") } });
    // The peer goes online before anything is sent, as both ways address their requests to it.
    peer.connectTo(server.domain(), server.port(), RYPServerEndpointUser, QStringLiteral("peer-pw"));
    if (!waitFor([&] { return peer.isConnected(); }))
        return 1;

    Answers answers;
    RYPServer rypServer(nullptr);
    rypServer.addServerClass<RYPServerConnection>();
    rypServer.addServerClass<RYPServerCall>();
    rypServer.loginOnHost(
        server.domain(), server.port(), false, false, QStringLiteral("alice"), QStringLiteral("alice-pw"), &answers);
    if (!waitFor([&] { return rypServer.connectionState() == RYPConnectionStateEstablished; })) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    QXmppClient raw;
    // The client takes ownership of the extension, so this pointer stays usable as long as raw
    // exists.
    auto *rawClient = new RawClient;
    raw.addExtension(rawClient);
    QXmppConfiguration config;
    config.setHost(server.domain());
    config.setDomain(server.domain());
    config.setPort(server.port());
    config.setUser(QStringLiteral("alice"));
    config.setPassword(QStringLiteral("alice-pw"));
    // A resource of its own keeps this session apart from others of the same account, so answers
    // are routed back to it.
    config.setResource(QStringLiteral("raw"));
    config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
    raw.connectToServer(config);
    if (!waitFor([&] { return raw.isAuthenticated(); }))
        return 1;
    // The full address with resource is needed: a server handles an IQ sent to the bare address
    // itself instead of passing it to a session.
    const QString peerAddress
        = RYPServerEndpointUser + QLatin1Char('@') + server.domain() + QLatin1Char('/') + RYPServerEndpointResource;

    std::vector<double> library;
    std::vector<double> direct;
    QElapsedTimer timer;
    for (int i = 0; i < Warmup + Rounds; ++i) {
        timer.start();
        // The snapshot is taken before the request, so an answer that arrives while the call is
        // still running is noticed too.
        const int before = answers.received;
        if (!rypServer.getCallIdsWithDelegate(&answers) || !waitFor([&] { return answers.received > before; })) {
            std::fprintf(stderr, "library request %d failed\n", i);
            return 1;
        }
        const double libraryMs = double(timer.nsecsElapsed()) / 1e6;

        QXmppRpcInvokeIq call;
        call.setTo(peerAddress);
        call.setMethod(RYPGetCallIdsMethod);
        rawClient->awaited = call.id();
        const int rawBefore = rawClient->received;
        // The clock starts once the IQ is built, so the raw figure covers sending, the peer's
        // answer and its dispatch.
        timer.start();
        if (!raw.sendPacket(call) || !waitFor([&] { return rawClient->received > rawBefore; })) {
            std::fprintf(stderr, "raw request %d failed\n", i);
            return 1;
        }
        const double rawMs = double(timer.nsecsElapsed()) / 1e6;
        // Both ways run in the same round and are recorded together, so the two vectors keep equal
        // length and a busy moment on the machine tends to affect both.
        if (i >= Warmup) {
            library.push_back(libraryMs);
            direct.push_back(rawMs);
        }
    }
    const double libraryP50 = median(library);
    const double rawP50 = median(direct);
    std::printf("library: p50 %.3f ms p90 %.3f ms; raw QXmpp IQ: p50 %.3f ms p90 %.3f ms (%d each)\n", libraryP50,
        percentile(library, 0.9), rawP50, percentile(direct, 0.9), Rounds);
    // The guard avoids a division by zero and prints a ratio of 0 instead. Above 1, the ratio
    // shows what the library adds: 0.30 ms against 0.20 ms prints 1.50.
    std::printf(
        "BENCH rpc_roundtrip %.3f ms ratio=%.2f vs=raw-qxmpp-iq\n", libraryP50, rawP50 > 0 ? libraryP50 / rawP50 : 0.0);
    return 0;
}

#include "main.moc"
