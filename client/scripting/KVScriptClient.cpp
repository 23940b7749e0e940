/*
 * Carries out what a script asks of its `client` object, on the script's own thread. Phone-system
 * commands go through onMainThread(), which queues the work to the KVScriptCommands object and
 * blocks until its completion fires or the engine is interrupted. Opening addresses, appending to
 * files and running programs happen directly on the calling thread. Apart from log() and
 * documentsFolder(), the script operations report through resultMap(), so failures come back as
 * data, not as exceptions. The opener program is shared by all instances and guarded by a mutex.
 */
#include "KVScriptClient.h"

#include "SOASLLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {
// Guards openerProgram, which may be set on one thread while a script's thread reads it; the
// getter returns a copy made under the lock.
QMutex openerMutex;
QString openerProgram = QStringLiteral("xdg-open");

QVariantMap resultMap(const KVCommandResult &r)
{
    if (r.ok)
        return { { QStringLiteral("ok"), true }, { QStringLiteral("value"), r.value } };
    return { { QStringLiteral("ok"), false }, { QStringLiteral("number"), r.errorNumber },
        { QStringLiteral("message"), r.errorText } };
}

const QStringList OpenableSchemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto") };
} // namespace

KVScriptClient::KVScriptClient(KVScriptCommands *commands, const QString &scriptPath, QJSEngine *engine)
    : QObject(engine) // owned by the engine, never by its garbage collector
    , m_commands(commands)
    , m_scriptPath(scriptPath)
    , m_engine(engine)
{
}

void KVScriptClient::setUrlOpener(const QString &program)
{
    QMutexLocker lock(&openerMutex);
    openerProgram = program;
}

QString KVScriptClient::urlOpener()
{
    QMutexLocker lock(&openerMutex);
    return openerProgram;
}

bool KVScriptClient::interrupted() const { return m_engine->isInterrupted(); }

// Must not be called on the thread of the command object: the queued call could not start while
// this one blocks, and only an interrupt would end the wait.
QVariantMap KVScriptClient::onMainThread(
    const std::function<void(KVScriptCommands *, const KVScriptCommands::Completion &)> &command)
{
    // Shared between both threads because the wait can end before the command does. A late
    // completion then writes into this block, which its own reference keeps alive, and not into a
    // stack frame that is gone.
    struct Pending {
        QSemaphore done;
        KVCommandResult result;
    };
    auto pending = std::make_shared<Pending>();
    KVScriptCommands *commands = m_commands.data();
    if (!commands)
        return resultMap(KVCommandResult::failure(KVCommandNotSent, QStringLiteral("The client is shutting down.")));
    // The command object lives on the main thread and outlives the run thread; if it goes
    // first, the queued call is dropped and the interrupt below ends the wait.
    QMetaObject::invokeMethod(
        commands,
        [commands, pending, command] {
            // The result is stored before the release; the other order would let the waiting
            // thread read it half written.
            command(commands, [pending](const KVCommandResult &r) {
                pending->result = r;
                pending->done.release();
            });
        },
        Qt::QueuedConnection);
    // There is no time limit here: the loop ends with an answer or with the interrupt, noticed
    // within about 20 ms. An answer already there wins over an interrupt. An interrupt ends only
    // the wait; a command already queued can still be carried out, so an interrupted placeCall may
    // yet place its call.
    while (!pending->done.tryAcquire(1, InterruptPollMs)) {
        if (interrupted())
            return resultMap(KVCommandResult::failure(
                KVCommandNoAnswer, QStringLiteral("The script was interrupted while it waited for an answer.")));
    }
    return resultMap(pending->result);
}

QVariantMap KVScriptClient::placeCall(const QVariant &number)
{
    // Parameters are captured by value, here and in the commands below, since the lambda may run
    // after an interrupted call has returned.
    return onMainThread([number](KVScriptCommands *c, const auto &done) { c->placeCall(number, done); });
}

QVariantMap KVScriptClient::hangupCall(const QVariant &callId)
{
    return onMainThread([callId](KVScriptCommands *c, const auto &done) { c->hangupCall(callId, done); });
}

QVariantMap KVScriptClient::getCallState(const QVariant &callId)
{
    return onMainThread([callId](KVScriptCommands *c, const auto &done) { c->getCallState(callId, done); });
}

QVariantMap KVScriptClient::getFaxState(const QVariant &faxId)
{
    return onMainThread([faxId](KVScriptCommands *c, const auto &done) { c->getFaxState(faxId, done); });
}

QVariantMap KVScriptClient::getPhoneIds()
{
    return onMainThread([](KVScriptCommands *c, const auto &done) { c->getPhoneIds(done); });
}

QVariantMap KVScriptClient::getCallIds()
{
    return onMainThread([](KVScriptCommands *c, const auto &done) { c->getCallIds(done); });
}

QVariantMap KVScriptClient::sendFax(const QVariant &faxNumber, const QVariant &faxFile)
{
    return onMainThread(
        [faxNumber, faxFile](KVScriptCommands *c, const auto &done) { c->sendFax(faxNumber, faxFile, done); });
}

void KVScriptClient::log(const QString &text)
{
    // The script's text is passed as an argument, not as the format, so a percent sign in it has
    // no special meaning.
    SOASLLogger::shared()->notice("%@: %@", QFileInfo(m_scriptPath).fileName(), text);
}

QVariantMap KVScriptClient::openUrl(const QString &url)
{
    // Strict mode rejects malformed text instead of repairing it. Text without a scheme is valid
    // as a relative address but fails the scheme test.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !OpenableSchemes.contains(parsed.scheme().toLower()))
        return resultMap(KVCommandResult::failure(
            KVCommandCoercionError, QStringLiteral("Not an http, https or mailto address: %1").arg(url)));
    const QString address = parsed.toString(QUrl::FullyEncoded);
    // Success means only that the opener was started, not that it could show the address.
    if (!QProcess::startDetached(urlOpener(), { address }))
        return resultMap(
            KVCommandResult::failure(KVCommandNotSent, QStringLiteral("Could not start %1").arg(urlOpener())));
    return resultMap(KVCommandResult::success(true));
}

QVariantMap KVScriptClient::appendToFile(const QString &path, const QString &text)
{
    // A relative path would be resolved against the client's working folder, which a script does
    // not control.
    if (!QDir::isAbsolutePath(path))
        return resultMap(
            KVCommandResult::failure(KVCommandCoercionError, QStringLiteral("Not an absolute path: %1").arg(path)));
    QFile file(path);
    // Written as UTF-8 exactly as given; no line end is added, so a script that keeps one record
    // per line must supply it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(text.toUtf8()) < 0)
        return resultMap(KVCommandResult::failure(
            KVCommandNotSent, QStringLiteral("Could not write %1: %2").arg(path, file.errorString())));
    return resultMap(KVCommandResult::success(true));
}

QString KVScriptClient::documentsFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QVariantMap KVScriptClient::run(const QString &program, const QVariant &arguments)
{
    QStringList args;
    // Each element becomes one argument as text, so ["-n", 3] passes "-n" and "3", and an element
    // with spaces stays whole.
    for (const QVariant &a : arguments.toList())
        args << a.toString();
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // A program that reads its standard input sees the end at once instead of waiting for input
    // that never comes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return resultMap(KVCommandResult::failure(
            KVCommandNotSent, QStringLiteral("Could not run %1: %2").arg(program, process.errorString())));
    while (!process.waitForFinished(InterruptPollMs)) {
        // waitForFinished() answers false both when the interval passes and when the process has
        // already ended; without this check a program that finished early would keep the loop
        // going until the interrupt.
        if (process.state() == QProcess::NotRunning)
            break;
        if (interrupted()) {
            process.kill();
            // Waits for the killed process to be gone before the QProcess is destroyed on return.
            process.waitForFinished();
            return resultMap(KVCommandResult::failure(
                KVCommandNoAnswer, QStringLiteral("The script was interrupted while %1 ran.").arg(program)));
        }
    }
    // A program that ran counts as a success whatever its exit code: exit code 3 gives ok with
    // exitCode 3, and a crash gives ok with exitCode -1. Scripts have to look at exitCode
    // themselves.
    return resultMap(KVCommandResult::success(QVariantMap {
        { QStringLiteral("exitCode"), process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1 },
        { QStringLiteral("stdout"), QString::fromUtf8(process.readAllStandardOutput()) },
        { QStringLiteral("stderr"), QString::fromUtf8(process.readAllStandardError()) } }));
}
