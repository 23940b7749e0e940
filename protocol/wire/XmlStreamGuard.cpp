#include "XmlStreamGuard.h"

#include <QSslSocket>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A stream header ("stream:stream", any prefix) opens a new stream rather than an element.
bool isStreamHeader(const QByteArray &name) { return name == "stream" || name.endsWith(":stream"); }

// Longest tag name worth keeping: enough to recognise a stream header.
constexpr int NameKept = 32;

} // namespace

XmlStreamScanner::XmlStreamScanner(int maxDepth, qint64 maxStanzaBytes)
    : m_maxDepth(maxDepth)
    , m_maxStanzaBytes(maxStanzaBytes)
{
}

bool XmlStreamScanner::refuse(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

void XmlStreamScanner::startElement()
{
    if (isStreamHeader(m_name)) {
        // The stream element (again, after TLS or SASL): children are stanzas.
        m_depth = 1;
        return;
    }
    ++m_depth;
}

bool XmlStreamScanner::feed(const QByteArray &bytes)
{
    if (isRefused())
        return false;
    for (const char c : bytes) {
        if (m_inStanza && ++m_stanzaBytes > m_maxStanzaBytes)
            return refuse(QStringLiteral("stanza larger than %1 bytes").arg(m_maxStanzaBytes));
        switch (m_state) {
        case State::Text:
            if (c == '<')
                m_state = State::TagOpen;
            break;
        case State::TagOpen:
            if (c == '/') {
                m_state = State::EndTag;
            } else if (c == '?') {
                m_state = State::Instruction;
                m_match = 0;
            } else if (c == '!') {
                m_state = State::Bang;
                m_bang.clear();
            } else {
                m_state = State::StartTag;
                m_name = QByteArray(1, c);
                m_nameDone = false;
                m_slash = false;
                // A stanza (or the stream header) starts at its '<'.
                if (m_depth <= 1) {
                    m_inStanza = true;
                    m_stanzaBytes = 2;
                }
                // The new element's level below the stream element is the current depth.
                if (m_depth > m_maxDepth)
                    return refuse(QStringLiteral("elements nested deeper than %1").arg(m_maxDepth));
            }
            break;
        case State::StartTag:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::AttributeValue;
                m_nameDone = true;
            } else if (c == '>') {
                m_state = State::Text;
                startElement();
                if (m_slash && m_depth > 1)
                    --m_depth; // <x/>: opened and closed
                if (m_depth <= 1)
                    m_inStanza = false;
            } else {
                m_slash = c == '/';
                if (isSpace(c) || c == '/')
                    m_nameDone = true;
                else if (!m_nameDone && m_name.size() < NameKept)
                    m_name.append(c);
            }
            break;
        case State::AttributeValue:
            if (c == m_quote)
                m_state = State::StartTag;
            break;
        case State::EndTag:
            if (c == '>') {
                m_state = State::Text;
                if (m_depth > 0)
                    --m_depth;
                if (m_depth <= 1)
                    m_inStanza = false;
            }
            break;
        case State::Bang:
            m_bang.append(c);
            if (m_bang == "--") {
                m_state = State::Comment;
                m_match = 0;
            } else if (m_bang == "[CDATA[") {
                m_state = State::CData;
                m_match = 0;
            } else if (!QByteArray("--").startsWith(m_bang) && !QByteArray("[CDATA[").startsWith(m_bang)) {
                m_state = c == '>' ? State::Text : State::Declaration;
            }
            break;
        case State::Comment:
            // "-->": count dashes, then '>'.
            if (c == '-')
                m_match = qMin(m_match + 1, 2);
            else if (c == '>' && m_match == 2)
                m_state = State::Text;
            else
                m_match = 0;
            break;
        case State::CData:
            if (c == ']')
                m_match = qMin(m_match + 1, 2);
            else if (c == '>' && m_match == 2)
                m_state = State::Text;
            else
                m_match = 0;
            break;
        case State::Declaration:
            if (c == '>')
                m_state = State::Text;
            break;
        case State::Instruction:
            if (c == '>' && m_match == 1)
                m_state = State::Text;
            else
                m_match = c == '?' ? 1 : 0;
            break;
        }
    }
    return true;
}

XmlStreamGuard::XmlStreamGuard(QSslSocket *socket, QObject *stream, const QString &who)
    : QObject(socket)
    , m_socket(socket)
    , m_stream(stream)
    , m_who(who)
{
}

XmlStreamGuard *XmlStreamGuard::install(QSslSocket *socket, QObject *stream, const QString &who)
{
    if (!socket || !stream)
        return nullptr;
    auto *guard = new XmlStreamGuard(socket, stream, who);
    // QXmpp reads the socket in its own readyRead slot; that slot now runs behind the guard.
    QObject::disconnect(socket, SIGNAL(readyRead()), stream, nullptr);
    connect(socket, &QIODevice::readyRead, guard, &XmlStreamGuard::onReadyRead);
    connect(socket, &QAbstractSocket::connected, guard, [guard] { guard->m_scanner = XmlStreamScanner(); });
    return guard;
}

void XmlStreamGuard::onReadyRead()
{
    if (!m_stream || m_reading)
        return; // a reader running further down: the pass after it takes these bytes
    // The reader drains the socket, so whatever is buffered now has not been scanned yet.
    const QByteArray buffered = m_socket->peek(m_socket->bytesAvailable());
    if (buffered.isEmpty())
        return;
    if (!m_scanner.feed(buffered)) {
        Q_EMIT refused(QStringLiteral("XMPP stream from %1 closed: %2").arg(m_who, m_scanner.error()));
        m_socket->abort();
        return;
    }
    QPointer<XmlStreamGuard> self(this);
    m_reading = true;
    // QXmpp 1.4's reader of the socket (a private slot, reached through the meta-object).
    QMetaObject::invokeMethod(m_stream, "_q_socketReadyRead", Qt::DirectConnection);
    if (!self)
        return; // the socket went with its stream
    m_reading = false;
    if (m_stream && m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &XmlStreamGuard::onReadyRead, Qt::QueuedConnection);
}
