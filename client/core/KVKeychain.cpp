/*
 * Reads, writes and deletes one password item per account through qtkeychain jobs, either blocking
 * or with a callback. The blocking calls hold the shared lock and pass a job on their own stack to
 * run(), which spins a local event loop; the others hand a heap job to runAsync(), which frees it
 * after the outcome. Both paths limit the wait with a timer and turn the job's error into a
 * Result.
 */
#include "KVKeychain.h"

#include <QEventLoop>
#include <QPointer>
#include <QRecursiveMutex>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <memory>

namespace {

// Leaves the password null, since only read jobs carry one; the read paths fill it in afterwards.
KVKeychain::Result resultOf(const QKeychain::Job &job)
{
    KVKeychain::Result result;
    result.code = int(job.error());
    result.errorText = job.errorString();
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = KVKeychain::Status::Ok;
        break;
    case QKeychain::EntryNotFound:
        result.status = KVKeychain::Status::NotFound;
        break;
    default:
        result.status = KVKeychain::Status::Error;
        break;
    }
    return result;
}

KVKeychain::Result timedOut()
{
    KVKeychain::Result result;
    result.status = KVKeychain::Status::Error;
    result.code = int(QKeychain::OtherError);
    // With the limit of 30000 ms the text says 30 s.
    result.errorText = QStringLiteral("the keyring did not answer within %1 s").arg(KVKeychain::TimeLimitMs / 1000);
    return result;
}

KVKeychain::Result run(QKeychain::Job &job)
{
    // The job lives on the caller's stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // A keyring that waits for a prompt nobody can answer must not hang the client.
    QTimer limit;
    limit.setSingleShot(true);
    bool expired = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    limit.start(KVKeychain::TimeLimitMs);
    job.start();
    // User input is held back while waiting, so a click cannot start another action in the middle
    // of this call; timers and the keyring's answer still get through.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // After a timeout the job has no outcome to read, so its error is not consulted.
    return expired ? timedOut() : resultOf(job);
}

} // namespace

QRecursiveMutex &KVKeychain::lock()
{
    // Created on first use, which the language makes thread-safe and independent of the
    // initialization order of other statics.
    static QRecursiveMutex mutex;
    return mutex;
}

KVKeychain::Result KVKeychain::readPassword(const QString &account)
{
    // Declared before the job, so the lock is released only after the job has been destroyed.
    QMutexLocker locker(&lock());
    QKeychain::ReadPasswordJob job { QString::fromLatin1(Service) };
    job.setKey(account);
    job.setInsecureFallback(false);
    Result result = run(job);
    // An empty stored password becomes an empty, non-null string, because null means that no
    // password was read.
    if (result.status == Status::Ok)
        result.password = job.textData().isNull() ? QLatin1String("") : job.textData();
    return result;
}

KVKeychain::Result KVKeychain::writePassword(const QString &account, const QString &password)
{
    QMutexLocker locker(&lock());
    QKeychain::WritePasswordJob job { QString::fromLatin1(Service) };
    job.setKey(account);
    job.setInsecureFallback(false);
    job.setTextData(password);
    return run(job);
}

// Unlike storePasswordAsync with an empty password, this reports a missing item as NotFound.
KVKeychain::Result KVKeychain::deletePassword(const QString &account)
{
    QMutexLocker locker(&lock());
    QKeychain::DeletePasswordJob job { QString::fromLatin1(Service) };
    job.setKey(account);
    job.setInsecureFallback(false);
    return run(job);
}

namespace {
// Runs the job without waiting; `done` hears its outcome (or the time limit) once, from the
// event loop, unless `context` is gone by then.
void runAsync(QKeychain::Job *job, QObject *context, std::function<void(const KVKeychain::Result &)> done)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // As a child of the job the timer is deleted with it and needs no cleanup of its own.
    auto *limit = new QTimer(job);
    limit->setSingleShot(true);
    // Shared by the copies of the lambda below: the timeout and the job's answer can both arrive,
    // and the first one wins.
    auto finished = std::make_shared<bool>(false);
    auto complete = [job, context = QPointer<QObject>(context), done, finished](const KVKeychain::Result &result) {
        if (*finished)
            return;
        *finished = true;
        // Done even when the context is gone, so the job is freed whether or not anyone still
        // listens.
        job->deleteLater();
        if (context && done)
            done(result);
    };
    QObject::connect(limit, &QTimer::timeout, job, [complete] { complete(timedOut()); });
    QObject::connect(job, &QKeychain::Job::finished, job, [job, complete] {
        KVKeychain::Result result = resultOf(*job);
        // The job's text must be taken here, before complete() schedules its deletion; write and
        // delete jobs fail the cast and go through unchanged.
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job);
            read && result.status == KVKeychain::Status::Ok)
            result.password = read->textData().isNull() ? QLatin1String("") : read->textData();
        complete(result);
    });
    limit->start(KVKeychain::TimeLimitMs);
    job->start();
}
} // namespace

void KVKeychain::readPasswordAsync(const QString &account, QObject *context, std::function<void(const Result &)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(Service));
    job->setKey(account);
    runAsync(job, context, std::move(done));
}

void KVKeychain::storePasswordAsync(
    const QString &account, const QString &password, QObject *context, std::function<void(const Result &)> done)
{
    if (password.isEmpty()) {
        auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(Service));
        job->setKey(account);
        // Nothing stored is what a delete wants.
        runAsync(job, context, [done](const Result &result) {
            Result outcome = result;
            if (outcome.status == Status::NotFound)
                outcome.status = Status::Ok;
            if (done)
                done(outcome);
        });
        return;
    }
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(Service));
    job->setKey(account);
    job->setTextData(password);
    runAsync(job, context, std::move(done));
}
