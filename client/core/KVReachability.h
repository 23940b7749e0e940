#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Whether the phone system's host can be reached: a network link other than loopback is
// up (not needed for a loopback host) and the host name resolved the last time it was
// looked up. Look-ups run in the background every RecheckIntervalMs; until the first
// answer the host counts as reachable, so a start never waits for name resolution.
//
// Thread: main thread.
class KVReachability : public QObject {
    Q_OBJECT
public:
    static constexpr int RecheckIntervalMs = 30 * 1000;

    explicit KVReachability(const QString &host, QObject *parent = nullptr);
    ~KVReachability() override;

    QString host() const { return m_host; }
    bool isReachable() const;
    static bool hasNetworkLink();

Q_SIGNALS:
    void reachabilityChanged(bool reachable);

private:
    void lookUp();

    const QString m_host;
    bool m_resolved = true;
    int m_lookupId = -1;
    QTimer *m_timer;
};
