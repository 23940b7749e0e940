#pragma once

// XML-RPC values as they travel inside jabber:iq:rpc stanzas.
//
// Mapping (writing / reading):
//   QString                      <string>            (a null QString is written as the empty string)
//   integers (any width)         <i4> when the value fits 32 bits, else <i8>; reading takes
//                                <int>, <i4> and <i8> alike and answers qint64
//   bool                         <boolean>1</boolean> / 0
//   double                       <double>
//   QByteArray                   <base64>; reading skips line breaks and blanks inside
//   QDateTime / QDate            <dateTime.iso8601> in the canonical form YYYYMMDDTHH:MM:SS, always
//                                UTC (milliseconds dropped). Reading accepts the canonical form
//                                (taken as UTC) and the extended ISO 8601 forms with or without
//                                fraction and offset ("1998-07-17T14:08:55Z", "...+02:00"); a form
//                                without offset is taken as UTC. The result is a UTC QDateTime.
//   QVariantList / QStringList   <array><data>...</data></array>
//   QVariantMap / QVariantHash   <struct><member><name/><value/></member>...</struct> (read as QVariantMap)
//   invalid QVariant             <nil/>; reading <nil/> answers an invalid QVariant
//   untyped <value>text</value>  read as QString
//
// Stateless and reentrant; usable from any thread.

#include <QVariant>

class QDomElement;
class QXmlStreamWriter;

namespace XmlRpc {

// Writes one <value> element.
void writeValue(QXmlStreamWriter &writer, const QVariant &value);

// Reads one <value> element. On malformed input answers an invalid QVariant and sets *ok to
// false; <nil/> answers an invalid QVariant with *ok true.
QVariant readValue(const QDomElement &valueElement, bool *ok = nullptr);

// The canonical dateTime.iso8601 text of a date (UTC), and the parser behind readValue.
QString formatDateTime(const QDateTime &dateTime);
QDateTime parseDateTime(const QString &text);

} // namespace XmlRpc
