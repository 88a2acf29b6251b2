#pragma once
// The desktop's notification service (org.freedesktop.Notifications, over
// the D-Bus session bus). Desktops that show no system tray (stock GNOME)
// get the mode changes and warnings there that the tray's balloon shows
// elsewhere. Without Qt's D-Bus module (the Windows build) there is none.
#include <QString>

namespace kalamora {

class DesktopNotifications {
public:
    // Whether a notification service runs, or can be started, on the session bus.
    static bool available();
    // Sends one notification without waiting for the answer; each replaces
    // the one sent before, so mode changes do not pile up. False when no
    // session bus answers.
    static bool notify(const QString& title, const QString& message, bool warning, int timeout_ms);
};

}  // namespace kalamora
