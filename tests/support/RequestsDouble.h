/*
 * Implements the KVRequests interface without a server: each operation that takes a handler goes
 * through one private recorder, which appends its name, arguments and handler to a public list. A
 * test then finds the entry by kind or index and passes an answer to its handler, unless
 * autoAnswer is set and does so during the call. Connection and phone state changes are raised by
 * the test itself through the signals.
 */
#pragma once

// A typed stand-in of the session for feature tests: records every request with its handler,
// so that a test checks what was asked and answers it itself (or lets `autoAnswer` do it).

#include "KVRequests.h"

#include <QStringList>
#include <QVariant>

#include <functional>

class RequestsDouble : public KVRequests {
public:
    // args holds the operation's parameters in their declared order, without the handler. done is
    // cleared once the request is answered through answer().
    struct Request {
        QString kind; // the interface's operation, e.g. "fetchList"
        QVariantList args;
        KVAnswerHandler done;
    };
    // No method here removes an entry, so an index still names the same request after it is
    // answered.
    QList<Request> requests;
    QStringList errorMessages;
    uint state = ConnectionConnected;
    QVariantList ids;
    // When set, answers each request at once (from inside the request).
    std::function<KVAnswer(const Request &)> autoAnswer;

    using KVRequests::KVRequests;

    void setConnectionState(uint newState)
    {
        // Stored before the signal, so a slot that calls connectionState() already reads the new
        // value. The signal goes out even if the value is unchanged; assigning state directly
        // emits nothing.
        state = newState;
        Q_EMIT connectionStateChanged(newState);
    }
    void postPhoneState(const QString &callState, const QString &callId = QString())
    {
        // Only emits: neither requests nor ids changes.
        Q_EMIT phoneStateChanged({ { QStringLiteral("state"), callState }, { QStringLiteral("id"), callId } });
    }
    // Answers the request at `index` (in the order they were made).
    void answer(int index, const KVAnswer &answer)
    {
        // The handler is copied out and cleared before it runs. A second answer to the same index
        // therefore does nothing, and the handler may make new requests that grow the list. index
        // must be valid.
        const KVAnswerHandler done = requests.at(index).done;
        requests[index].done = nullptr;
        if (done)
            done(answer);
    }
    int count(const QString &kind) const
    {
        // Answered requests count too. After placeCall, fetchList, placeCall, count("placeCall")
        // is 2 and lastIndex("placeCall") is 2.
        int n = 0;
        for (const Request &r : requests)
            n += r.kind == kind ? 1 : 0;
        return n;
    }
    // The last request of that kind, or an empty one.
    Request last(const QString &kind) const
    {
        for (int i = requests.size() - 1; i >= 0; --i) {
            if (requests.at(i).kind == kind)
                return requests.at(i);
        }
        // An empty kind tells that nothing matched; check it before reading args by position.
        return {};
    }
    int lastIndex(const QString &kind) const
    {
        for (int i = requests.size() - 1; i >= 0; --i) {
            if (requests.at(i).kind == kind)
                return i;
        }
        // Not a valid index for answer(), so check for -1 first.
        return -1;
    }

    uint connectionState() const override { return state; }
    // Returns what the test put in ids; answering requestPhoneIds does not fill it.
    QVariantList phoneIds() const override { return ids; }
    void placeCall(const QString &number, const QString &phoneId, KVAnswerHandler done) override
    {
        record(QStringLiteral("placeCall"), { number, phoneId }, std::move(done));
    }
    void hangupCall(const QString &callId, KVAnswerHandler done) override
    {
        record(QStringLiteral("hangupCall"), { callId }, std::move(done));
    }
    void requestCallState(const QString &callId, KVAnswerHandler done) override
    {
        record(QStringLiteral("requestCallState"), { callId }, std::move(done));
    }
    void requestPhoneIds(KVAnswerHandler done) override
    {
        record(QStringLiteral("requestPhoneIds"), {}, std::move(done));
    }
    void requestCallIds(KVAnswerHandler done) override
    {
        record(QStringLiteral("requestCallIds"), {}, std::move(done));
    }
    // args: list (int), before, after, first and second restriction, order property and
    // direction, offset, limit.
    void fetchList(KVServerList list, const KVListQuery &q, KVAnswerHandler done) override
    {
        // The list is stored as an int, so compare args.at(0).toInt(); the offset is at position 7
        // and the limit at 8.
        record(QStringLiteral("fetchList"),
            { int(list), q.before, q.after, q.firstRestriction, q.secondRestriction, q.orderProperty, q.orderDirection,
                q.countOffset, q.countLimit },
            std::move(done));
    }
    void deleteListEntry(KVServerList list, const QString &entryId, KVAnswerHandler done) override
    {
        record(QStringLiteral("deleteListEntry"), { int(list), entryId }, std::move(done));
    }
    void moveListEntry(
        KVServerList list, const QString &entryId, const QString &destinationFolder, KVAnswerHandler done) override
    {
        record(QStringLiteral("moveListEntry"), { int(list), entryId, destinationFolder }, std::move(done));
    }
    void fetchFileUrl(KVServerList list, const QString &entryId, KVAnswerHandler done) override
    {
        record(QStringLiteral("fetchFileUrl"), { int(list), entryId }, std::move(done));
    }
    void readRedirects(KVAnswerHandler done) override { record(QStringLiteral("readRedirects"), {}, std::move(done)); }
    void writeRedirects(const QByteArray &plist, KVAnswerHandler done) override
    {
        record(QStringLiteral("writeRedirects"), { plist }, std::move(done));
    }
    void sendFax(const QString &number, const QString &pdfPath, KVAnswerHandler done) override
    {
        record(QStringLiteral("sendFax"), { number, pdfPath }, std::move(done));
    }
    void requestFaxState(const QString &faxId, KVAnswerHandler done) override
    {
        record(QStringLiteral("requestFaxState"), { faxId }, std::move(done));
    }
    // Has no handler to answer, so it is kept apart from requests and count() does not see it.
    void showErrorMessage(const QString &text) override { errorMessages.append(text); }

private:
    void record(const QString &kind, const QVariantList &args, KVAnswerHandler done)
    {
        // Appended first because answer() finds the handler by its index in the list. With
        // autoAnswer set, the handler runs before the requesting call returns; otherwise it waits
        // for answer().
        requests.append({ kind, args, std::move(done) });
        if (autoAnswer)
            answer(requests.size() - 1, autoAnswer(requests.last()));
    }
};
