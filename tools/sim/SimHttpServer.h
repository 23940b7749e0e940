#pragma once

#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// Serves the download URLs of recordings and fax documents: plain HTTP/1.1 GET and HEAD
// on loopback, one request per connection. Each published file gets an unguessable path,
// so that knowing one URL does not lead to another user's files.
class SimHttpServer : public QObject {
    Q_OBJECT
public:
    using Producer = std::function<QByteArray()>; // a null result answers 404 (the file is gone)

    explicit SimHttpServer(QObject *parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const;

    // The URL under which `key` is served; the same key keeps its URL for the run.
    QUrl publish(const QString &key, const QString &suffix, const QByteArray &contentType, Producer producer);

    // The next `count` requests answer 503 Service Unavailable (a failing download server).
    void failNextRequests(int count) { m_failNext = count; }

private:
    struct Entry {
        QByteArray contentType;
        Producer producer;
    };
    void serve(QTcpSocket *socket);
    static void respond(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &type,
        const QByteArray &body, bool withBody = true);

    QTcpServer *const m_server;
    QHash<QString, QString> m_pathByKey;
    QHash<QString, Entry> m_entries; // by path
    int m_failNext = 0;
};
