// libFuzzer target for the ipc frame reader, message parser and value decoder: whatever a
// peer sends must end in a payload or a clean Malformed, never a crash, hang or leak.
#include "Wire.h"

#include <QObject>

#include <cstddef>
#include <cstdint>

namespace {

QObject *fakeObject(quint64 handle)
{
    static QObject objects[4];
    return &objects[handle % 4];
}

bool resolve(quint64, quint64 handle, QObject **object)
{
    if (handle > 1000)
        return false;
    *object = fakeObject(handle);
    return true;
}

void exportObject(QObject *, quint64 *tag, quint64 *handle)
{
    *tag = ipc::wire::TagSenderObject;
    *handle = 1;
}

void decodeValue(const QCborValue &value)
{
    QVariant decoded;
    QString error;
    if (!ipc::wire::fromCbor(value, resolve, &decoded, &error))
        return;
    // Whatever decodes must encode again, and that frame must read back as a reply.
    QByteArray frame;
    if (!ipc::wire::encodeReply(&frame, 1, decoded, exportObject, &error))
        abort();
    ipc::wire::FrameReader reader;
    reader.append(frame);
    QCborValue payload;
    ipc::wire::Message message;
    QVariant again;
    if (reader.next(&payload) != ipc::wire::FrameReader::Result::Payload
        || !ipc::wire::parseMessage(payload, &message, &error)
        || !ipc::wire::fromCbor(message.result, resolve, &again, &error))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the chunk size, so frames also arrive split across reads.
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0] % 32;
    ++data;
    --size;
    ipc::wire::FrameReader reader;
    for (size_t offset = 0; offset < size; offset += chunk) {
        const size_t n = std::min(chunk, size - offset);
        reader.append(QByteArray(reinterpret_cast<const char *>(data + offset), int(n)));
        QCborValue payload;
        for (;;) {
            const auto result = reader.next(&payload);
            if (result == ipc::wire::FrameReader::Result::NeedMore)
                break;
            if (result == ipc::wire::FrameReader::Result::Malformed)
                return 0;
            ipc::wire::Message message;
            QString error;
            if (!ipc::wire::parseMessage(payload, &message, &error))
                continue;
            for (const QCborValue &arg : message.args)
                decodeValue(arg);
            decodeValue(message.result);
        }
    }
    return 0;
}
