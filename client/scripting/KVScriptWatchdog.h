#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QJSEngine;

// Interrupts a script that runs longer than its time limit: the run thread arms it around
// every piece of script it starts, and its own thread sets the engine's interrupt flag when
// the deadline passes (QJSEngine::setInterrupted is safe from any thread).
class KVScriptWatchdog {
public:
    KVScriptWatchdog();
    ~KVScriptWatchdog();
    KVScriptWatchdog(const KVScriptWatchdog &) = delete;
    KVScriptWatchdog &operator=(const KVScriptWatchdog &) = delete;

    void arm(QJSEngine *engine, int limitMs);
    // Answers whether the limit passed; clears the engine's interrupt flag for its next run.
    bool disarm();
    // Stops the armed script now (the client shuts down); later arms interrupt at once.
    void interruptNow();

private:
    void watch();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QJSEngine *m_engine = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_watchingUntil;
    bool m_idle = false;
    bool m_fired = false;
    bool m_shutDown = false;
    bool m_stop = false;
    std::thread m_thread;
};
