/*
 * Works off server operations one at a time, in order: deleting entries, asking for the address of
 * an entry's file, downloading it and announcing it. Public calls append operations and a timer
 * starts run(), which hands the head to runHead(). A file operation moves in place from LoadUrl
 * over Download to Complete, so later ones cannot overtake it. m_headInFlight blocks a second
 * start while an answer or download is awaited, and m_requestSequence exposes late answers.
 * Failures meet in headFailed(), which retries with growing delays and finally drops the
 * operation.
 */
#include "KVServerOperationQueue.h"

#include "KVListController.h"
#include "KVListEntry.h"
#include "KVListStore.h"
#include "SOASLLogger.h"
#include "Settings.h"

#include <QAuthenticator>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>

namespace {

// Longest part of a generated file name: names stay well below the file system's limit.
constexpr int MaximumNamePart = 64;

// One part of a generated file name: no folder separators, no control characters.
QString safePart(const QString &part)
{
    QString out;
    out.reserve(part.size());
    for (const QChar c : part) {
        // Each unwanted character becomes one underscore, so "a/b" gives "a_b". The format
        // category covers invisible characters such as direction marks, which could make a name
        // read differently from what it is.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format)
            out.append(QLatin1Char('_'));
        else
            out.append(c);
    }
    return out.left(MaximumNamePart);
}

// Checks a stored name before it is joined to the list folder: "." would name the folder itself,
// ".." its parent, and a slash would lead to some other folder.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

KVServerOperationQueue::KVServerOperationQueue(KVListController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_kind(controller->kind())
    , m_network(new QNetworkAccessManager(this))
{
    // Redirects are followed unless they lead from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // The client has no credentials for downloads: a server that asks for them fails the download.
    connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
        [](QNetworkReply *, QAuthenticator *) { SOASLLogger::shared()->error("Authentication Challenge cancled"); });
    // Operations start from this timer and not inside the call that queued them, so a caller gets
    // control back before any signal about their outcome.
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &KVServerOperationQueue::run);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(AnswerTimeoutMs);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { headFailed(QStringLiteral("no answer")); });
    m_downloadTimer.setSingleShot(true);
    m_downloadTimer.setInterval(DownloadTimeoutMs);
    connect(&m_downloadTimer, &QTimer::timeout, this, [this] {
        m_downloadError = QStringLiteral("the download took too long");
        if (m_reply)
            m_reply->abort();
    });
    // The controller may have no session object; runHead() then removes operations that need one.
    if (KVRequests *requests = controller->requests()) {
        connect(requests, &KVRequests::connectionStateChanged, this, [this](uint state) {
            // A request the session held for the login has gone out now: its answer is due.
            if (state == KVRequests::ConnectionConnected && m_headInFlight && !m_reply)
                m_answerTimer.start();
            // A delete held while logged out goes now.
            if (state == KVRequests::ConnectionConnected && !m_headInFlight && !m_operations.isEmpty())
                schedule();
            Q_EMIT statusChanged();
        });
    }
}

KVServerOperationQueue::~KVServerOperationQueue()
{
    // abort() emits finished() at once, so the reply is disconnected first; otherwise
    // finishDownload() would run on an object that is being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

// Only ever brings the next run forward. With 4000 ms left, schedule(1000) restarts the timer at
// 1000, while schedule(8000) changes nothing. New work can therefore also cut short the wait
// before a retry.
void KVServerOperationQueue::schedule(int delayMs)
{
    if (!m_runTimer.isActive() || m_runTimer.remainingTime() > delayMs)
        m_runTimer.start(delayMs);
}

void KVServerOperationQueue::append(const QList<KVServerOperation> &ops)
{
    m_operations += ops;
    schedule();
    Q_EMIT statusChanged();
}

// Only fetching a file address and deleting need the session; Download and Complete go on without
// a login and do not count as waiting. A missing session object counts as not connected.
bool KVServerOperationQueue::isWaitingForConnection() const
{
    const KVRequests *requests = m_controller->requests();
    if (requests && requests->connectionState() == KVRequests::ConnectionConnected)
        return false;
    return std::any_of(m_operations.cbegin(), m_operations.cend(), [](const KVServerOperation &op) {
        return op.code == KVServerOperation::LoadUrl || op.code == KVServerOperation::DeleteOnServer;
    });
}

void KVServerOperationQueue::cancel()
{
    if (m_operations.isEmpty())
        return;
    SOASLLogger::shared()->debug("%s %d operations", Q_FUNC_INFO, m_operations.size());
    // Makes the answer to a request already sent fail its sequence test in runHead(). The request
    // itself is not called back, so the server may still carry out a delete.
    ++m_requestSequence;
    m_runTimer.stop();
    m_answerTimer.stop();
    m_downloadTimer.stop();
    if (m_reply) {
        // Disconnected before abort(), whose finished() signal would otherwise lead to
        // finishDownload() and count the cancel as a failed attempt.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_file.reset(); // the temporary file goes with it
    m_headInFlight = false;
    m_operations.clear();
    Q_EMIT queueEmptied();
    Q_EMIT statusChanged();
}

// Joins the parts with underscores, ending in the entry's id, which keeps two messages from one
// caller in the same minute apart. An entry without a valid time leaves an empty part: caller 123
// with id 17 gives "VoiceMail_123__17.wav". The separators in the time are dots because a colon is
// not allowed in file names everywhere.
QString KVServerOperationQueue::generatedFileName(const KVListEntry &entry)
{
    const QString time
        = entry.time.isValid() ? entry.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH.mm")) : QString();
    QStringList parts;
    if (entry.kind == KVListKind::Fax) {
        parts << QStringLiteral("Fax")
              << (entry.folder == QLatin1String("SENT") ? QStringLiteral("S") : QStringLiteral("R"))
              << safePart(entry.calledNumber);
    } else {
        parts << QStringLiteral("VoiceMail") << safePart(entry.callerNumber);
    }
    parts << safePart(time) << safePart(entry.id);
    return parts.join(QLatin1Char('_'))
        + (entry.kind == KVListKind::Fax ? QStringLiteral(".pdf") : QStringLiteral(".wav"));
}

// Points the address the server answered at the host this client is configured for, as the server
// may name itself differently. An address without an http or https scheme gives an empty QUrl.
// Without a configured name the answer is used as it stands.
QUrl KVServerOperationQueue::rewriteFileUrl(const QString &answered, const QString &serverName)
{
    const int schemeEnd = answered.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return QUrl();
    const QString scheme = answered.left(schemeEnd).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QUrl();
    if (serverName.isEmpty())
        return QUrl(answered, QUrl::StrictMode);
    // Everything between the scheme and "/download" is replaced, port included: with server name
    // "outer", "inner:8080/download/7" becomes "outer/download/7". Without that path only the host
    // is exchanged, so "inner:8080/f/7" becomes "outer:8080/f/7".
    const int download = answered.indexOf(QLatin1String("/download"), schemeEnd + 3);
    QUrl url;
    if (download >= 0) {
        url = QUrl(scheme + QStringLiteral("://") + serverName + answered.mid(download), QUrl::StrictMode);
    } else {
        url = QUrl(answered, QUrl::StrictMode);
        if (url.isValid())
            url.setHost(serverName);
    }
    // A server name that cannot serve as a host ends up here as an invalid or hostless URL. Both
    // come out as an empty QUrl, which handleFileUrlAnswer() treats as a failed attempt.
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

KVServerOperation KVServerOperationQueue::fileOperation(
    const KVListEntry &entry, const QString &destination, uint reason) const
{
    KVServerOperation op;
    op.id = entry.id;
    op.destination = destination;
    op.reason = reason;
    op.marksEntryRead = true;
    op.code = KVServerOperation::LoadUrl;
    // An entry that already carries a usable web address skips the question to the server and
    // starts as a download. That address is taken as stored, without rewriteFileUrl().
    if (!entry.url.isEmpty()) {
        const QUrl url(entry.url, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
            op.url = url;
            op.code = KVServerOperation::Download;
        }
    }
    return op;
}

void KVServerOperationQueue::deleteEntries(const QStringList &ids)
{
    QList<KVServerOperation> ops;
    for (const QString &id : ids) {
        KVServerOperation op;
        op.code = KVServerOperation::DeleteOnServer;
        op.id = id;
        ops << op;
    }
    // Gone here at once, before the server has answered.
    for (const QString &id : ids)
        m_controller->deleteItem(id);
    append(ops);
}

void KVServerOperationQueue::showEntries(const QStringList &ids)
{
    if (m_kind == KVListKind::Call)
        return; // calls have no files
    KVListStore *store = m_controller->store();
    const QDir folder(m_controller->listFolder());
    QList<KVServerOperation> ops;
    for (const QString &id : ids) {
        const std::optional<KVListEntry> entry = store->entryWithId(m_kind, id);
        if (!entry)
            continue;
        // The file is already here, so the operation enters the queue as Complete. It still waits
        // its turn, which keeps files appearing in the order they were asked for.
        if (isPlainFileName(entry->fileName) && folder.exists(entry->fileName)) {
            KVServerOperation op;
            op.id = id;
            op.destination = folder.filePath(entry->fileName);
            op.reason = KVServerOperation::Show;
            op.marksEntryRead = true;
            op.code = KVServerOperation::Complete;
            ops << op;
            continue;
        }
        const QString name = generatedFileName(*entry);
        // The name is stored before the download has run, so a stored name does not prove that the
        // file exists. That is why localFile() and the test above also look into the folder.
        store->setFileName(m_kind, id, name);
        ops << fileOperation(*entry, folder.filePath(name), KVServerOperation::Show);
    }
    append(ops);
}

// Writes to the chosen path and leaves the entry's stored file name alone, so a saved copy does
// not count as the local file. A relative path is resolved now, against the current directory.
void KVServerOperationQueue::saveEntry(const QString &id, const QString &chosenPath)
{
    const std::optional<KVListEntry> entry = m_controller->store()->entryWithId(m_kind, id);
    if (!entry || m_kind == KVListKind::Call || chosenPath.isEmpty())
        return;
    append({ fileOperation(*entry, QFileInfo(chosenPath).absoluteFilePath(), KVServerOperation::Save) });
}

QString KVServerOperationQueue::localFile(const QString &id) const
{
    const std::optional<KVListEntry> entry = m_controller->store()->entryWithId(m_kind, id);
    if (!entry || !isPlainFileName(entry->fileName))
        return QString();
    const QDir folder(m_controller->listFolder());
    return folder.exists(entry->fileName) ? folder.filePath(entry->fileName) : QString();
}

// Queues downloads for entries without a local file and returns the ids it queued. Unknown ids,
// files already present and entries already under way are left out.
QStringList KVServerOperationQueue::fetchEntries(const QStringList &ids)
{
    if (m_kind == KVListKind::Call)
        return {};
    KVListStore *store = m_controller->store();
    const QDir folder(m_controller->listFolder());
    QList<KVServerOperation> ops;
    QStringList queued;
    for (const QString &id : ids) {
        const std::optional<KVListEntry> entry = store->entryWithId(m_kind, id);
        if (!entry || !localFile(id).isEmpty())
            continue;
        // A queued Save does not count, since it writes to a path the user chose and not into the
        // list folder. A queued Show does, because it brings the file there.
        const bool underWay
            = std::any_of(m_operations.cbegin(), m_operations.cend(), [&id](const KVServerOperation &op) {
                  return op.id == id && op.code != KVServerOperation::DeleteOnServer
                      && op.reason != KVServerOperation::Save;
              });
        if (underWay)
            continue;
        const QString name = generatedFileName(*entry);
        store->setFileName(m_kind, id, name);
        KVServerOperation op = fileOperation(*entry, folder.filePath(name), KVServerOperation::NoReason);
        op.marksEntryRead = false; // only showing and the save dialog mark an entry read
        ops << op;
        queued << id;
    }
    if (!ops.isEmpty())
        append(ops);
    return queued;
}

void KVServerOperationQueue::run()
{
    if (m_running)
        return;
    m_running = true;
    // Signals sent while the head is worked on may lead a receiver to delete this queue; the
    // guarded pointer keeps the line after runHead() from touching a deleted object. m_running
    // stops a nested call from starting the head twice.
    const QPointer<KVServerOperationQueue> self(this);
    if (!m_operations.isEmpty() && !m_headInFlight)
        runHead();
    if (!self)
        return;
    m_running = false;
}

void KVServerOperationQueue::runHead()
{
    const QPointer<KVServerOperationQueue> self(this);
    KVServerOperation &head = m_operations.first();
    const KVListTraits &traits = KVListTraits::of(m_kind);
    switch (head.code) {
    case KVServerOperation::LoadUrl:
    case KVServerOperation::DeleteOnServer: {
        const bool deleting = head.code == KVServerOperation::DeleteOnServer;
        KVRequests *requests = m_controller->requests();
        // Removed at once, without retries and without operationDropped().
        if (!requests || (!deleting && !traits.fileUrlOperation)) {
            removeHead();
            return;
        }
        // A delete waits here while logged out, not in the session, so that Cancel can still take
        // it back; it goes once logged in.
        if (deleting && requests->connectionState() != KVRequests::ConnectionConnected) {
            Q_EMIT statusChanged();
            return;
        }
        // Set before the request goes out, because both answer handlers ignore an answer while it
        // is false.
        m_headInFlight = true;
        // The session answers from the event loop: once logged in, or with why it could not.
        const quint64 sequence = ++m_requestSequence;
        auto answered = [self, sequence, deleting](const KVAnswer &answer) {
            if (!self || sequence != self->m_requestSequence)
                return; // given up or cancelled meanwhile
            if (deleting)
                self->handleDeleteAnswer(answer);
            else
                self->handleFileUrlAnswer(answer);
        };
        if (deleting)
            requests->deleteListEntry(m_controller->serverList(), head.id, answered);
        else
            requests->fetchFileUrl(m_controller->serverList(), head.id, answered);
        // While the session waits for its login, its own bound ends the wait.
        if (self && m_headInFlight && requests->connectionState() == KVRequests::ConnectionConnected)
            m_answerTimer.start();
        return;
    }
    case KVServerOperation::Download:
        startDownload(head);
        return;
    case KVServerOperation::Complete: {
        // A copy, because removeHead() destroys the element that head refers to. The operation
        // leaves the queue before fileReady() is sent, so a receiver sees the queue without it.
        const KVServerOperation done = head;
        removeHead();
        if (done.marksEntryRead)
            m_controller->store()->setUnread(m_kind, done.id, false);
        Q_EMIT fileReady(done.id, done.destination, done.reason);
        return;
    }
    default:
        removeHead();
        return;
    }
}

// Ends the head whether it succeeded or not. The raised sequence number disowns any answer still
// on its way, and the next operation starts from the timer, not from here.
void KVServerOperationQueue::removeHead()
{
    m_answerTimer.stop();
    m_headInFlight = false;
    ++m_requestSequence;
    if (!m_operations.isEmpty())
        m_operations.removeFirst();
    if (m_operations.isEmpty())
        Q_EMIT queueEmptied();
    else
        schedule();
    Q_EMIT statusChanged();
}

// Counts a failed attempt and keeps the operation at the head, so those behind it wait too. The
// count belongs to the operation and is not reset between steps: failures in asking for the
// address and in downloading add up.
void KVServerOperationQueue::headFailed(const QString &why)
{
    m_answerTimer.stop();
    m_headInFlight = false;
    ++m_requestSequence;
    if (m_operations.isEmpty())
        return;
    KVServerOperation &head = m_operations.first();
    ++head.failures;
    SOASLLogger::shared()->error("%s %@ attempt %d: %@", Q_FUNC_INFO, head.id, head.failures, why);
    if (head.failures >= MaximumAttempts) {
        // The id and the message are built before removeHead(), which destroys head.
        const QString id = head.id;
        const QString message = head.code == KVServerOperation::DeleteOnServer
            ? QStringLiteral("The entry %1 could not be deleted on the server: %2").arg(id, why)
            : QStringLiteral("The file of entry %1 could not be fetched: %2").arg(id, why);
        removeHead();
        Q_EMIT operationDropped(id, message);
        return;
    }
    // The delay doubles each time: with a base of 1000 ms the waits are 1000, 2000, 4000 and so
    // on. A retry resumes at the step that failed, so a failed download uses the same address
    // again.
    schedule(m_retryDelayMs << (head.failures - 1));
}

// Here op is the head of the queue itself. headFailed() may remove it, so nothing reads op after
// that call.
void KVServerOperationQueue::startDownload(const KVServerOperation &op)
{
    const QFileInfo destination(op.destination);
    if (!QDir().mkpath(destination.absolutePath())) {
        headFailed(QStringLiteral("cannot create %1").arg(destination.absolutePath()));
        return;
    }
    // QSaveFile writes to a temporary file and replaces the destination only on commit(), so a
    // failed download leaves an existing file as it was.
    m_file = std::make_unique<QSaveFile>(op.destination);
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString why = m_file->errorString();
        m_file.reset();
        headFailed(why);
        return;
    }
    m_headInFlight = true;
    m_downloadError.clear();
    m_received = 0;
    QNetworkRequest request(op.url);
    m_reply = m_network->get(request);
    m_downloadTimer.start();
    // Stops an oversized file before its content arrives. Without a Content-Length header the
    // length reads as 0 and passes, so readyRead counts the bytes as well.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > m_maximumBytes) {
            m_downloadError = QStringLiteral("the file is larger than %1 bytes").arg(m_maximumBytes);
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        const QByteArray data = m_reply->readAll();
        m_received += data.size();
        if (m_received > m_maximumBytes) {
            // The reason is set before abort(), which runs finishDownload() at once; that function
            // prefers m_downloadError to the reply's general text about a cancelled operation.
            // Afterwards m_reply and m_file are cleared, hence the return before the write.
            m_downloadError = QStringLiteral("the file is larger than %1 bytes").arg(m_maximumBytes);
            m_reply->abort();
            return;
        }
        m_file->write(data);
    });
    connect(m_reply, &QNetworkReply::finished, this, &KVServerOperationQueue::finishDownload);
}

void KVServerOperationQueue::finishDownload()
{
    m_downloadTimer.stop();
    QNetworkReply *reply = m_reply;
    reply->deleteLater();
    // Cleared before the outcome is handled, since the connection handler in the constructor and
    // cancel() take a set m_reply for a running download.
    m_reply = nullptr;
    if (m_downloadError.isEmpty() && reply->error() == QNetworkReply::NoError) {
        // Data can still be buffered when finished() arrives, and it counts towards the size limit
        // like the rest.
        const QByteArray rest = reply->readAll();
        m_received += rest.size();
        if (m_received > m_maximumBytes)
            m_downloadError = QStringLiteral("the file is larger than %1 bytes").arg(m_maximumBytes);
        else
            m_file->write(rest);
    }
    QString why = m_downloadError;
    if (why.isEmpty() && reply->error() != QNetworkReply::NoError)
        why = reply->errorString();
    // Reached only if nothing failed before. A write that went wrong earlier also surfaces here,
    // because QSaveFile remembers it and makes commit() fail.
    if (why.isEmpty() && !m_file->commit())
        why = m_file->errorString();
    m_file.reset(); // without a commit the temporary file goes with it
    if (!why.isEmpty()) {
        SOASLLogger::shared()->error("error loading %@ %@", why, reply->url().toString());
        headFailed(why);
        return;
    }
    m_headInFlight = false;
    // The same operation goes round once more as Complete, so marking the entry read and sending
    // fileReady() happen in one place, also for files that were already local.
    m_operations.first().code = KVServerOperation::Complete;
    schedule();
}

void KVServerOperationQueue::handleDeleteAnswer(const KVAnswer &answer)
{
    if (m_operations.isEmpty() || m_operations.first().code != KVServerOperation::DeleteOnServer || !m_headInFlight)
        return; // not the answer the head waits for
    if (!answer.fault.isEmpty()) {
        // The server refused: asking again would not change its mind.
        SOASLLogger::shared()->error("%s fault: %@", Q_FUNC_INFO, QVariant(answer.fault));
        Q_EMIT transmissionError();
        removeHead();
        return;
    }
    if (!answer.ok()) {
        headFailed(answer.error); // not sent or not answered: again after the back-off
        return;
    }
    SOASLLogger::shared()->debug("%s Result: %@", Q_FUNC_INFO, answer.value);
    // The server confirmed: remove the entry again in case a refresh brought it back meanwhile.
    if (answer.value.toInt() == 1)
        m_controller->deleteItem(m_operations.first().id);
    removeHead();
}

void KVServerOperationQueue::handleFileUrlAnswer(const KVAnswer &answer)
{
    if (m_operations.isEmpty() || m_operations.first().code != KVServerOperation::LoadUrl || !m_headInFlight)
        return;
    if (!answer.fault.isEmpty()) {
        SOASLLogger::shared()->error("%s fault: %@", Q_FUNC_INFO, QVariant(answer.fault));
        Q_EMIT transmissionError();
        // Unlike a refused delete, a refused file address counts as a failed attempt and is asked
        // for again, and transmissionError() goes out at each refusal.
        headFailed(QStringLiteral("the server refused the file"));
        return;
    }
    if (!answer.ok()) {
        headFailed(answer.error);
        return;
    }
    const QString answered = answer.value.toString();
    const QUrl download = rewriteFileUrl(answered, Settings::client().value(QStringLiteral("ServerName")).toString());
    if (!download.isValid()) {
        headFailed(QStringLiteral("unusable file address \"%1\"").arg(answered.left(200)));
        return;
    }
    // The address request is settled, so its timer must not fire during the download, and a second
    // answer to it no longer matches the sequence number.
    m_answerTimer.stop();
    m_headInFlight = false;
    ++m_requestSequence;
    KVServerOperation &head = m_operations.first();
    head.url = download;
    head.code = KVServerOperation::Download;
    schedule();
    Q_EMIT statusChanged();
}
