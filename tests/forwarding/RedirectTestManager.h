#pragma once

// A stand-in for the connection manager in the window's widget tests: it records the redirect
// requests the window sends and lets the test answer them as the agent would, by calling the
// answer operations on the delegate it was given.

#include "NotificationCenter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

class RedirectTestManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint connectionState READ connectionState NOTIFY connectionStateChanged)
public:
    struct Request {
        QString operation;
        QVariantList args; // without the delegate
        QPointer<QObject> delegate;
    };
    QList<Request> requests;
    QStringList errorMessages;
    bool accept = true; // what the operations answer

    uint connectionState() const { return m_state; }
    void setConnectionState(uint state)
    {
        m_state = state;
        Q_EMIT connectionStateChanged();
        NotificationCenter::defaultCenter()->post(QStringLiteral("CMConnectionStateChanged"), this);
    }

    Q_INVOKABLE bool getRedirectSettingsWithPlist(
        const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte)
    {
        requests.append({ QStringLiteral("getRedirectSettingsWithPlist"),
            { restriction, orderProperty, orderDirection }, delegte });
        return accept;
    }
    Q_INVOKABLE bool setRedirectSettingsWithPlist(const QByteArray &redirectSettings, QObject *delegte)
    {
        requests.append({ QStringLiteral("setRedirectSettingsWithPlist"), { redirectSettings }, delegte });
        return accept;
    }
    Q_INVOKABLE void showErrorMessage(const QString &text) { errorMessages.append(text); }

    int count(const QString &operation) const
    {
        int n = 0;
        for (const Request &r : requests)
            n += r.operation == operation;
        return n;
    }

Q_SIGNALS:
    void connectionStateChanged();

private:
    uint m_state = 2;
};
