/*
 * Converts XML-RPC calls and answers between IQ stanzas and Qt values. The static checks look only
 * at the IQ type and the payload element, so a stanza they accept can still turn out malformed
 * when parsed. Parsing resets the object's payload fields, then records bad content in
 * m_wellFormed instead of stopping, so callers must test isWellFormed() before using the values.
 * Writing and parsing share the query wrapper and its namespace, while single values go through
 * XmlRpc.
 */
#include "RpcIq.h"

#include "XmlRpcValue.h"

#include <QDomElement>
#include <QXmlStreamWriter>

const char *const RpcNamespace = "jabber:iq:rpc";

namespace {

// Returns a null element when the query is missing or in another namespace. The namespace test
// needs a DOM parsed with namespace processing, since namespaceURI() is empty otherwise.
QDomElement rpcChild(const QDomElement &iq, const QString &name)
{
    const QDomElement query = iq.firstChildElement(QStringLiteral("query"));
    if (query.isNull() || query.namespaceURI() != QLatin1String(RpcNamespace))
        return QDomElement();
    return query.firstChildElement(name);
}

// Leaves both query and the body element open; the caller must close two elements after writing
// its content.
void startQuery(QXmlStreamWriter *writer, const QString &body)
{
    writer->writeStartElement(QStringLiteral("query"));
    writer->writeDefaultNamespace(QString::fromLatin1(RpcNamespace));
    writer->writeStartElement(body);
}

void writeParam(QXmlStreamWriter *writer, const QVariant &value)
{
    writer->writeStartElement(QStringLiteral("param"));
    XmlRpc::writeValue(*writer, value);
    writer->writeEndElement();
}

} // namespace

RpcCallIq::RpcCallIq()
    : QXmppIq(QXmppIq::Set)
{
}

void RpcCallIq::setParams(const QVariantList &params)
{
    m_params = params;
    m_hasParams = true;
}

bool RpcCallIq::isRpcCallIq(const QDomElement &element)
{
    return element.tagName() == QLatin1String("iq") && element.attribute(QStringLiteral("type")) == QLatin1String("set")
        && !rpcChild(element, QStringLiteral("methodCall")).isNull();
}

void RpcCallIq::parseElementFromChild(const QDomElement &element)
{
    m_params.clear();
    m_hasParams = false;
    // Assumed good until a check below fails, so that one object can be parsed into repeatedly.
    m_wellFormed = true;
    const QDomElement call = rpcChild(element, QStringLiteral("methodCall"));
    const QDomElement name = call.firstChildElement(QStringLiteral("methodName"));
    // Surrounding whitespace is dropped, so a name of blanks alone counts as missing.
    m_method = name.text().trimmed();
    if (name.isNull() || m_method.isEmpty())
        m_wellFormed = false;
    const QDomElement params = call.firstChildElement(QStringLiteral("params"));
    if (params.isNull())
        return;
    m_hasParams = true;
    for (QDomElement param = params.firstChildElement(QStringLiteral("param")); !param.isNull();
         param = param.nextSiblingElement(QStringLiteral("param"))) {
        bool ok = true;
        // A malformed value is still appended, which keeps the later parameters at their
        // positions.
        m_params.append(XmlRpc::readValue(param.firstChildElement(QStringLiteral("value")), &ok));
        if (!ok)
            m_wellFormed = false;
    }
}

void RpcCallIq::toXmlElementFromChild(QXmlStreamWriter *writer) const
{
    startQuery(writer, QStringLiteral("methodCall"));
    writer->writeTextElement(QStringLiteral("methodName"), m_method);
    writer->writeStartElement(QStringLiteral("params"));
    for (const QVariant &param : m_params)
        writeParam(writer, param);
    // Closes params, then methodCall and query from startQuery().
    writer->writeEndElement();
    writer->writeEndElement();
    writer->writeEndElement();
}

RpcResponseIq::RpcResponseIq()
    : QXmppIq(QXmppIq::Result)
{
}

// Copies the id, by which the caller matches the answer, and swaps the two addresses so that the
// answer travels back.
RpcResponseIq RpcResponseIq::answering(const RpcCallIq &call)
{
    RpcResponseIq response;
    response.setId(call.id());
    response.setTo(call.from());
    response.setFrom(call.to());
    return response;
}

void RpcResponseIq::setValue(const QVariant &value)
{
    m_value = value;
    m_fault = false;
    m_faultCode = 0;
    m_faultString.clear();
}

void RpcResponseIq::setFault(qint64 code, const QString &string)
{
    m_fault = true;
    m_faultCode = code;
    m_faultString = string;
    // The struct is kept as the value too, because the writer encodes m_value for faults as well.
    // For example, setFault(4, "busy") is sent as faultCode 4 and faultString "busy", and parsing
    // restores both fields from that struct.
    m_value = QVariantMap { { QStringLiteral("faultCode"), code }, { QStringLiteral("faultString"), string } };
}

bool RpcResponseIq::isRpcResponseIq(const QDomElement &element)
{
    return element.tagName() == QLatin1String("iq")
        && element.attribute(QStringLiteral("type")) == QLatin1String("result")
        && !rpcChild(element, QStringLiteral("methodResponse")).isNull();
}

void RpcResponseIq::parseElementFromChild(const QDomElement &element)
{
    m_value = QVariant();
    m_fault = false;
    m_faultCode = 0;
    m_faultString.clear();
    m_wellFormed = true;
    const QDomElement response = rpcChild(element, QStringLiteral("methodResponse"));
    const QDomElement fault = response.firstChildElement(QStringLiteral("fault"));
    if (!fault.isNull()) {
        m_fault = true;
        bool ok = true;
        m_value = XmlRpc::readValue(fault.firstChildElement(QStringLiteral("value")), &ok);
        const QVariantMap map = m_value.toMap();
        // A missing member reads as 0 or an empty string and does not by itself make the answer
        // malformed; a fault value that is not a struct does.
        m_faultCode = map.value(QStringLiteral("faultCode")).toLongLong();
        m_faultString = map.value(QStringLiteral("faultString")).toString();
        m_wellFormed = ok && m_value.userType() == QMetaType::QVariantMap;
        return;
    }
    // firstChildElement() on a null element is null again, so a missing params and an empty one
    // both end in the check below. Only the first param is read.
    const QDomElement param
        = response.firstChildElement(QStringLiteral("params")).firstChildElement(QStringLiteral("param"));
    if (param.isNull())
        return; // no value: answered as absent
    bool ok = true;
    m_value = XmlRpc::readValue(param.firstChildElement(QStringLiteral("value")), &ok);
    m_wellFormed = ok;
}

void RpcResponseIq::toXmlElementFromChild(QXmlStreamWriter *writer) const
{
    startQuery(writer, QStringLiteral("methodResponse"));
    if (m_fault) {
        // A fault holds its value directly, without the params and param wrappers of a normal
        // answer.
        writer->writeStartElement(QStringLiteral("fault"));
        XmlRpc::writeValue(*writer, m_value);
        writer->writeEndElement();
    } else {
        writer->writeStartElement(QStringLiteral("params"));
        writeParam(writer, m_value);
        writer->writeEndElement();
    }
    writer->writeEndElement();
    writer->writeEndElement();
}
