#pragma once

#include <QString>

#include <sys/types.h>

// Thin helpers over the Unix-domain socket calls the connection and the server need.
namespace ipc::unixsocket {

// The uid and pid of the process at the other end of a connected socket.
bool peerCredentials(int fd, uid_t *uid, pid_t *pid);
// A connected, non-blocking stream socket to `path`, or -1 with the reason in *error.
int connectTo(const QString &path, QString *error);
// Fills a sockaddr_un; false when the path does not fit.
bool fillAddress(const QString &path, void *address, QString *error);

} // namespace ipc::unixsocket
