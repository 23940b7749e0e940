// The connection manager and the client session against real peers: the simulator, agents
// started by the bridge, the Secret Service of a private session bus and vCard books.
#include "../agent/AgentTestPeers.h"
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "ConnectionManager.h"
#include "KVAddressManager.h"
#include "KVClientSession.h"
#include "KVCompanyDirectory.h"
#include "KVHUDController.h"
#include "KVPhoneCall.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTCallerLookup.h"
#include "ZNTTelephoneNumbering.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <qt5keychain/keychain.h>

#include <csignal>

class ConnectionManagerTest : public QObject {
    Q_OBJECT
public:
    explicit ConnectionManagerTest(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    AgentTestSession *m_session;
    SimProcess m_sim;
    TestKeyring m_keyring;
    QList<QPointer<RecordedPanel>> m_panels;

    KVHUDFactory factory()
    {
        return [this](const QString &layout) {
            auto *panel = new RecordedPanel(layout);
            m_panels.append(panel);
            return panel;
        };
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const auto &p : m_panels) {
            if (p && p->layout == QLatin1String(KVHUDController::MessageLayout))
                texts.append(p->message().value(QStringLiteral("message")).toString());
        }
        return texts;
    }
    void account(const QString &user)
    {
        Settings &s = Settings::client();
        s.setValue(QStringLiteral("UserName"), user);
        s.setValue(QStringLiteral("ServerName"), QStringLiteral("localhost"));
        s.setValue(QStringLiteral("ServerPort"), m_sim.xmppPort());
        s.setValue(QStringLiteral("AutoLogin"), true);
        s.setValue(QStringLiteral("SplashScreen"), false);
    }
    QJsonObject ring(const QString &from, const QString &outcome)
    {
        return m_sim.control(
            { { QStringLiteral("cmd"), QStringLiteral("ring") }, { QStringLiteral("user"), QStringLiteral("demo") },
                { QStringLiteral("from"), from }, { QStringLiteral("outcome"), outcome } });
    }
    static void setEvent(const QString &name, bool show, bool close)
    {
        QVariantList events = Settings::client().value(QStringLiteral("Events")).toList();
        for (QVariant &e : events) {
            QVariantMap m = e.toMap();
            if (m.value(QStringLiteral("EventName")).toString() == name) {
                m.insert(QStringLiteral("ShowEvent"), show);
                m.insert(QStringLiteral("AutomaticCloseEvent"), close);
                e = m;
            }
        }
        Settings::client().setValue(QStringLiteral("Events"), events);
    }
    static void killAgent(AgentTestSession *session)
    {
        for (pid_t pid : session->agentPids())
            ::kill(pid, SIGKILL);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<ConnectionManager *>();
        qputenv("HOME", QFile::encodeName(m_session->folder() + QStringLiteral("/home")));
        qputenv("ORVANTI_RECONNECT_MS", "300");
        qputenv("ORVANTI_LOGIN_WAIT_MS", "15000");
        qputenv("ORVANTI_BRIDGE_WATCHDOG_MS", "500");
        QVERIFY(m_sim.start(m_session->folder()));
        QVERIFY(m_keyring.start());
        QCOMPARE(TestKeyring::storePassword(QStringLiteral("demo"), QLatin1String(SimProcess::Password)),
            QKeychain::NoError);
        KVClientSession::setupUserDefaults();
        // ORVANTI_TEST_DEBUG echoes the client's whole log to standard error.
        if (qEnvironmentVariableIsSet("ORVANTI_TEST_DEBUG")) {
            static auto logger = SOASLLogger::loggerForFacility(QStringLiteral("com.orvanti.RYV"), 7);
            logger->setFilterLevel(SOASLLogger::Debug);
            SOASLLogger::setShared(logger.get());
        }
        // A card for the caller of the panel tests.
        const QString book = Paths::contactsFolder() + QStringLiteral("/Work");
        QVERIFY(QDir().mkpath(book));
        QFile card(book + QStringLiteral("/erika.vcf"));
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:erika-1\r\nN:Mustermann;Erika;;;\r\nFN:Erika Mustermann\r\n"
                   "ORG:Beispiel GmbH\r\nTEL;TYPE=WORK:+49 89 123456\r\nEND:VCARD\r\n");
    }

    void cleanupTestCase() { m_session->killAgents(); }

    void cleanup()
    {
        // A failed test must not hand its logged-in agent to the next one.
        m_session->killAgents();
        waitUntil([&] { return m_session->agentPids().isEmpty(); }, 5000);
        qDeleteAll(m_panels);
        m_panels.clear();
    }

    // Without a stored password nothing is sent; the user reads why.
    void noStoredPassword()
    {
        account(QStringLiteral("nobody"));
        KVClientSession session(factory());
        session.start();
        ConnectionManager *cm = session.connectionManager();
        WAIT_VERIFY(cm->connectedToAgent(), 15000);
        WAIT_VERIFY(!cm->loginProblem().isEmpty(), 5000);
        QCOMPARE(cm->connectionState(), uint(ConnectionManager::KVConnectionNone));
        QCOMPARE(messages().size(), 1);
        QVERIFY2(messages().first().contains(QStringLiteral("nobody")), qPrintable(messages().first()));
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    void refusedLogin()
    {
        account(QStringLiteral("demo"));
        QCOMPARE(
            TestKeyring::storePassword(QStringLiteral("demo"), QStringLiteral("not-the-password")), QKeychain::NoError);
        auto restore = qScopeGuard(
            [] { TestKeyring::storePassword(QStringLiteral("demo"), QLatin1String(SimProcess::Password)); });
        KVClientSession session(factory());
        QList<uint> states;
        connect(&session, &KVClientSession::connectionStateChanged, this, [&](uint s) { states.append(s); });
        session.start();
        WAIT_VERIFY(states.contains(ConnectionManager::KVConnectionConnecting), 30000);
        WAIT_VERIFY(!messages().isEmpty(), 30000);
        WAIT_COMPARE(session.connectionManager()->connectionState(), uint(ConnectionManager::KVConnectionNone), 10000);
        // A refusal is no error episode: no reconnect keeps trying the wrong password.
        QVERIFY(!session.connectionManager()->isReconnectTimerRunning());
        QCOMPARE(messages().size(), 1);
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // Login from the keychain, call records with the looked-up caller, panels reused for the
    // same number, the missed-call rule, and quitting through a logout that ends the agent.
    void callsAndPanels()
    {
        account(QStringLiteral("demo"));
        setEvent(QStringLiteral("IncomingCallEvent"), true, false);
        setEvent(QStringLiteral("MissedIncomingCallEvent"), true, true);
        KVClientSession session(factory());
        session.start();
        ConnectionManager *cm = session.connectionManager();
        KVAddressManager books(Paths::contactsFolder(), cm->telephoneNumbering());
        cm->callerLookup()->setAddressManager(&books);
        WAIT_COMPARE(cm->connectionState(), uint(ConnectionManager::KVConnectionConnected), 30000);
        WAIT_VERIFY(cm->phoneIDs().contains(QStringLiteral("DESK-1")), 5000);

        QVERIFY(ring(QStringLiteral("+4989123456"), QStringLiteral("missed")).value(QStringLiteral("ok")).toBool());
        WAIT_VERIFY(
            cm->callStates().size() == 1 && cm->callStates().first()->callState() == QLatin1String("HANGUP"), 10000);
        KVPhoneCall *first = cm->callStates().first();
        WAIT_COMPARE(first->callerName(), QStringLiteral("Erika Mustermann"), 5000);
        QCOMPARE(first->company(), QStringLiteral("Beispiel GmbH"));
        QCOMPARE(first->addressBookUID(), QStringLiteral("erika-1"));
        QCOMPARE(first->title(), QStringLiteral("MissedCall"));
        QCOMPARE(first->callCount(), quint64(1));
        QCOMPARE(cm->HUDControllers().size(), 1);
        KVHUDController *panel = cm->HUDControllers().value(first->callId());
        QVERIFY(panel);
        QVERIFY(panel->shouldFadeWindow()); // "MissedIncomingCallEvent" closes by itself

        // The same caller again while the panel is open: the panel is taken over.
        QVERIFY(ring(QStringLiteral("+4989123456"), QStringLiteral("answer")).value(QStringLiteral("ok")).toBool());
        WAIT_VERIFY(cm->callStates().size() == 1 && cm->callStates().first() != first, 10000);
        KVPhoneCall *second = cm->callStates().first();
        QCOMPARE(cm->HUDControllers().size(), 1);
        QCOMPARE(cm->HUDControllers().value(second->callId()), panel);
        QCOMPARE(panel->phoneCall(), second);
        QCOMPARE(second->callCount(), quint64(2));
        WAIT_COMPARE(second->callState(), QStringLiteral("HANGUP"), 10000);
        QCOMPARE(second->title(), QStringLiteral("IncomingCallEvent")); // it was connected

        // Closing the panel forgets it and its call a moment later.
        panel->close();
        WAIT_VERIFY(cm->HUDControllers().isEmpty() && cm->callStates().isEmpty(), 5000);

        // Quit while connected: log out, then quit; the agent ends with the client.
        QSignalSpy quit(&session, &KVClientSession::quitRequested);
        session.terminate();
        QVERIFY(quit.count() || quit.wait(10000));
        QCOMPARE(cm->connectionState(), uint(ConnectionManager::KVConnectionNone));
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // The phone system names callers of incoming calls only: Call Back on the missed call's panel
    // places a call whose states carry no name, and the new record keeps the name the missed
    // call showed (the number is in no address book).
    void callBackKeepsTheCallersName()
    {
        account(QStringLiteral("demo"));
        setEvent(QStringLiteral("MissedIncomingCallEvent"), true, false);
        setEvent(QStringLiteral("OutgoingCallEvent"), true, false);
        KVClientSession session(factory());
        session.start();
        ConnectionManager *cm = session.connectionManager();
        WAIT_COMPARE(cm->connectionState(), uint(ConnectionManager::KVConnectionConnected), 30000);
        WAIT_VERIFY(cm->phoneIDs().contains(QStringLiteral("DESK-1")), 5000);
        const QString number = QStringLiteral("+4940777999");
        const QJsonObject rang = m_sim.control(
            { { QStringLiteral("cmd"), QStringLiteral("ring") }, { QStringLiteral("user"), QStringLiteral("demo") },
                { QStringLiteral("from"), number }, { QStringLiteral("name"), QStringLiteral("Paul Panke") },
                { QStringLiteral("outcome"), QStringLiteral("missed") } });
        QVERIFY(rang.value(QStringLiteral("ok")).toBool());
        WAIT_VERIFY(
            cm->callStates().size() == 1 && cm->callStates().first()->callState() == QLatin1String("HANGUP"), 10000);
        KVPhoneCall *missed = cm->callStates().first();
        QCOMPARE(missed->callerName(), QStringLiteral("Paul Panke"));
        KVHUDController *panel = cm->HUDControllers().value(missed->callId());
        QVERIFY(panel);
        auto *delegate = dynamic_cast<KVHUDDelegate *>(panel->delegate());
        QVERIFY(delegate);
        delegate->placeCall(missed->callerNumber()); // what the panel's Call Back does

        auto outgoing = [cm]() -> KVPhoneCall * {
            for (KVPhoneCall *call : cm->callStates()) {
                if (!call->incoming())
                    return call;
            }
            return nullptr;
        };
        WAIT_VERIFY(outgoing(), 10000);
        QCOMPARE(outgoing()->calledNumber(), number);
        QCOMPARE(outgoing()->calledName(), QStringLiteral("Paul Panke"));
        QCOMPARE(outgoing()->remoteName(), QStringLiteral("Paul Panke"));
        // Ended, so that the phone system holds no call of this test for the next.
        delegate->hangupCall(outgoing()->callId());
        WAIT_VERIFY(!outgoing() || outgoing()->callState() == QLatin1String("HANGUP"), 10000);
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // A ring no address book knows: the panel opens at once and the company directory's name
    // (slapd, "+49 89 1234-567") arrives later; a directory that never answers leaves the panel
    // with the placeholder and says so once.
    void companyDirectoryRing()
    {
        const auto env = [](const char *name) { return QString::fromLocal8Bit(qgetenv(name)); };
        if (env("ORVANTI_TEST_LDAP_URI").isEmpty())
            QSKIP("no test directory (scripts/services/slapd.sh did not run: slapd not installed?)");
        account(QStringLiteral("demo"));
        setEvent(QStringLiteral("IncomingCallEvent"), true, false);
        setEvent(QStringLiteral("MissedIncomingCallEvent"), true, false);
        KVDirectorySettings settings;
        settings.uri = env("ORVANTI_TEST_LDAP_URI");
        settings.baseDn = env("ORVANTI_TEST_LDAP_BASE");
        settings.bindDn = env("ORVANTI_TEST_LDAP_BIND_DN");
        settings.caFile = env("ORVANTI_TEST_LDAP_CA");
        KVCompanyDirectory directory;
        directory.setConfiguration(settings, env("ORVANTI_TEST_LDAP_PASSWORD"));
        KVClientSession session(factory());
        session.start();
        ConnectionManager *cm = session.connectionManager();
        KVAddressManager books(Paths::contactsFolder(), cm->telephoneNumbering());
        cm->callerLookup()->setAddressManager(&books);
        cm->callerLookup()->setCompanyDirectory(&directory);
        WAIT_COMPARE(cm->connectionState(), uint(ConnectionManager::KVConnectionConnected), 30000);
        // The login's last step: calls ringing before it reach the session only with their end.
        WAIT_VERIFY(cm->phoneIDs().contains(QStringLiteral("DESK-1")), 5000);

        // The call from this number: a call an earlier test left at the phone system may still
        // report its end to the new login.
        const auto callFrom = [cm](const QString &number) -> KVPhoneCall * {
            for (KVPhoneCall *call : cm->callStates()) {
                if (call->callerNumber() == number)
                    return call;
            }
            return nullptr;
        };
        QVERIFY(ring(QStringLiteral("+49891234567"), QStringLiteral("missed")).value(QStringLiteral("ok")).toBool());
        WAIT_VERIFY(callFrom(QStringLiteral("+49891234567")), 10000);
        KVPhoneCall *call = callFrom(QStringLiteral("+49891234567"));
        QVERIFY(cm->HUDControllers().value(call->callId()));
        WAIT_COMPARE(call->callerName(), QStringLiteral("Erika Mustermann"), 10000);
        QCOMPARE(call->company(), QStringLiteral("Beispiel GmbH"));
        QCOMPARE(call->directoryEntry().value(QStringLiteral("mobile")).toStringList(),
            QStringList { QStringLiteral("+49 171 5550123") });
        QVERIFY(call->addressBookUID().isEmpty());
        const QString firstId = call->callId();
        cm->HUDControllers().value(firstId)->close();
        WAIT_VERIFY(!cm->HUDControllers().contains(firstId) && !callFrom(QStringLiteral("+49891234567")), 5000);

        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        settings.uri = QStringLiteral("ldap://127.0.0.1:%1").arg(silent.serverPort());
        directory.setConfiguration(settings, env("ORVANTI_TEST_LDAP_PASSWORD"));
        QSignalSpy problems(&directory, &KVCompanyDirectory::problemChanged);
        QVERIFY(ring(QStringLiteral("+49891234568"), QStringLiteral("missed")).value(QStringLiteral("ok")).toBool());
        WAIT_VERIFY(callFrom(QStringLiteral("+49891234568")), 10000);
        call = callFrom(QStringLiteral("+49891234568"));
        QVERIFY(cm->HUDControllers().value(call->callId())); // shown while the directory is asked
        const QString placeholder = call->callerName();
        QVERIFY(problems.count()
            || problems.wait(KVCompanyDirectory::NetworkTimeoutMs + KVCompanyDirectory::OperationTimeoutMs + 2000));
        QCOMPARE(
            problems.at(0).at(0).toString(), KVCompanyDirectory::describe(KVDirectoryFailure::Timeout, settings.uri));
        QCoreApplication::processEvents();
        QCOMPARE(call->callerName(), placeholder);
        QVERIFY(call->directoryEntry().isEmpty());
        // Ended before the next test rings: its end would arrive there as a call of its own.
        WAIT_VERIFY(
            cm->callStates().isEmpty() || cm->callStates().first()->callState() == QLatin1String("HANGUP"), 30000);
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // A garbage call state creates no record and breaks nothing.
    void garbageCallStates()
    {
        ConnectionManager cm(factory());
        const QList<QVariant> garbage { QVariant(), QVariant(42),
            QVariantMap { { QStringLiteral("state"), QStringLiteral("INCOMING") } },
            QVariantMap { { QStringLiteral("id"), QStringLiteral("c1") },
                { QStringLiteral("state"), QStringLiteral("DANCING") } },
            QVariantMap {
                { QStringLiteral("id"), QVariantList { 1 } }, { QStringLiteral("state"), QStringLiteral("INCOMING") } },
            QVariantMap { { QStringLiteral("id"), QStringLiteral("c2") },
                { QStringLiteral("state"), QStringLiteral("INCOMING") },
                { QStringLiteral("callerName"), QVariantMap {} } } };
        for (const QVariant &g : garbage)
            cm.receivedCallState(g);
        QVERIFY(cm.callStates().isEmpty());
        QVERIFY(m_panels.isEmpty());
        // A fax state of a fax we never sent is ignored.
        cm.receivedFaxState(QVariantMap {
            { QStringLiteral("id"), QStringLiteral("f1") }, { QStringLiteral("state"), QStringLiteral("SENT") } });
        QVERIFY(m_panels.isEmpty());
    }

    // Two live calls from one number, or from withheld numbers, each keep a panel of their own;
    // only the panel of an ended call of the same known number is taken over, and never one
    // that was closed and waits for its removal.
    void panelsOfConcurrentCalls()
    {
        setEvent(QStringLiteral("IncomingCallEvent"), true, false);
        ConnectionManager cm(factory());
        auto ring = [&cm](const char *id, const char *state, const char *from) {
            cm.receivedCallState(QVariantMap { { QStringLiteral("id"), QLatin1String(id) },
                { QStringLiteral("state"), QLatin1String(state) },
                { QStringLiteral("callerNumber"), QLatin1String(from) },
                { QStringLiteral("calledNumber"), QStringLiteral("+4930555010") } });
        };
        auto panelOf = [&cm](const char *id) { return cm.HUDControllers().value(QLatin1String(id)); };
        ring("a", "INCOMING", "+4930777888");
        ring("b", "INCOMING", "+4930777888");
        ring("w1", "INCOMING", "");
        ring("w2", "INCOMING", "");
        QCOMPARE(cm.HUDControllers().size(), 4);
        QCOMPARE(cm.callStates().size(), 4);
        for (const char *id : { "a", "b", "w1", "w2" }) {
            QVERIFY(panelOf(id));
            QCOMPARE(panelOf(id)->phoneCall()->callId(), QLatin1String(id));
        }

        // The first call ended: the next call of its number takes its panel over.
        ring("a", "HANGUP", "+4930777888");
        KVHUDController *first = panelOf("a");
        ring("c", "INCOMING", "+4930777888");
        QCOMPARE(panelOf("c"), first);
        QCOMPARE(panelOf("c")->phoneCall()->callCount(), quint64(2));
        QVERIFY(!panelOf("a"));
        QCOMPARE(cm.HUDControllers().size(), 4);

        // An ended call whose panel was closed: the next call gets a new panel.
        ring("b", "HANGUP", "+4930777888");
        KVHUDController *second = panelOf("b");
        second->close();
        ring("d", "INCOMING", "+4930777888");
        QVERIFY(panelOf("d"));
        QVERIFY(panelOf("d") != second);
        QCOMPARE(panelOf("d")->phoneCall()->callCount(), quint64(1));
        WAIT_VERIFY(!panelOf("b"), 5000);

        // An ended withheld call's panel is not taken over either.
        ring("w1", "HANGUP", "");
        ring("w3", "INCOMING", "");
        QVERIFY(panelOf("w3") != panelOf("w1"));
    }

    // Two callers who withhold their numbers ring at once through the phone system: two records,
    // two panels, each with its own call.
    void withheldCallersKeepTheirPanels()
    {
        account(QStringLiteral("demo"));
        setEvent(QStringLiteral("IncomingCallEvent"), true, false);
        KVClientSession session(factory());
        session.start();
        ConnectionManager *cm = session.connectionManager();
        WAIT_COMPARE(cm->connectionState(), uint(ConnectionManager::KVConnectionConnected), 30000);
        // The login's last step: calls ringing before it reach the session only with their end.
        WAIT_VERIFY(cm->phoneIDs().contains(QStringLiteral("DESK-1")), 5000);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject answer = m_sim.control(
                { { QStringLiteral("cmd"), QStringLiteral("ring") }, { QStringLiteral("user"), QStringLiteral("demo") },
                    { QStringLiteral("withheld"), true }, { QStringLiteral("outcome"), QStringLiteral("missed") } });
            QVERIFY2(answer.value(QStringLiteral("ok")).toBool(),
                qPrintable(answer.value(QStringLiteral("error")).toString()));
        }
        QVERIFY2(waitUntil([&] { return cm->callStates().size() == 2 && cm->HUDControllers().size() == 2; }, 10000),
            qPrintable(QStringLiteral("%1 calls, %2 panels, %3 ever made")
                           .arg(cm->callStates().size())
                           .arg(cm->HUDControllers().size())
                           .arg(m_panels.size())));
        for (KVPhoneCall *call : cm->callStates()) {
            QVERIFY(call->remoteNumber().isEmpty());
            QCOMPARE(cm->HUDControllers().value(call->callId())->phoneCall(), call);
        }
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // The simulator vanishes: one message for the episode, and the client is back by itself.
    void simulatorGoneAndBack()
    {
        account(QStringLiteral("demo"));
        KVClientSession session(factory());
        session.start();
        ConnectionManager *cm = session.connectionManager();
        WAIT_COMPARE(cm->connectionState(), uint(ConnectionManager::KVConnectionConnected), 30000);
        const quint16 port = m_sim.xmppPort();
        const int before = messages().size();
        m_sim.stop();
        WAIT_VERIFY(cm->connectionState() == ConnectionManager::KVConnectionNone, 15000);
        WAIT_VERIFY(cm->isReconnectTimerRunning(), 5000);
        QTest::qWait(1500); // several reconnect attempts fail meanwhile
        QCOMPARE(messages().size(), before + 1);
        QVERIFY(m_sim.start(m_session->folder(), 40, port));
        WAIT_COMPARE(cm->connectionState(), uint(ConnectionManager::KVConnectionConnected), 20000);
        QVERIFY(!cm->isReconnectTimerRunning());
        QCOMPARE(messages().size(), before + 1);
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // A login asked for before the agent is bound (the splash window ends first) is made once
    // the agent is there; a call asked for meanwhile waits for it and is placed.
    void loginBeforeTheAgentIsBound()
    {
        account(QStringLiteral("demo"));
        Settings::client().setValue(QStringLiteral("SplashScreen"), true); // the manager does not log in itself
        auto restore = qScopeGuard([] { Settings::client().setValue(QStringLiteral("SplashScreen"), false); });
        KVClientSession session(factory());
        session.start();
        QVERIFY(!session.connectionManager()->connectedToAgent());
        session.login();
        KVAnswer placed;
        bool answered = false;
        session.placeCall(QStringLiteral("+49301234"), QString(), [&](const KVAnswer &a) {
            placed = a;
            answered = true;
        });
        QCOMPARE(session.pendingRequestCount(), 1);
        WAIT_COMPARE(session.connectionState(), uint(ConnectionManager::KVConnectionConnected), 30000);
        WAIT_VERIFY(answered, 10000);
        QVERIFY2(placed.ok(), qPrintable(placed.error));
        QCOMPARE(session.pendingRequestCount(), 0);
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // Dials at every step of a login (the agent's "authenticated, login sent" among them): the
    // phone system sees one login request, and every call is placed once logged in.
    void dialDuringLoginLogsInOnce()
    {
        account(QStringLiteral("demo"));
        auto logins = [this] {
            return m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") } })
                .value(QStringLiteral("users"))
                .toObject()
                .value(QStringLiteral("demo"))
                .toObject()
                .value(QStringLiteral("logins"))
                .toInt();
        };
        const int before = logins();
        KVClientSession session(factory());
        int placed = 0, dials = 0;
        connect(&session, &KVClientSession::connectionStateChanged, this, [&](uint state) {
            if (state == ConnectionManager::KVConnectionConnected)
                return;
            ++dials;
            session.placeCall(QStringLiteral("+4930%1").arg(dials), QString(), [&](const KVAnswer &a) {
                QVERIFY2(a.ok(), qPrintable(a.error));
                ++placed;
            });
            session.login();
        });
        session.start();
        WAIT_COMPARE(session.connectionState(), uint(ConnectionManager::KVConnectionConnected), 30000);
        QVERIFY(dials >= 1);
        WAIT_COMPARE(placed, dials, 10000);
        QCOMPARE(logins() - before, 1);
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // A request that cannot be sent is answered in words (here: no server in the account).
    void requestsWithoutLogin()
    {
        account(QStringLiteral("demo"));
        Settings::client().setValue(QStringLiteral("ServerName"), QString());
        KVClientSession session(factory());
        session.start();
        WAIT_VERIFY(session.connectionManager()->connectedToAgent(), 15000);
        KVAnswer answer;
        bool answered = false;
        session.readRedirects([&](const KVAnswer &a) {
            answer = a;
            answered = true;
        });
        WAIT_VERIFY(answered, 5000);
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error, session.loginProblem());
        QCOMPARE(session.pendingRequestCount(), 0);
        session.shutdown();
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 10000);
    }

    // A killed agent is replaced once silently; lost again before a login, the user is told.
    void agentKilled()
    {
        account(QStringLiteral("demo"));
        KVClientSession session(factory());
        QSignalSpy replaced(&session, &KVClientSession::managerReplaced);
        QSignalSpy alert(&session, &KVClientSession::alertRequested);
        session.start();
        WAIT_COMPARE(
            session.connectionManager()->connectionState(), uint(ConnectionManager::KVConnectionConnected), 15000);
        killAgent(m_session);
        WAIT_VERIFY(replaced.count() == 2, 15000);
        QVERIFY(session.reconnectReceived());
        WAIT_COMPARE(
            session.connectionManager()->connectionState(), uint(ConnectionManager::KVConnectionConnected), 20000);
        QVERIFY(!session.reconnectReceived());

        // No login possible now, so two losses in a row reach the alert.
        Settings::client().setValue(QStringLiteral("UserName"), QString());
        session.connectionManager()->logout();
        WAIT_COMPARE(session.connectionManager()->connectionState(), uint(ConnectionManager::KVConnectionNone), 10000);
        killAgent(m_session);
        WAIT_VERIFY(replaced.count() == 3, 15000);
        WAIT_VERIFY(session.connectionManager()->connectedToAgent(), 15000);
        killAgent(m_session);
        QVERIFY(alert.count() || alert.wait(15000));
        QCOMPARE(alert.first().first().toString(), KVClientSession::agentLostText());
        QCOMPARE(replaced.count(), 3);
        m_session->killAgents();
    }
};

AGENT_TEST_MAIN(test_connectionmanager, ConnectionManagerTest)
#include "tst_connectionmanager.moc"
