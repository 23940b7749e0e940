/*
 * Combines two signs of reachability: a cached look-up result in m_resolved and the state of the
 * network interfaces, read afresh on each query. The constructor looks the host up at once and
 * then on every timer tick, and the callback in lookUp() stores and announces a changed result. An
 * empty or loopback host starts no timer and always counts as reachable.
 */
#include "KVReachability.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTimer>

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

KVReachability::KVReachability(const QString &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_timer(new QTimer(this))
{
    if (m_host.isEmpty() || isLoopbackHost(m_host))
        return;
    connect(m_timer, &QTimer::timeout, this, &KVReachability::lookUp);
    m_timer->start(RecheckIntervalMs);
    lookUp();
}

KVReachability::~KVReachability()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
}

bool KVReachability::hasNetworkLink()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

bool KVReachability::isReachable() const
{
    if (m_host.isEmpty() || isLoopbackHost(m_host))
        return true;
    return m_resolved && hasNetworkLink();
}

void KVReachability::lookUp()
{
    // A tick that arrives while an answer is still pending is dropped; the callback frees the slot
    // by setting the id back to -1.
    if (m_lookupId >= 0)
        return;
    m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo &info) {
        m_lookupId = -1;
        const bool resolved = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
        // m_resolved starts as true, so a successful first look-up emits nothing and a failed one
        // does.
        if (resolved != m_resolved) {
            m_resolved = resolved;
            Q_EMIT reachabilityChanged(isReachable());
        }
    });
}
