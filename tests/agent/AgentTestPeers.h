#pragma once

// The real peers of the agent tests: the simulator as a separate process, its control
// socket, and a client object that records what the agent and the phone system tell it.

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include <ctime>
#include <functional>

inline qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits in a real event loop, so that calls coming in from the agent are served at once
// (QTRY_'s processEvents polling answers them up to 10 ms late).
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll, deadline;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

#define WAIT_VERIFY(expr, timeoutMs) QVERIFY2(waitUntil([&] { return bool(expr); }, timeoutMs), #expr)
#define WAIT_COMPARE(actual, expected, timeoutMs)                                                                      \
    do {                                                                                                               \
        waitUntil([&] { return (actual) == (expected); }, timeoutMs);                                                  \
        QCOMPARE(actual, expected);                                                                                    \
    } while (false)

inline QString buildBin() { return qEnvironmentVariable("ORVANTI_BUILD_BIN"); }

class SimProcess {
public:
    static constexpr const char *User = "demo";
    static constexpr const char *Password = "sim-test-password";

    // xmppPort 0: any free port; a port of an earlier run brings the simulator back there.
    bool start(const QString &folder, int stepMs = 40, quint16 xmppPort = 0)
    {
        const QString config = folder + QStringLiteral("/sim.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("[sim]\ndomain = localhost\nseed = 3\nhistory-months = 1\nstep-ms = %1\n"
                                  "connected-ms = %2\nfax-step-ms = %1\n[user demo]\npassword = %3\n"
                                  "name = Test User\nnumbers = +4930555010\nphones = DESK-1\n")
                       .arg(stepMs)
                       .arg(stepMs * 3)
                       .arg(QLatin1String(Password))
                       .toUtf8());
        file.close();
        m_control = folder + QStringLiteral("/sim.ctl");
        m_process.setProgram(buildBin() + QStringLiteral("/talimore-sim"));
        QStringList arguments { QStringLiteral("--config"), config, QStringLiteral("--control"), m_control,
            QStringLiteral("--verbose") };
        if (xmppPort)
            arguments << QStringLiteral("--xmpp-port") << QString::number(xmppPort);
        m_process.setArguments(arguments);
        // Its log goes to a file: a pipe nobody reads would stall the simulator once full.
        m_process.setStandardErrorFile(folder + QStringLiteral("/sim.log"));
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const QRegularExpression status(QStringLiteral("xmpp=(\\d+)"));
        while (m_process.waitForReadyRead(10000) || m_process.canReadLine()) {
            while (m_process.canReadLine()) {
                const QRegularExpressionMatch m = status.match(QString::fromUtf8(m_process.readLine()));
                if (m.hasMatch()) {
                    m_xmppPort = quint16(m.captured(1).toUInt());
                    return true;
                }
            }
        }
        return false;
    }

    ~SimProcess() { stop(); }

    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    quint16 xmppPort() const { return m_xmppPort; }

    QJsonObject control(const QJsonObject &request)
    {
        QLocalSocket socket;
        socket.connectToServer(m_control);
        if (!socket.waitForConnected(3000))
            return {};
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        while (!socket.canReadLine() && socket.waitForReadyRead(5000)) { }
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

private:
    QProcess m_process;
    QString m_control;
    quint16 m_xmppPort = 0;
};

// The test process's own client of the agent: the bridge's delegate, the delegate of its
// requests and the target of its notification receivers.
class TestClient : public QObject {
    Q_OBJECT
public:
    struct Received {
        QVariantMap state;
        qint64 ns;
    };

    int ready = 0, died = 0, terminated = 0;
    QList<uint> connectionStates;
    QList<QVariantMap> errors;
    QList<qint64> timeouts;
    QStringList faxIds;
    QList<Received> callStates;
    QList<QVariantMap> faxStates;

    Q_INVOKABLE bool ping() { return true; }
    Q_INVOKABLE void agentIsReady() { ++ready; }
    Q_INVOKABLE void agentDied() { ++died; }
    Q_INVOKABLE void agentTerminated() { ++terminated; }
    // Runs inside the notice, before it is answered (when the agent waits for an answer).
    std::function<void(uint state)> whileToldState;
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *, uint state)
    {
        connectionStates.append(state);
        if (whileToldState)
            whileToldState(state);
    }
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *, const QVariant &error) { errors.append(error.toMap()); }
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *, qint64 type) { timeouts.append(type); }
    Q_INVOKABLE void rypServerFaxReceivedSendFax(QObject *, const QVariant &faxId) { faxIds.append(faxId.toString()); }
    QVariantList faxList;
    QString faxFileUrl;
    int faxListAnswers = 0;
    Q_INVOKABLE void rypServerFaxListReceivedFaxList(QObject *, const QVariant &list, const QVariant &)
    {
        faxList = list.toList();
        ++faxListAnswers;
    }
    Q_INVOKABLE void rypServerFaxListReceivedGetFaxFileUrl(QObject *, const QVariant &url, const QVariant &)
    {
        faxFileUrl = url.toString();
    }
    Q_INVOKABLE void receiveCallState(const QVariant &state) { callStates.append({ state.toMap(), monotonicNs() }); }
    Q_INVOKABLE void receiveFaxState(const QVariant &state) { faxStates.append(state.toMap()); }

    QString lastFaxState(const QString &faxId) const
    {
        QString state;
        for (const QVariantMap &s : faxStates) {
            if (s.value(QStringLiteral("id")).toString() == faxId)
                state = s.value(QStringLiteral("state")).toString();
        }
        return state;
    }
};
