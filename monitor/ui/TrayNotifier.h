#pragma once

#include "monitor/core/DesktopNotifier.h"

class QSystemTrayIcon;

namespace varnel {

// Shows notifications as the tray icon's messages where the notification area
// supports them, and through the desktop's notification service where it has
// none (or there is no notification area at all).
class TrayNotifier : public DesktopNotifier {
public:
    // `desktop` may be null: then only the tray shows anything. Neither is owned.
    TrayNotifier(QSystemTrayIcon* trayIcon, DesktopNotifier* desktop)
        : m_trayIcon(trayIcon), m_desktop(desktop) {}
    void notify(const QString& title, const QString& text) override;

private:
    QSystemTrayIcon* m_trayIcon;
    DesktopNotifier* m_desktop;
};

}  // namespace varnel
