#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <memory>

// Reads a file block by block and computes, in the same pass, each block's digest and the
// digest of the whole file. MD5 for the digest type "MD5", SHA-1 for any other.
//
// Sequence: open(), read() until a read returns fewer bytes than asked (possibly 0; that
// read finishes the file digest), fileDigest(), close(). Not thread-safe; owns the file.
class KVDigestStream {
public:
    // Null when no stream can be made for the path (empty path or not a regular file).
    static std::unique_ptr<KVDigestStream> initWithFileAtPath(const QString &path, const QString &digestType);

    QCryptographicHash::Algorithm algorithm() const { return m_algorithm; }
    bool open();
    bool isOpen() const { return m_file.isOpen(); }
    // Fills `buffer` with up to maxLength bytes (the buffer ends up exactly as long as the bytes
    // read) and replaces `digest` with their digest. Answers the count, or -1 on a read error.
    qint64 read(QByteArray &buffer, qint64 maxLength, QByteArray &digest);
    // The whole file's digest once the last block was read; empty before and after close().
    QByteArray fileDigest() const { return m_fileDigest; }
    void close();

private:
    KVDigestStream(const QString &path, QCryptographicHash::Algorithm algorithm);

    QFile m_file;
    QCryptographicHash::Algorithm m_algorithm;
    std::unique_ptr<QCryptographicHash> m_context;
    QByteArray m_fileDigest;
};
