#pragma once

#include <QString>

// Numbers from tel: and callto: links handed to the client by the desktop (a link clicked in a
// browser or mail program). Links are outside input: anything over MaximumURLLength, any
// malformed percent escape, percent escapes that do not decode to valid UTF-8 and control
// characters give no number. What was ignored is written as debug lines.
//
// Thread: any; the functions keep no state.
namespace KVTelURI {

// Characters; no phone number comes near, and longer texts are not looked at.
constexpr int MaximumURLLength = 1024;

// The number of a "tel:" link (RFC 3966 subset): visual separators kept, a phone-context
// starting with "+" made part of the number, ";x-immediate" sets *immediate. Empty when the
// link gives no number.
QString phoneNumberFromTelURI(const QString &uri, bool *immediate);

// The number of a "callto:" link: "callto:[//]NUMBER[+type=phone]".
QString phoneNumberFromCalltoURI(const QString &uri);

// A link of either kind (other schemes: no number); writes the "url: %@" debug line first.
QString phoneNumberFromURL(const QString &url, bool *immediate);

// Percent escapes decoded as UTF-8; *ok false for a malformed escape, invalid UTF-8 or a
// control character in the result.
QString percentDecoded(const QString &text, bool *ok);

} // namespace KVTelURI
