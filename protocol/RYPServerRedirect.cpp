/*
 * Reads and writes redirect settings through the server, taking and giving them either as variants
 * or as property-list data. The setters for data parse it and go on through the variant setters,
 * so both forms share the same checks, request types and delegate methods. The getters share one
 * server method and differ only in their type, which makes answerValue turn a type 2 answer into
 * XML before the delegate is called.
 */
#include "RYPServerRedirect.h"

#include "RYPVocabulary.h"
#include "SOASLLogger.h"
#include "ZNTPropertyList.h"

namespace {

// These helpers ask whether a value converts, not whether it has exactly that type, so a
// QStringList also counts as an array. The setters therefore send the result of toList or toMap,
// not the value they were given.
bool isArray(const QVariant &v) { return v.canConvert<QVariantList>(); }
bool isDictionary(const QVariant &v) { return v.canConvert<QVariantMap>(); }
} // namespace

RYPServerRedirect::RYPServerRedirect(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

QString RYPServerRedirect::providedService() const { return RYPServerRedirectService; }

bool RYPServerRedirect::getRedirectSettings(
    const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte)
{
    if (!delegte) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    return callServerMethod(RYPGetRedirectSettingsMethod,
        QVariantList { orEmpty(restriction), orEmpty(orderProperty), orEmpty(orderDirection) }, delegte, 1);
}

bool RYPServerRedirect::getRedirectSettingsWithPlist(
    const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte)
{
    if (!delegte) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    // Type 2 is the only difference from getRedirectSettings; sent as type 1, the answer would
    // reach the other delegate method unconverted.
    return callServerMethod(RYPGetRedirectSettingsMethod,
        QVariantList { orEmpty(restriction), orEmpty(orderProperty), orEmpty(orderDirection) }, delegte, 2);
}

bool RYPServerRedirect::setRedirectSettings(const QVariant &redirectSettings, QObject *delegte)
{
    if (!redirectSettings.isValid() || !delegte) {
        SOASLLogger::shared()->debug(
            "%s redirectSettings %@ or delegate %@ is nil", Q_FUNC_INFO, redirectSettings, delegte);
        return false;
    }
    if (!isArray(redirectSettings)) {
        SOASLLogger::shared()->debug("%s redirectSettings %@ is a %s, not an array of redirect settings", Q_FUNC_INFO,
            redirectSettings, redirectSettings.typeName());
        return false;
    }
    // The explicit QVariant wraps the whole list as one parameter: two settings give a parameter
    // list of length 1 whose single entry holds both.
    return callServerMethod(
        RYPSetRedirectSettingsMethod, QVariantList { QVariant(redirectSettings.toList()) }, delegte, 3);
}

bool RYPServerRedirect::setRedirectSettingsWithPlist(const QByteArray &redirectSettings, QObject *delegte)
{
    if (redirectSettings.isEmpty() || !delegte) {
        SOASLLogger::shared()->debug(
            "%s redirectSettings %@ or delegate %@ is nil", Q_FUNC_INFO, redirectSettings, delegte);
        return false;
    }
    const QVariant settings = ZNTPropertyList::fromData(redirectSettings);
    SOASLLogger::shared()->debug("%s redirectSettings %@", Q_FUNC_INFO, settings);
    // The parsed value gets the same checks as a direct call, so an invalid one is refused there
    // with false. The answer arrives as type 3, under the same delegate method as for
    // setRedirectSettings.
    return setRedirectSettings(settings, delegte);
}

bool RYPServerRedirect::setRedirectSetting(const QVariant &redirectSetting, QObject *delegte)
{
    if (!redirectSetting.isValid() || !delegte) {
        SOASLLogger::shared()->debug(
            "%s redirectSetting %@ or delegate %@ is nil", Q_FUNC_INFO, redirectSetting, delegte);
        return false;
    }
    if (!isDictionary(redirectSetting)) {
        SOASLLogger::shared()->debug("%s redirectSetting %@ is a %s, not a redirect setting dictionary", Q_FUNC_INFO,
            redirectSetting, redirectSetting.typeName());
        return false;
    }
    // The map is sent as the single parameter, without an enclosing list; this is what separates
    // type 4 from type 3.
    return callServerMethod(
        RYPSetRedirectSettingMethod, QVariantList { QVariant(redirectSetting.toMap()) }, delegte, 4);
}

bool RYPServerRedirect::setRedirectSettingWithPlist(const QByteArray &redirectSetting, QObject *delegte)
{
    if (redirectSetting.isEmpty() || !delegte) {
        SOASLLogger::shared()->debug(
            "%s redirectSetting %@ or delegate %@ is nil", Q_FUNC_INFO, redirectSetting, delegte);
        return false;
    }
    const QVariant setting = ZNTPropertyList::fromData(redirectSetting);
    SOASLLogger::shared()->debug("%s redirectSetting %@", Q_FUNC_INFO, setting);
    // A parsed root that does not convert to a dictionary is refused by setRedirectSetting, and no
    // request goes out.
    return setRedirectSetting(setting, delegte);
}

const char *RYPServerRedirect::answerSelector(unsigned type) const
{
    switch (type) {
    case 1:
        return "rypServerRedirectReceivedGetRedirectSettings";
    case 2:
        return "rypServerRedirectReceivedGetRedirectSettingsWithPlist";
    case 3:
        return "rypServerRedirectReceivedSetRedirectSettings";
    case 4:
        return "rypServerRedirectReceivedSetRedirectSetting";
    default:
        return nullptr;
    }
}

// Called by handleAnswer after isExpectedAnswer has accepted the value, and not for faults, which
// reach the delegate unconverted.
QVariant RYPServerRedirect::answerValue(unsigned type, const QVariant &value) const
{
    if (type != 2)
        return value;
    QByteArray data;
    QString error;
    if (!ZNTPropertyList::write(value, ZNTPropertyList::Format::Xml, &data, &error)) {
        SOASLLogger::shared()->error("%s answer is no property list: %@", Q_FUNC_INFO, error);
        // The delegate is still called in this case, with both the answer and the fault invalid.
        return QVariant();
    }
    return data;
}

bool RYPServerRedirect::isExpectedAnswer(unsigned type, const QVariant &value) const
{
    // The check runs before answerValue, so for type 2 it also sees the list from the server, not
    // the XML made from it.
    return type == 1 || type == 2 ? isList(value) : true;
}
