#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborValue>
#include <QString>
#include <QVariant>

#include <functional>

class QObject;

// The wire format between two ends of an ipc connection.
//
// A frame is a 4-byte big-endian payload length followed by that many bytes holding exactly
// one CBOR item; payloads are 1 byte to MaxFrameSize. Each payload is an array:
//   [1 Call,       serial, handle, method (text), args (array), oneWay (bool)]
//   [2 Reply,      serial, result]
//   [3 Error,      serial, kind (RemoteError::Kind as integer), text]
//   [4 Release,    handle, count]   the sender dropped `count` references to the handle
//   [5 RespondsTo, serial, handle, method]   answered by a Reply carrying a boolean
// Handles name objects in the table of the end that exported them; handle 0 is that end's
// root object. Serials are chosen by the caller and echoed in the answer.
//
// Values: null, bool, integer, double, text, bytes, array, map with text keys, date (tag 0 or
// 1, sent as tag 0 in UTC) and two object tags carrying a handle: TagSenderObject (the
// sender's table: arrives as a proxy) and TagReceiverObject (the receiver's own table: a
// proxy handed back to its owner, arrives as the original object).
namespace ipc::wire {

constexpr quint32 MaxFrameSize = 16 * 1024 * 1024;
constexpr int HeaderSize = 4;
// Deeper payloads are refused rather than walked recursively.
constexpr int MaxNesting = 64;

constexpr quint64 TagSenderObject = 28501;
constexpr quint64 TagReceiverObject = 28502;

enum class Type { Call = 1, Reply = 2, Error = 3, Release = 4, RespondsTo = 5 };

struct Message {
    Type type = Type::Call;
    quint64 serial = 0;
    quint64 handle = 0;
    QByteArray method;
    QCborArray args;
    bool oneWay = false;
    QCborValue result;
    int errorKind = 0;
    QString errorText;
    qint64 count = 0;
};

QByteArray frame(const QCborValue &payload);
QCborValue callMessage(quint64 serial, quint64 handle, const QByteArray &method, const QCborArray &args, bool oneWay);
QCborValue replyMessage(quint64 serial, const QCborValue &result);
QCborValue errorMessage(quint64 serial, int kind, const QString &text);
QCborValue releaseMessage(quint64 handle, qint64 count);
QCborValue respondsToMessage(quint64 serial, quint64 handle, const QByteArray &method);

// Method names are C++ identifiers: ASCII letters, digits and '_', 1 to 255 of them.
bool isMethodName(const QByteArray &name);

// Checks the shape of a decoded payload; false with a reason when it is not a message.
bool parseMessage(const QCborValue &payload, Message *out, QString *error);

// Splits a byte stream into payloads. Once it reports Malformed it stays there: the
// stream cannot be resynchronised and the connection must be closed.
class FrameReader {
public:
    enum class Result { NeedMore, Payload, Malformed };
    void append(const QByteArray &bytes);
    Result next(QCborValue *payload);
    QString error() const { return m_error; }
    bool hasBuffered() const { return m_buffer.size() > m_offset; }
    // Bytes held, including those already handed out (until the next append).
    qint64 capacityHeld() const { return m_buffer.capacity(); }

private:
    Result fail(const QString &why);
    QByteArray m_buffer;
    int m_offset = 0;
    bool m_failed = false;
    QString m_error;
};

// Reading a value: object references go through the callback so that the connection keeps
// its handle tables; false for anything outside the format.
using ResolveObject = std::function<bool(quint64 tag, quint64 handle, QObject **object)>;
bool fromCbor(const QCborValue &value, const ResolveObject &resolve, QVariant *out, QString *error);

// Writing call and reply frames straight from QVariant values, with no QCborValue tree in
// between (the path of every call). The exporter names the tag and handle an object travels
// as. False (with the reason) for a value that cannot travel or a frame over MaxFrameSize;
// *frame is then unspecified.
using ExportHandle = std::function<void(QObject *, quint64 *tag, quint64 *handle)>;
bool encodeCall(QByteArray *frame, quint64 serial, quint64 handle, const QByteArray &method, const QVariantList &args,
    bool oneWay, const ExportHandle &exportObject, QString *error);
bool encodeReply(
    QByteArray *frame, quint64 serial, const QVariant &result, const ExportHandle &exportObject, QString *error);

} // namespace ipc::wire
