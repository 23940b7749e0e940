#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

// The process-wide local notifications ("RYVAgentDied", "CMConnectionStateChanged", ...):
// a name, an optional sender object and a user-info dictionary, delivered synchronously to
// every observer in the order they subscribed. Names stay plain strings so they are greppable.
//
// Thread: post and observe on the main thread; observers run on the posting thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter *defaultCenter();

    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    // Calls `handler` for every notification of `name` (all names when empty) whose object
    // is `object` (any object when null), until removeObserver() or until `observer` is
    // destroyed. The observer is not owned.
    using Handler = std::function<void(const QString &name, QObject *object, const QVariantMap &userInfo)>;
    void addObserver(QObject *observer, const QString &name, QObject *object, Handler handler);
    // Removes the observer's subscriptions for `name`, or all of them when `name` is empty.
    void removeObserver(QObject *observer, const QString &name = QString());

Q_SIGNALS:
    // Every posted notification, for observers that prefer a plain connection.
    void posted(const QString &name, QObject *object, const QVariantMap &userInfo);

private:
    NotificationCenter() = default;

    struct Observation {
        quint64 id;
        QPointer<QObject> observer;
        QString name;
        QPointer<QObject> object;
        bool anyObject;
        Handler handler;
    };
    QList<Observation> m_observations;
    quint64 m_nextId = 1;
};
