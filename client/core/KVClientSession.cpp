/*
 * Carries the client's requests to the phone system through the background agent and keeps up the
 * connection they need. Requests pass through sendRequest, or sendFax for faxes, into
 * whenConnected, which sends at once when connected and otherwise queues them and logs in.
 * observeState sends the queue on connection; failPending answers it when the login fails or takes
 * too long. If the agent is lost, restartAgent fails the requests in flight and replaces the
 * manager, once until a login succeeds again. start must come first, as it creates the manager
 * that does the sending.
 */
#include "KVClientSession.h"

#include "ConnectionManager.h"
#include "KVAgentRequest.h"
#include "KVLocalizedString.h"
#include "KVPhoneCall.h"
#include "Paths.h"
#include "RYVAgentBridge.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTPropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// The answer handler runs from the event loop, never inside the call that made the request.
void answerLater(QObject *context, const KVAnswerHandler &done, const KVAnswer &answer)
{
    if (done)
        QTimer::singleShot(0, context, [done, answer] { done(answer); });
}
} // namespace

KVClientSession::KVClientSession(KVHUDFactory panels, QObject *parent)
    : KVRequests(parent)
    , m_panels(std::move(panels))
{
    m_pendingTimer.setSingleShot(true);
    connect(&m_pendingTimer, &QTimer::timeout, this, [this] {
        const QString problem = loginProblem();
        failPending(problem.isEmpty() ? KVLocalizedString(QStringLiteral("LoginTimedOut"),
                        QStringLiteral("The phone system could not be reached in time."))
                                      : problem);
    });
}

KVClientSession::~KVClientSession()
{
    // The logger has to let go of the descriptor before it is closed; the number could be reused
    // for another file, which would then receive log lines.
    if (m_debugFd >= 0) {
        SOASLLogger::shared()->removeMirrorFileDescriptor(m_debugFd);
        ::close(m_debugFd);
    }
    delete m_manager;
}

QString KVClientSession::agentLostText()
{
    return KVLocalizedString(
        QStringLiteral("AgentLost"), QStringLiteral("The connection to the background agent was lost."));
}

// A free function because Q_INIT_RESOURCE must not be used inside a namespace. It makes resources
// that sit in a static library available.
static void initResources() { Q_INIT_RESOURCE(core); }

void KVClientSession::setupUserDefaults()
{
    initResources();
    QString error;
    const QVariantMap defaults = ZNTPropertyList::fromFile(QStringLiteral(":/client/defaults.plist"), &error).toMap();
    // Stops before touching the stored settings: dropping Events without defaults to replace them
    // would leave no events at all.
    if (defaults.isEmpty()) {
        SOASLLogger::shared()->error("%s no defaults: %@", Q_FUNC_INFO, error);
        return;
    }
    Settings &settings = Settings::client();
    // A stored Events list without MissedIncomingCallEvent is dropped as a whole, along with the
    // choices in it, so that the list from the defaults takes its place.
    if (settings.contains(QStringLiteral("Events"))) {
        bool hasMissed = false;
        const QVariantList stored = settings.value(QStringLiteral("Events")).toList();
        for (const QVariant &entry : stored) {
            if (entry.toMap().value(QStringLiteral("EventName")).toString() == QLatin1String("MissedIncomingCallEvent"))
                hasMissed = true;
        }
        if (!hasMissed)
            settings.remove(QStringLiteral("Events"));
    }
    settings.registerDefaults(defaults);
}

void KVClientSession::start()
{
    if (m_started)
        return;
    m_started = true;
    createManager();
}

void KVClientSession::createManager()
{
    m_manager = new ConnectionManager(m_panels, this);
    ConnectionManager *manager = m_manager;
    connect(manager, &ConnectionManager::connectionStateChanged, this, &KVClientSession::observeState);
    connect(manager, &ConnectionManager::connectedToAgentChanged, this, [this, manager] {
        // Picks up a login that was asked for, or is needed by queued requests, before the agent
        // was bound. A report from a manager that is no longer the current one is ignored.
        if (manager == m_manager && manager->connectedToAgent() && (m_loginWanted || !m_pending.isEmpty()))
            login();
    });
    // "KVRestartAgent": queued, as the manager reports from inside its own calls.
    connect(manager, &ConnectionManager::agentLost, this, &KVClientSession::restartAgent, Qt::QueuedConnection);
    connect(manager, &ConnectionManager::phoneStateChanged, this, &KVRequests::phoneStateChanged);
    connect(manager, &ConnectionManager::phoneIDsChanged, this, &KVRequests::phoneIdsChanged);
    connect(manager, &ConnectionManager::callStateHandled, this, &KVClientSession::callStateHandled);
    connect(manager, &ConnectionManager::loginProblemChanged, this, &KVClientSession::loginProblemChanged);
    // Clearing m_loginWanted keeps a later binding of the agent from repeating a login that
    // failed, unless requests are waiting again.
    connect(manager, &ConnectionManager::loginFailed, this, [this](const QString &text) {
        m_loginWanted = false;
        failPending(text);
    });
    connect(manager, &ConnectionManager::callBackRequested, this,
        [this](const QString &number) { placeCall(number, QLatin1String(""), {}); });
    // Announced before start, so listeners can connect to the new manager before it begins to
    // report.
    Q_EMIT managerReplaced(manager);
    manager->start();
    Q_EMIT phoneIdsChanged();
}

void KVClientSession::observeState(uint state)
{
    auto *log = SOASLLogger::shared();
    switch (state) {
    case ConnectionManager::KVConnectionConnecting:
        log->debug("KVConnectionConnecting");
        break;
    case ConnectionManager::KVConnectionConnected:
        log->debug("KVConnectionConnected");
        // A completed login allows one more restart of the agent. Both flags are reset before the
        // queue is sent.
        m_reconnectReceived = false;
        m_loginWanted = false;
        flushPending();
        break;
    case ConnectionManager::KVConnectionNone:
        log->debug("KVConnectionNone");
        if (m_shouldTerminate) {
            QTimer::singleShot(QuitDelayMs, this, &KVClientSession::quitRequested);
            break;
        }
        if (m_uninstall)
            QTimer::singleShot(QuitDelayMs, this, &KVClientSession::uninstallRequested);
        break;
    default:
        break;
    }
    Q_EMIT connectionStateChanged(state);
}

void KVClientSession::restartAgent()
{
    if (m_shouldTerminate)
        return;
    // Requests the lost agent held get no answer any more.
    for (KVAgentRequest *request : findChildren<KVAgentRequest *>(QString(), Qt::FindDirectChildrenOnly))
        request->finish(KVAnswer::failure(agentLostText()));
    // The first loss sets m_reconnectReceived and brings a new manager. A second loss before
    // KVConnectionConnected finds it set and gives up, so an agent that keeps failing is not
    // restarted endlessly; a loss after a login finds it cleared and restarts again.
    if (m_reconnectReceived) {
        SOASLLogger::shared()->error("%s the agent was lost again before a login", Q_FUNC_INFO);
        failPending(agentLostText());
        Q_EMIT alertRequested(agentLostText());
        return;
    }
    m_reconnectReceived = true;
    if (m_manager) {
        // A session the user had is taken up again through the new agent.
        if (m_manager->connectionState() != ConnectionManager::KVConnectionNone)
            m_loginWanted = true;
        // Cuts the lambdas too, since this is their context object: what the old manager emits
        // before its deletion no longer reaches the session.
        disconnect(m_manager, nullptr, this, nullptr);
        m_manager->deleteLater();
    }
    createManager();
    if (m_manager)
        observeState(m_manager->connectionState());
}

void KVClientSession::login()
{
    // Set before the checks: if the agent is not bound yet, the handler in createManager calls
    // login again once it is.
    m_loginWanted = true;
    if (!m_manager || !m_manager->connectedToAgent())
        return; // the login follows once the agent is bound
    if (m_manager->connectionState() != ConnectionManager::KVConnectionNone || m_manager->isLoginStarting())
        return;
    m_manager->login();
    // A login that cannot even start (no account, the keyring refused) has told why.
    if (m_manager && m_manager->connectionState() == ConnectionManager::KVConnectionNone
        && !m_manager->isLoginStarting() && !m_manager->isReconnectTimerRunning()) {
        // Reached when login() returned with no connection, no start under way and no retry timer
        // running. Without a problem text the queued requests stay, and m_pendingTimer answers
        // them.
        m_loginWanted = false;
        if (!m_manager->loginProblem().isEmpty())
            failPending(m_manager->loginProblem());
    }
}

void KVClientSession::logout()
{
    m_loginWanted = false;
    if (m_manager)
        m_manager->logout();
}

void KVClientSession::toggleConnection()
{
    if (connectionState() == ConnectionManager::KVConnectionNone)
        login();
    else
        logout();
}

int KVClientSession::requestWaitMs() const
{
    bool ok = false;
    const int seconds = Settings::client().value(QStringLiteral("RequestWaitSeconds")).toInt(&ok);
    // A value that is absent, not a number, zero or negative falls back to the default; 20 gives
    // 20000 ms.
    return (ok && seconds > 0 ? seconds : DefaultRequestWaitSeconds) * 1000;
}

void KVClientSession::whenConnected(std::function<void()> send, KVAnswerHandler done)
{
    // When connected, done is not needed here, since send carries its own copy. For a queued
    // request one of the two is used: send on connection, done on failure, so the handler is not
    // answered twice.
    if (m_manager && m_manager->connectionState() == ConnectionManager::KVConnectionConnected) {
        send();
        return;
    }
    m_pending.append({ std::move(send), std::move(done) });
    // The timer runs from the first waiting request and is not restarted: with a wait of 60 s, one
    // queued 10 s later has 50 s left. Queue and timer come before login(), which may fail at once
    // and must find both to clear them.
    if (!m_pendingTimer.isActive())
        m_pendingTimer.start(requestWaitMs());
    login();
}

void KVClientSession::flushPending()
{
    m_pendingTimer.stop();
    // The queue is emptied first. A send can finish its request at once, and the handler may ask
    // for something new; that goes into the fresh list and not into the one being walked.
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending)
        p.send();
}

void KVClientSession::failPending(const QString &text)
{
    m_pendingTimer.stop();
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending)
        answerLater(this, p.done, KVAnswer::failure(text));
}

// The operation name may stay queued as a bare pointer, so it has to be a literal or otherwise
// outlast the wait. The arguments are copied, and the request is added last as the delegate.
void KVClientSession::sendRequest(const char *operation, const QVariantList &args, KVAnswerHandler done)
{
    whenConnected(
        [this, operation, args, done] {
            // Created at sending time, so its time-out covers the agent's answer and not the wait
            // for a login. It is a child of the session, which is how restartAgent finds it.
            auto *request = new KVAgentRequest(operation, done, this);
            if (!m_manager) {
                request->finish(KVAnswer::failure(KVAgentRequest::notSentText()));
                return;
            }
            // The report on sending may come after an answer has already let the request delete
            // itself; the guard is null then.
            const QPointer<KVAgentRequest> guard(request);
            m_manager->send(
                operation, QVariantList(args) << QVariant::fromValue<QObject *>(request), [guard](bool sent) {
                    if (!sent && guard)
                        guard->finish(KVAnswer::failure(KVAgentRequest::notSentText()));
                });
        },
        done);
}

uint KVClientSession::connectionState() const
{
    return m_manager ? m_manager->connectionState() : uint(ConnectionManager::KVConnectionNone);
}

QVariantList KVClientSession::phoneIds() const { return m_manager ? m_manager->phoneIDs() : QVariantList(); }

void KVClientSession::placeCall(const QString &number, const QString &phoneId, KVAnswerHandler done)
{
    const QString callId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    sendRequest("placeCallWithPhone", { number, phoneId.isNull() ? QLatin1String("") : phoneId, callId },
        [number, done](const KVAnswer &answer) {
            if (!answer.ok())
                SOASLLogger::shared()->error("placeCall %@: %@", number, answer.error);
            if (done)
                done(answer);
        });
}

void KVClientSession::hangupCall(const QString &callId, KVAnswerHandler done)
{
    sendRequest("hangupCall", { callId }, std::move(done));
}

void KVClientSession::requestCallState(const QString &callId, KVAnswerHandler done)
{
    const QPointer<KVClientSession> self(this);
    // Inline faults have already become failed answers. A successful map is handed to the manager
    // before done runs; a success that is not a map goes to done alone.
    sendRequest("getCallState", { callId }, [self, done](const KVAnswer &answer) {
        // The answer is a call state like any other: the records, panels and lists follow it.
        if (self && answer.ok() && answer.value.userType() == QMetaType::QVariantMap) {
            if (self->m_manager)
                self->m_manager->receivedCallState(answer.value);
        }
        if (done)
            done(answer);
    });
}

void KVClientSession::requestPhoneIds(KVAnswerHandler done)
{
    const QPointer<KVClientSession> self(this);
    sendRequest("getPhoneIdsWithDelegate", {}, [self, done](const KVAnswer &answer) {
        if (self && answer.ok() && self->m_manager)
            self->m_manager->setPhoneIDs(answer.value.toList());
        if (done)
            done(answer);
    });
}

void KVClientSession::requestCallIds(KVAnswerHandler done)
{
    sendRequest("getCallIdsWithDelegate", {}, std::move(done));
}

void KVClientSession::fetchList(KVServerList list, const KVListQuery &q, KVAnswerHandler done)
{
    // Dates travel in whole seconds; the limit as a 32-bit integer (the wire's <i4>).
    const QVariant offset(int(q.countOffset));
    const QVariant limit(int(q.countLimit));
    switch (list) {
    case KVServerList::Calls:
        sendRequest("getCallListStartBefore",
            { q.before, q.after, q.firstRestriction, q.secondRestriction, q.orderProperty, q.orderDirection, offset,
                limit },
            std::move(done));
        break;
    case KVServerList::Voicemail:
        sendRequest("getVoicemailListStartBefore",
            { q.before, q.after, q.firstRestriction, q.secondRestriction, q.orderProperty, q.orderDirection, offset,
                limit },
            std::move(done));
        break;
    // The fax operation takes seven arguments where the other two take eight: firstRestriction is
    // not passed, so a value set there has no effect on fax lists.
    case KVServerList::Fax:
        sendRequest("getFaxListReceivedBefore",
            { q.before, q.after, q.secondRestriction, q.orderProperty, q.orderDirection, offset, limit },
            std::move(done));
        break;
    }
}

void KVClientSession::deleteListEntry(KVServerList list, const QString &entryId, KVAnswerHandler done)
{
    // Indexed by the value of KVServerList, so the order must follow the enum; reordering either
    // alone would delete from the wrong list.
    static const char *const operations[] = { "deleteCallListEntry", "deleteVoicemailListEntry", "deleteFaxListEntry" };
    sendRequest(operations[int(list)], { entryId }, std::move(done));
}

void KVClientSession::moveListEntry(
    KVServerList list, const QString &entryId, const QString &destinationFolder, KVAnswerHandler done)
{
    // No move is sent for the call list. The failure goes through answerLater, so the handler is
    // not called inside this method.
    if (list == KVServerList::Calls) {
        answerLater(this, done, KVAnswer::failure(KVAgentRequest::notSentText()));
        return;
    }
    sendRequest(list == KVServerList::Voicemail ? "moveVoicemailListEntry" : "moveFaxListEntry",
        { entryId, destinationFolder }, std::move(done));
}

void KVClientSession::fetchFileUrl(KVServerList list, const QString &entryId, KVAnswerHandler done)
{
    if (list == KVServerList::Calls) {
        answerLater(this, done, KVAnswer::failure(KVAgentRequest::notSentText()));
        return;
    }
    sendRequest(
        list == KVServerList::Voicemail ? "getVoicemailFileUrl" : "getFaxFileUrl", { entryId }, std::move(done));
}

void KVClientSession::readRedirects(KVAnswerHandler done)
{
    const QString none = QLatin1String("");
    sendRequest("getRedirectSettingsWithPlist", { none, none, none }, std::move(done));
}

void KVClientSession::writeRedirects(const QByteArray &plist, KVAnswerHandler done)
{
    sendRequest("setRedirectSettingsWithPlist", { plist }, std::move(done));
}

void KVClientSession::sendFax(const QString &number, const QString &pdfPath, KVAnswerHandler done)
{
    // Uses sendFaxTo in place of send, with the same pattern of delegate and guard. The path is
    // handed over once connected, so the file must stay in place while the request waits.
    whenConnected(
        [this, number, pdfPath, done] {
            // The manager tracks the fax and tells the request the id the phone system accepted.
            auto *request = new KVAgentRequest("sendFax", done, this);
            const QPointer<KVAgentRequest> guard(request);
            if (!m_manager) {
                request->finish(KVAnswer::failure(KVAgentRequest::notSentText()));
                return;
            }
            m_manager->sendFaxTo(number, pdfPath, request, [guard](bool sent) {
                if (!sent && guard)
                    guard->finish(KVAnswer::failure(KVAgentRequest::notSentText()));
            });
        },
        done);
}

void KVClientSession::requestFaxState(const QString &faxId, KVAnswerHandler done)
{
    sendRequest("getFaxState", { faxId }, std::move(done));
}

void KVClientSession::showErrorMessage(const QString &text)
{
    if (m_manager)
        m_manager->showErrorMessage(text);
}

void KVClientSession::terminate()
{
    SOASLLogger::shared()->debug("%s", Q_FUNC_INFO);
    // Set before logout, because observeState reads it when the state falls to KVConnectionNone
    // and then asks to quit. It also keeps restartAgent from bringing up a new manager.
    m_shouldTerminate = true;
    if (!m_manager || m_manager->connectionState() != ConnectionManager::KVConnectionConnected) {
        Q_EMIT quitRequested();
        return;
    }
    m_manager->logout();
}

void KVClientSession::deinstall()
{
    m_uninstall = true;
    if (!m_manager || m_manager->connectionState() != ConnectionManager::KVConnectionConnected) {
        QTimer::singleShot(QuitDelayMs, this, &KVClientSession::uninstallRequested);
        return;
    }
    m_manager->logout();
}

void KVClientSession::shutdown()
{
    if (m_manager)
        m_manager->disconnectFromAgent();
}

QString KVClientSession::debugLogPath()
{
    return Paths::logsFolder() + QLatin1Char('/') + QLatin1String(DebugLogFileName);
}

void KVClientSession::setupDebug(bool enabled)
{
    Settings::client().setValue(QStringLiteral("DebugEnabled"), enabled);
    SOASLLogger *log = SOASLLogger::shared();
    if (!enabled) {
        log->setFilterLevel(SOASLLogger::Notice);
        if (m_debugFd >= 0) {
            log->removeMirrorFileDescriptor(m_debugFd);
            ::close(m_debugFd);
            // Marks the file as closed, so switching on again opens it anew and the destructor
            // does not close the same number a second time.
            m_debugFd = -1;
        }
        log->notice("Debug to log is off");
    } else if (m_debugFd < 0) {
        QDir().mkpath(Paths::logsFolder());
        const QByteArray path = QFile::encodeName(debugLogPath());
        // O_NOFOLLOW refuses a symbolic link in place of the log file, and O_CLOEXEC keeps the
        // descriptor out of programs started from here. The mode applies when the file is created;
        // fchmod below also sets it on a file that already exists.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            log->error("%s cannot open %@: %s", Q_FUNC_INFO, debugLogPath(), strerror(errno));
        } else {
            ::fchmod(fd, 0600);
            const QLocale locale;
            const QDateTime now = QDateTime::currentDateTime();
            const QByteArray header = QStringLiteral("--- Log started at %1 %2 ---\n")
                                          .arg(locale.toString(now.date(), QLocale::ShortFormat),
                                              locale.toString(now.time(), QLocale::ShortFormat))
                                          .toUtf8();
            [[maybe_unused]] const auto written = ::write(fd, header.constData(), size_t(header.size()));
            m_debugFd = fd;
            log->setFilterLevel(SOASLLogger::Debug);
            log->addMirrorFileDescriptor(fd);
            log->notice("Debug to log is on");
        }
    }
    // The agent keeps its own debug log; it hears the switch once it is bound.
    auto pass = [enabled] { RYVAgentBridge::setDebugLogging(enabled); };
    if (m_manager && m_manager->connectedToAgent()) {
        pass();
    } else if (m_manager) {
        // The helper is the connection's context, so deleting it ends the connection after one
        // pass. The binding is checked because the signal tells of a change, not of its direction.
        // If the switch is flipped twice before the agent is bound, both helpers run in the order
        // they were connected and the last value stands.
        auto *once = new QObject(this);
        connect(m_manager, &ConnectionManager::connectedToAgentChanged, once, [this, once, pass] {
            if (m_manager && m_manager->connectedToAgent()) {
                pass();
                once->deleteLater();
            }
        });
    }
}
