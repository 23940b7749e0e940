#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QSslSocket;

// Checks the bytes of an incoming XMPP stream before QXmpp reads them. QXmpp parses every
// stanza into a DOM with a recursive parser, and re-parses the buffered stanza each time more
// of it arrives: a stanza nested thousands deep overflows the stack, and a huge one costs time
// and memory without end. The scanner follows only the markup (tags, quotes, comments, CDATA,
// processing instructions) and counts nesting and stanza size.
//
// Depth counts elements below the stream element; a new stream header (after TLS or SASL)
// starts the count again. Stanza size counts the bytes of one top-level child of the stream.
class XmlStreamScanner {
public:
    static constexpr int DefaultMaxDepth = 256;
    static constexpr qint64 DefaultMaxStanzaBytes = 4 * 1024 * 1024;

    explicit XmlStreamScanner(int maxDepth = DefaultMaxDepth, qint64 maxStanzaBytes = DefaultMaxStanzaBytes);

    // False once the stream broke a limit; it stays refused.
    bool feed(const QByteArray &bytes);
    bool isRefused() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    int depth() const { return m_depth; }

private:
    enum class State {
        Text,
        TagOpen,
        StartTag,
        AttributeValue,
        EndTag,
        Bang,
        Comment,
        CData,
        Declaration,
        Instruction
    };
    bool refuse(const QString &why);
    void startElement();

    int m_maxDepth;
    qint64 m_maxStanzaBytes;
    State m_state = State::Text;
    int m_depth = 0; // open elements, the stream element included
    bool m_inStanza = false; // between a stanza's '<' and its end
    qint64 m_stanzaBytes = 0;
    char m_quote = 0;
    bool m_slash = false; // last character of a start tag so far was '/'
    bool m_nameDone = false;
    QByteArray m_name; // of the start tag being read, up to a few bytes
    QByteArray m_bang; // what follows "<!" until it is known
    int m_match = 0; // characters of the current terminator seen ("-->", "]]>", "?>")
    QString m_error;
};

// Puts an XmlStreamScanner between a socket and the QXmpp stream that reads it. When the
// stream breaks a limit, refused() is emitted (the installer logs it) and the socket is
// aborted, so that QXmpp reports the disconnection and never sees the offending bytes. Every
// new connection of the socket starts a fresh scan. Lives as a child of the socket, on its
// thread.
//
// QXmpp's reader takes everything buffered before it parses, and may then run a nested event
// loop (a receiver that waits). Bytes arriving meanwhile get no readyRead of their own (Qt
// does not emit it again while the first is handled), so the guard passes over the socket
// again from the event loop once the reader has returned; it never enters the reader twice.
class XmlStreamGuard : public QObject {
    Q_OBJECT
public:
    // `stream` is the QXmppStream (QXmppOutgoingClient, QXmppIncomingClient) reading `socket`;
    // `who` names the peer in the log line.
    static XmlStreamGuard *install(QSslSocket *socket, QObject *stream, const QString &who);

    const XmlStreamScanner &scanner() const { return m_scanner; }

Q_SIGNALS:
    void refused(const QString &why);

private:
    XmlStreamGuard(QSslSocket *socket, QObject *stream, const QString &who);
    void onReadyRead();

    QSslSocket *m_socket;
    QPointer<QObject> m_stream;
    QString m_who;
    XmlStreamScanner m_scanner;
    bool m_reading = false; // QXmpp's reader runs (perhaps in a nested loop further down)
};
