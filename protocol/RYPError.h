#pragma once

#include <QString>
#include <QVariantMap>

// Error objects travel as dictionaries {domain, code, userInfo} so that they cross process
// boundaries like any other payload.
inline const QString RYPErrorDomainKey = QStringLiteral("domain");
inline const QString RYPErrorCodeKey = QStringLiteral("code");
inline const QString RYPErrorUserInfoKey = QStringLiteral("userInfo");

// Domain of the transport's socket errors; their codes are BSD socket error numbers
// (38..61 are the network errors, e.g. 60 timed out, 61 connection refused) whatever the
// host system numbers them, so that receivers can classify them alike everywhere.
inline const QString RYPSocketErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

inline QVariantMap RYPMakeError(const QString &domain, qint64 code, const QVariantMap &userInfo = {})
{
    return { { RYPErrorDomainKey, domain }, { RYPErrorCodeKey, code }, { RYPErrorUserInfoKey, userInfo } };
}
