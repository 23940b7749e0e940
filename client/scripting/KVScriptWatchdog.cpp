#include "KVScriptWatchdog.h"

#include <QJSEngine>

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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_engine = engine;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        m_fired = false;
        if (m_shutDown) {
            engine->setInterrupted(true);
            m_fired = true;
        }
    }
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
            m_changed.wait(lock);
            continue;
        }
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_engine && !m_fired
            && std::chrono::steady_clock::now() >= m_deadline) {
            m_engine->setInterrupted(true);
            m_fired = true;
        }
    }
}
