#pragma once

#include <QString>

#include <atomic>

// Request ids unique within the process; shared by every service so that answers can be
// matched across services by id alone. Thread-safe.
class XMPPIqIdGenerator {
public:
    static XMPPIqIdGenerator *sharedGeneratpor();
    QString nextId();

private:
    XMPPIqIdGenerator() = default;
    std::atomic<quint64> m_next { 1 };
};
