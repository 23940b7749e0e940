/*
 * Carries signals from the handler to the event loop through a process-wide pipe, one byte per
 * signal.
 */
#include "SignalNotifier.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Global because a signal handler gets no object; -1 means not yet made.
int g_pipe[2] = { -1, -1 };

void onSignal(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &number, 1);
}

} // namespace

SignalNotifier::SignalNotifier(QObject *parent)
    : QObject(parent)
{
}

SignalNotifier::~SignalNotifier() = default;

SignalNotifier *SignalNotifier::watch(std::initializer_list<int> signals, QObject *parent)
{
    if (g_pipe[0] < 0) {
        if (::pipe(g_pipe) != 0)
            return nullptr;
        // Non-blocking on both ends: a full pipe cannot stall the handler, and readPipe's loop
        // ends once the pipe is empty.
        for (const int fd : g_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    auto *notifier = new SignalNotifier(parent);
    notifier->m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, notifier);
    connect(notifier->m_notifier, &QSocketNotifier::activated, notifier, &SignalNotifier::readPipe);
    // Handlers go in last, when the pipe they write to exists.
    for (const int signal : signals) {
        struct sigaction action { };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    return notifier;
}

void SignalNotifier::readPipe()
{
    unsigned char number = 0;
    while (::read(g_pipe[0], &number, 1) == 1)
        Q_EMIT received(int(number));
}
