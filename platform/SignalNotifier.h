#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns POSIX signals into a Qt signal delivered from the event loop: the handler only writes
// the signal number into a self-pipe, which the event loop reads (nothing else is safe inside
// a signal handler). One per process; main thread only.
class SignalNotifier : public QObject {
    Q_OBJECT
public:
    // Installs the handler for each of `signals`. Null when the pipe cannot be made.
    static SignalNotifier *watch(std::initializer_list<int> signals, QObject *parent = nullptr);
    ~SignalNotifier() override;

Q_SIGNALS:
    void received(int signal);

private:
    explicit SignalNotifier(QObject *parent);
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
