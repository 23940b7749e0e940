/*
 * Every accepted socket gets its own handler, which picks an answer by the running request count,
 * writes it and closes the connection. The answers list must hold an entry before the first
 * request arrives, and the owning thread must run its event loop.
 */
#pragma once

// A local HTTP server for the list tests' downloads: answers each GET with the next canned
// status and body (the last one repeats) and counts the requests.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

class CannedHttpServer : public QObject {
public:
    struct Answer {
        int status;
        QByteArray body;
    };
    QList<Answer> answers;
    int requests = 0;

    CannedHttpServer()
    {
        // No port is given, so the system picks a free one, which port() then reports.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("done").toBool())
                        return;
                    // Marks the socket as answered, so that later data on it neither uses up an
                    // answer nor counts as a request.
                    socket->setProperty("done", true);
                    // The count is read before it is raised: with two answers, three requests take
                    // the indexes 0, 1 and 1.
                    const Answer a = answers.value(qMin(requests, answers.size() - 1));
                    ++requests;
                    socket->write("HTTP/1.1 " + QByteArray::number(a.status) + " X\r\n"
                        + (a.status == 401 ? QByteArray("WWW-Authenticate: Basic realm=\"files\"\r\n") : QByteArray())
                        + "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n"
                        + a.body);
                    // Closes only after the pending bytes are written, so the body still goes out
                    // whole.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};
