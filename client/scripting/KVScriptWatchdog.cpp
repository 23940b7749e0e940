/*
 * Runs a thread that sleeps until the armed deadline and then interrupts the engine. One mutex
 * guards the state shared with arm, disarm and interruptNow. The engine is touched only under that
 * mutex, so once disarm has returned the thread no longer holds a pointer to it; disarm must
 * therefore come before the engine is destroyed.
 */
#include "KVScriptWatchdog.h"

#include <QJSEngine>

// m_thread is declared last, so the mutex, condition and flags exist before watch() uses them.
KVScriptWatchdog::KVScriptWatchdog()
    : m_thread([this] { watch(); })
{
}

KVScriptWatchdog::~KVScriptWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void KVScriptWatchdog::arm(QJSEngine *engine, int limitMs)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_engine = engine;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        m_fired = false;
        if (m_shutDown) {
            engine->setInterrupted(true);
            m_fired = true;
        }
        // A watch that ends before the new deadline looks again then; waking the thread for
        // every handler call would cost two thread switches each.
        wake = m_idle || m_deadline < m_watchingUntil;
    }
    if (wake)
        m_changed.notify_all();
}

bool KVScriptWatchdog::disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_engine && !m_shutDown)
        m_engine->setInterrupted(false);
    m_engine = nullptr;
    return m_fired;
}

void KVScriptWatchdog::interruptNow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutDown = true;
    if (m_engine) {
        m_engine->setInterrupted(true);
        m_fired = true;
    }
}

void KVScriptWatchdog::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_engine || m_fired) {
            m_idle = true;
            m_changed.wait(lock);
            m_idle = false;
            continue;
        }
        m_watchingUntil = m_deadline;
        // The deadline may have moved meanwhile: woken at 5000 ms with a new deadline of 8000, the
        // check below fails and the loop waits again.
        m_changed.wait_until(lock, m_watchingUntil);
        if (m_engine && !m_fired && std::chrono::steady_clock::now() >= m_deadline) {
            m_engine->setInterrupted(true);
            m_fired = true;
        }
    }
}
