#pragma once

#include "RYPServerService.h"

// "ryp.v21.server.communication.redirect": the user's call-forwarding rules, as records or
// as XML property-list data. The operations end in "delegte" as the clients name them.
// Answers carry (answer, fault).
class RYPServerRedirect : public RYPServerService {
    Q_OBJECT
public:
    Q_INVOKABLE RYPServerRedirect(QObject *delegate, XMPPConnection *xmppConnection);
    QString providedService() const override;

    Q_INVOKABLE bool getRedirectSettings(
        const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte);
    // The same query; the answer arrives as XML property-list data.
    Q_INVOKABLE bool getRedirectSettingsWithPlist(
        const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte);
    Q_INVOKABLE bool setRedirectSettings(const QVariant &redirectSettings, QObject *delegte);
    Q_INVOKABLE bool setRedirectSettingsWithPlist(const QByteArray &redirectSettings, QObject *delegte);
    Q_INVOKABLE bool setRedirectSetting(const QVariant &redirectSetting, QObject *delegte);
    Q_INVOKABLE bool setRedirectSettingWithPlist(const QByteArray &redirectSetting, QObject *delegte);

protected:
    const char *answerSelector(unsigned type) const override;
    bool isExpectedAnswer(unsigned type, const QVariant &value) const override;
    bool answersWithFault() const override { return true; }
    QVariant answerValue(unsigned type, const QVariant &value) const override;
};
