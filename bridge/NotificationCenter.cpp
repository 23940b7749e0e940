/*
 * Delivers named notifications directly to registered handlers through one shared center.
 * Subscriptions sit in a single list in the order they were added, each with its own id. Posting
 * walks a copy of that list and checks each id against the live one, because handlers may change
 * it meanwhile. The list has no lock, so the calls belong on one thread.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>

#include <algorithm>

NotificationCenter *NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = [] {
        auto *c = new NotificationCenter;
        // Whichever thread asks first creates the center, so it is moved to the application's
        // thread if there is one.
        if (QCoreApplication::instance())
            c->moveToThread(QCoreApplication::instance()->thread());
        return c;
    }();
    return center;
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    // Copy first: a handler may add or remove observers while we deliver.
    const QList<Observation> observations = m_observations;
    for (const Observation &o : observations) {
        if (!o.observer)
            continue;
        if (!o.name.isEmpty() && o.name != name)
            continue;
        // The flag keeps a filter whose object was destroyed from turning into one that matches
        // any object.
        if (!o.anyObject && o.object != object)
            continue;
        // Skip observations removed by an earlier handler of this same post.
        const bool stillThere = std::any_of(
            m_observations.cbegin(), m_observations.cend(), [&o](const Observation &x) { return x.id == o.id; });
        if (stillThere)
            o.handler(name, object, userInfo);
    }
    Q_EMIT posted(name, object, userInfo);
}

void NotificationCenter::addObserver(QObject *observer, const QString &name, QObject *object, Handler handler)
{
    if (!observer || !handler)
        return;
    // Observers that were destroyed meanwhile are dropped here rather than tracked one by one.
    m_observations.erase(
        std::remove_if(m_observations.begin(), m_observations.end(), [](const Observation &o) { return !o.observer; }),
        m_observations.end());
    // Ids are never reused, so post cannot mistake a new subscription for a removed one.
    m_observations.append(Observation { m_nextId++, observer, name, object, object == nullptr, std::move(handler) });
}

void NotificationCenter::removeObserver(QObject *observer, const QString &name)
{
    m_observations.erase(std::remove_if(m_observations.begin(), m_observations.end(),
                             [&](const Observation &o) {
                                 return (o.observer == observer || !o.observer) && (name.isEmpty() || o.name == name);
                             }),
        m_observations.end());
}
