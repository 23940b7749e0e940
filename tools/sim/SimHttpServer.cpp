/*
 * Answers downloads from memory: publish() maps a key to a random path and stores a producer for
 * it, and serve() looks the path up and calls the producer when a request comes in. Connections
 * are driven by readyRead, with the unfinished head and the answered flag kept as properties on
 * the socket itself. respond() writes the whole answer and closes the connection. listen() has to
 * succeed before publish(), because the URL contains the port in use.
 */
#include "SimHttpServer.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// A request head larger than this is refused: clients send a few short headers.
constexpr int kMaxRequestHead = 8192;
// A connection that does not complete its request in this time is dropped.
constexpr int kRequestTimeoutMs = 10000;
} // namespace

SimHttpServer::SimHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            // The socket is the timer's context object, so the timer does nothing once the socket
            // has been deleted.
            QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
        }
    });
}

// Port 0 lets the system choose a free port, which port() then reports.
bool SimHttpServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }

quint16 SimHttpServer::port() const { return m_server->serverPort(); }

QUrl SimHttpServer::publish(const QString &key, const QString &suffix, const QByteArray &contentType, Producer producer)
{
    QString path = m_pathByKey.value(key);
    if (path.isEmpty()) {
        // Four 32-bit words give 128 random bits, written as 32 hex digits.
        quint32 token[4];
        QRandomGenerator::system()->fillRange(token);
        path = QStringLiteral("/files/")
            + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(token), sizeof token).toHex()) + suffix;
        m_pathByKey.insert(key, path);
    }
    // Publishing a known key again replaces its content type and producer, but the path and the
    // suffix in it stay those of the first call.
    m_entries.insert(path, Entry { contentType, std::move(producer) });
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(path);
    return url;
}

void SimHttpServer::serve(QTcpSocket *socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // A head may arrive in several pieces, so what came earlier is put in front before looking for
    // the blank line that ends it.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxRequestHead) {
            respond(socket, 431, "Request Header Fields Too Large", "text/plain", "request too large\n");
            return;
        }
        socket->setProperty("head", head);
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        respond(socket, 400, "Bad Request", "text/plain", "bad request\n");
        return;
    }
    const QByteArray method = requestLine.at(0);
    if (method != "GET" && method != "HEAD") {
        respond(socket, 405, "Method Not Allowed", "text/plain", "only GET and HEAD\n");
        return;
    }
    // Malformed requests and other methods were answered above and do not use up a failure; a
    // request for an unknown path does.
    if (m_failNext > 0) {
        --m_failNext;
        respond(socket, 503, "Service Unavailable", "text/plain", "try again later\n", method == "GET");
        return;
    }
    QByteArray target = requestLine.at(1);
    const int query = target.indexOf('?');
    if (query >= 0)
        target.truncate(query);
    const auto it = m_entries.constFind(QString::fromLatin1(target));
    // The producer runs for HEAD too, since Content-Length needs the size of the body. A null
    // result means 404, while an empty but non-null one is a 200 of length 0.
    const QByteArray body = it == m_entries.constEnd() ? QByteArray() : it->producer();
    if (body.isNull()) {
        respond(socket, 404, "Not Found", "text/plain", "not found\n", method == "GET");
        return;
    }
    respond(socket, 200, "OK", it->contentType, body, method == "GET");
}

void SimHttpServer::respond(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &type,
    const QByteArray &body, bool withBody)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (withBody)
        out += body;
    socket->write(out);
    // Closes only after the pending bytes are written, so the answer is not cut short.
    socket->disconnectFromHost();
}
