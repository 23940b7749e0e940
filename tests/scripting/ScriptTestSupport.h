#pragma once

// Shared by the scripting tests: the program's log as lines, the session's typed stand-in
// whose requests the test answers by hand, and script files.

#include "KVAgentRequest.h"
#include "LogCapture.h"
#include "RequestsDouble.h"
#include "SOASLLogger.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QVariant>

#include <memory>

// Logged out with no login coming: every request is answered at once as the session answers
// one it could not send.
inline void refuseRequests(RequestsDouble &requests)
{
    requests.setConnectionState(KVRequests::ConnectionNone);
    requests.autoAnswer
        = [](const RequestsDouble::Request &) { return KVAnswer::failure(KVAgentRequest::notSentText()); };
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}
