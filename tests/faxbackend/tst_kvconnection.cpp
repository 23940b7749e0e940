// The fax connection's own decisions, without an agent: which fax-state notifications it
// turns into "KVFaxNotification" and with which number, and how a job that cannot go on
// ends instead of waiting for ever.
#include "KVConnection.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "RYVAgentBridge.h"
#include "TestCase.h"

#include <QTemporaryDir>
#include <QtTest>

class TestKVConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void statesOfItsOwnFax_data();
    void statesOfItsOwnFax();
    void otherFaxesAreIgnored();
    void refusedUploadFailsTheFax();
    void announcementTroubleFailsOnlyBeforeAcceptance();
    void refusedAnnouncementFailsTheFax_data();
    void refusedAnnouncementFailsTheFax();
    void uploadEndFailsOnlyItsFax();
    void waitGivesUpWithoutAgent();

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<KVConnection> m_connection;
    QList<int> m_states;
};

void TestKVConnection::initTestCase()
{
    // No agent of this user can be found here, nor a launch socket.
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestKVConnection::init()
{
    m_states.clear();
    m_connection = std::make_unique<KVConnection>(Paths::userName());
    NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(KVConnection::FaxNotification), nullptr,
        [this](const QString &, QObject *object, const QVariantMap &info) {
            QVERIFY(!object);
            QCOMPARE(info.keys(), QStringList { QString::fromLatin1(KVConnection::ReceivedStateKey) });
            m_states << info.value(QString::fromLatin1(KVConnection::ReceivedStateKey)).toInt();
        });
    // Without a server the announcement goes nowhere, but the fax id is set.
    m_connection->sendFaxTo(QStringLiteral("+49 (89) 123-45"), QStringLiteral("t"), QStringLiteral("/nonexistent.pdf"));
    QVERIFY(!m_connection->faxId().isEmpty());
}

void TestKVConnection::cleanup()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_connection.reset();
}

void TestKVConnection::statesOfItsOwnFax_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("number");
    QTest::newRow("WAITING") << QStringLiteral("WAITING") << 0;
    QTest::newRow("SENDING") << QStringLiteral("SENDING") << 5;
    QTest::newRow("SENT") << QStringLiteral("SENT") << 7;
    QTest::newRow("BUSY") << QStringLiteral("BUSY") << 4;
    QTest::newRow("empty") << QString() << 8;
    QTest::newRow("unknown") << QStringLiteral("RINGING") << 8;
}

void TestKVConnection::statesOfItsOwnFax()
{
    QFETCH(QString, state);
    QFETCH(int, number);
    m_connection->receivedFaxState(QVariantMap { { KVFaxStateIdKey, m_connection->faxId() },
        { KVFaxStateStateKey, state }, { KVFaxStateTimestampKey, QDateTime::currentDateTimeUtc() } });
    QCOMPARE(m_states, QList<int> { number });
}

void TestKVConnection::otherFaxesAreIgnored()
{
    m_connection->receivedFaxState(
        QVariantMap { { KVFaxStateIdKey, QStringLiteral("other") }, { KVFaxStateStateKey, QStringLiteral("SENT") } });
    m_connection->receivedFaxState(QVariantMap { { KVFaxStateStateKey, QStringLiteral("SENT") } });
    m_connection->receivedFaxState(QVariant());
    m_connection->rypServerFaxReceivedSendFax(nullptr, QStringLiteral("other"));
    QVERIFY(m_states.isEmpty());
}

void TestKVConnection::refusedUploadFailsTheFax()
{
    // Accepted by the phone system, but no agent takes the upload: no state would ever come.
    m_connection->rypServerFaxReceivedSendFax(nullptr, m_connection->faxId());
    QCOMPARE(m_states, QList<int> { 8 });
}

void TestKVConnection::announcementTroubleFailsOnlyBeforeAcceptance()
{
    m_connection->rypServerServiceResponseTimedOut(nullptr, 3);
    QCOMPARE(m_states, QList<int> { 8 });
    m_states.clear();

    // Once accepted, the agent's passed-on troubles of other requests do not end the fax.
    m_connection->sendFaxTo(QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("/nonexistent.pdf"));
    m_connection->rypServerFaxReceivedSendFax(nullptr, m_connection->faxId());
    m_states.clear();
    m_connection->rypServerServiceResponseTimedOut(nullptr, 4);
    m_connection->rypServerServiceReceivedError(nullptr, 2);
    QVERIFY(m_states.isEmpty());
}

// The phone system answers the announcement with NO or a fault: no state will ever come.
void TestKVConnection::refusedAnnouncementFailsTheFax_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::newRow("NO") << QVariant(false);
    QTest::newRow("fault") << QVariant(QVariantMap { { QStringLiteral("faultCode"), 4 } });
    QTest::newRow("empty") << QVariant(QString());
}

void TestKVConnection::refusedAnnouncementFailsTheFax()
{
    QFETCH(QVariant, answer);
    m_connection->rypServerFaxReceivedSendFax(nullptr, answer);
    QCOMPARE(m_states, QList<int> { 8 });
}

// After acceptance, the agent's word that the upload of this fax ended fails it; the end of
// another fax's upload does not.
void TestKVConnection::uploadEndFailsOnlyItsFax()
{
    m_connection->rypServerFaxReceivedSendFax(nullptr, m_connection->faxId());
    m_states.clear();
    auto uploadEnded = [](const QString &faxId) {
        return QVariantMap { { QStringLiteral("domain"), QStringLiteral("ryp.v21.server") },
            { QStringLiteral("code"), 0 },
            { QStringLiteral("userInfo"), QVariantMap { { QStringLiteral("faxId"), faxId } } } };
    };
    m_connection->rypServerServiceReceivedError(nullptr, uploadEnded(QStringLiteral("other")));
    QVERIFY(m_states.isEmpty());
    m_connection->rypServerServiceReceivedError(nullptr, uploadEnded(m_connection->faxId()));
    QCOMPARE(m_states, QList<int> { 8 });
}

void TestKVConnection::waitGivesUpWithoutAgent()
{
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_connection->waitUntilConnect(1));
    QVERIFY(timer.elapsed() >= 900);
    QVERIFY(!m_connection->isBound());
}

ORVANTI_TEST_GUILESS_MAIN(test_kvconnection, TestKVConnection)
#include "tst_kvconnection.moc"
