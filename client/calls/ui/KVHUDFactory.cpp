/*
 * Decides between the program's own windows and desktop notifications, and builds the matching
 * controller for a layout name. The function that makeHUDFactory returns checks the layout name
 * first and then asks KVCurrentPanelStyle, so a changed setting takes effect with the next panel.
 */
#include "KVHUDFactory.h"

#include "KVAddressManager.h"
#include "KVHUDWindowController.h"
#include "KVNotificationPanel.h"
#include "SOASLLogger.h"
#include "Settings.h"

#include <QGuiApplication>
#include <QPointer>

const QString KVPanelStyleDefaultsKey = QStringLiteral("PanelStyle");
const char *const KVPanelStyleEnvironmentVariable = "ORVANTI_PANEL_STYLE";

KVPanelStyle KVCurrentPanelStyle()
{
    QString style = qEnvironmentVariable(KVPanelStyleEnvironmentVariable).trimmed().toLower();
    // The setting is read only when the environment gives nothing. An environment value of "auto"
    // or a misspelt one therefore skips the setting and goes straight to the platform test below.
    if (style.isEmpty())
        style = Settings::client().value(KVPanelStyleDefaultsKey).toString().trimmed().toLower();
    if (style == QLatin1String("panel"))
        return KVPanelStyle::Panel;
    if (style == QLatin1String("notification"))
        return KVPanelStyle::Notification;
    // A program cannot place its own windows on Wayland.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? KVPanelStyle::Notification
                                                                                : KVPanelStyle::Panel;
}

KVHUDFactory makeHUDFactory(KVAddressManager *addressManager)
{
    // Should the manager be destroyed while the factory lives on, later panels get null instead of
    // a dangling pointer.
    QPointer<KVAddressManager> manager(addressManager);
    return [manager](const QString &layoutName) -> KVHUDController * {
        // KVHUDWindowController takes any name but MonitorLayout for the message layout, so
        // unknown names have to stop here.
        if (layoutName != QLatin1String(KVHUDController::MonitorLayout)
            && layoutName != QLatin1String(KVHUDController::MessageLayout)) {
            SOASLLogger::shared()->error("No panel layout %@", layoutName);
            return nullptr;
        }
        if (KVCurrentPanelStyle() == KVPanelStyle::Notification)
            return new KVNotificationPanel(layoutName);
        return new KVHUDWindowController(layoutName, manager);
    };
}
