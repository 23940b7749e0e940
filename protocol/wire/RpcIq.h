#pragma once

// jabber:iq:rpc stanzas: an XML-RPC methodCall inside an IQ "set", answered by an IQ
// "result" with a methodResponse (one value or a fault). Values are encoded by XmlRpcValue.
//
//   <iq type="set" id="..." to="...">
//     <query xmlns="jabber:iq:rpc"><methodCall>
//       <methodName>ryp.v21.server.connection.probe</methodName>
//       <params><param><value>...</value></param>...</params>     (<params/> for a call without parameters)
//     </methodCall></query>
//   </iq>
//   <iq type="result" id="...">
//     <query xmlns="jabber:iq:rpc"><methodResponse>
//       <params><param><value>...</value></param></params>
//         or <fault><value><struct> faultCode (int), faultString (string) </struct></value></fault>
//     </methodResponse></query>
//   </iq>
//
// A call is always written with <params>, empty when there are none: XML-RPC allows leaving it
// out, but common XML-RPC readers refuse such a call. Both forms are read.
// A transport-level failure is an ordinary IQ "error" and is not modelled here.
// Value types; copyable like every QXmppStanza.

#include <QVariant>

#include <QXmppIq.h>

extern const char *const RpcNamespace; // "jabber:iq:rpc"

class RpcCallIq : public QXmppIq {
public:
    RpcCallIq();

    QString method() const { return m_method; }
    void setMethod(const QString &method) { m_method = method; }

    // The positional parameters.
    QVariantList params() const { return m_params; }
    void setParams(const QVariantList &params);
    // False only for a parsed call that came without <params>.
    bool hasParams() const { return m_hasParams; }

    // False after parse() when a value or the method name was malformed.
    bool isWellFormed() const { return m_wellFormed; }

    static bool isRpcCallIq(const QDomElement &element);

protected:
    void parseElementFromChild(const QDomElement &element) override;
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
    QString m_method;
    QVariantList m_params;
    bool m_hasParams = true;
    bool m_wellFormed = true;
};

class RpcResponseIq : public QXmppIq {
public:
    RpcResponseIq();
    // An answer addressed back to the caller of `call`, with its id.
    static RpcResponseIq answering(const RpcCallIq &call);

    // The answered value; for a fault, the fault struct {faultCode, faultString}.
    QVariant value() const { return m_value; }
    void setValue(const QVariant &value);

    bool isFault() const { return m_fault; }
    qint64 faultCode() const { return m_faultCode; }
    QString faultString() const { return m_faultString; }
    void setFault(qint64 code, const QString &string);

    bool isWellFormed() const { return m_wellFormed; }

    static bool isRpcResponseIq(const QDomElement &element);

protected:
    void parseElementFromChild(const QDomElement &element) override;
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
    QVariant m_value;
    bool m_fault = false;
    qint64 m_faultCode = 0;
    QString m_faultString;
    bool m_wellFormed = true;
};
