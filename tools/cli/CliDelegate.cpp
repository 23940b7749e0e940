/*
 * Collects what the agent reports and lets a command wait for it. Incoming calls append to the
 * public lists (answers, events, connection states, fax states), and some are also printed as JSON
 * lines when printNotifications is set. waitFor() runs an event loop in which those calls arrive,
 * and checks the caller's condition against the lists.
 */
#include "CliDelegate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

// The selector name from Q_FUNC_INFO ("void CliDelegate::name(QObject*, ...)").
QString selectorOf(const char *function)
{
    // "void CliDelegate::receivedX(QObject*, int)" is cut at the first parenthesis to "void
    // CliDelegate::receivedX", then after the last colon to "receivedX". The parameters must go
    // first, since their types may hold colons too.
    QString s = QString::fromLatin1(function);
    s = s.left(s.indexOf(QLatin1Char('(')));
    return s.mid(s.lastIndexOf(QLatin1Char(':')) + 1);
}

qint64 monotonicNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so that the product cannot overflow a 32-bit time_t.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

void CliDelegate::answer(const char *function, const QVariant &value, const QVariant &fault)
{
    answers.append(Answer { selectorOf(function), value, fault });
}

void CliDelegate::note(const QString &event)
{
    // Recorded even when nothing is printed: waiting commands notice an event by the growth of
    // this list.
    events.append(event);
    if (printNotifications)
        print(event, QVariant());
}

void CliDelegate::faxTransferFinished(const QVariant &status, const QVariant &jobId)
{
    if (printNotifications)
        print(QStringLiteral("faxTransferFinished"),
            QVariantMap { { QStringLiteral("status"), status }, { QStringLiteral("jobId"), jobId } });
}

void CliDelegate::rypServerConnectionConnectionStateChanged(QObject *, uint state) { connectionStates.append(state); }

void CliDelegate::rypServerConnectionErrorReceived(QObject *, int error)
{
    note(QStringLiteral("connectionError:%1").arg(error));
}

void CliDelegate::rypServerServiceReceivedError(QObject *, const QVariant &error)
{
    lastError = error.toMap();
    note(QStringLiteral("error"));
}

void CliDelegate::rypServerServiceResponseTimedOut(QObject *, qint64 type)
{
    note(QStringLiteral("timedOut:%1").arg(type));
}

void CliDelegate::receiveCallState(const QVariant &state)
{
    if (printNotifications)
        print(QStringLiteral("callState"), state);
}

void CliDelegate::receiveFaxState(const QVariant &state)
{
    // Kept as well as printed, because Cli::fax() searches the list for its own fax.
    faxStates.append(state.toMap());
    if (printNotifications)
        print(QStringLiteral("faxState"), state);
}

void CliDelegate::print(const QString &event, const QVariant &payload)
{
    QJsonObject line { { QStringLiteral("event"), event }, { QStringLiteral("t_ns"), monotonicNanoseconds() } };
    if (payload.isValid())
        line.insert(QStringLiteral("data"), QJsonValue::fromVariant(payload));
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    // On a pipe stdout is block-buffered; without the flush a reader would get events late.
    std::fflush(stdout);
}

bool CliDelegate::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    // Answers arrive through calls served by the event loop; checking often keeps it simple.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    deadline.start(timeoutMs);
    loop.exec();
    // Asked once more, so a condition met right at the deadline still counts. `done` therefore
    // runs repeatedly and has to tolerate it.
    return done();
}
