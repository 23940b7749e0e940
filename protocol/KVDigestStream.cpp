/*
 * Reads a file in blocks while feeding a running hash of the whole and hashing each block
 * separately.
 */
#include "KVDigestStream.h"

#include "RYPVocabulary.h"
#include "SOASLLogger.h"

#include <QFileInfo>

std::unique_ptr<KVDigestStream> KVDigestStream::initWithFileAtPath(const QString &path, const QString &digestType)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    const auto algorithm = digestType == KVDigestTypeMD5 ? QCryptographicHash::Md5 : QCryptographicHash::Sha1;
    return std::unique_ptr<KVDigestStream>(new KVDigestStream(path, algorithm));
}

KVDigestStream::KVDigestStream(const QString &path, QCryptographicHash::Algorithm algorithm)
    : m_file(path)
    , m_algorithm(algorithm)
{
}

bool KVDigestStream::open()
{
    // A fresh context, so that reopening does not carry on an earlier pass.
    m_context = std::make_unique<QCryptographicHash>(m_algorithm);
    m_fileDigest.clear();
    if (!m_file.open(QIODevice::ReadOnly)) {
        SOASLLogger::shared()->error("%s cannot open %@: %@", Q_FUNC_INFO, m_file.fileName(), m_file.errorString());
        m_context.reset();
        return false;
    }
    return true;
}

qint64 KVDigestStream::read(QByteArray &buffer, qint64 maxLength, QByteArray &digest)
{
    if (!m_file.isOpen() || !m_context || maxLength < 0) {
        buffer.clear();
        return 0;
    }
    if (buffer.size() < maxLength)
        buffer.resize(int(maxLength));
    const qint64 n = m_file.read(buffer.data(), maxLength);
    if (n < 0) {
        buffer.clear();
        return -1;
    }
    if (n < buffer.size())
        buffer.resize(int(n));
    if (n > 0)
        m_context->addData(buffer.constData(), int(n));
    // A short read marks the end: 10 bytes in blocks of 4 come as 4, 4 and 2, but 8 bytes need a
    // third read, of 0, to finish the digest.
    if (n < maxLength)
        m_fileDigest = m_context->result();
    // The buffer was trimmed to n above, so no stale bytes are hashed.
    digest = QCryptographicHash::hash(buffer, m_algorithm);
    return n;
}

void KVDigestStream::close()
{
    m_file.close();
    m_context.reset();
    m_fileDigest.clear();
}
