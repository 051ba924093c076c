#pragma once

#include "monitor/core/DesktopNotifier.h"

class QSystemTrayIcon;

// Shows notifications as the tray icon's messages where the notification area
// supports them, and through the desktop's notification service where it has
// none (or there is no notification area at all).
class TrayNotifier : public varnel::DesktopNotifier {
public:
    explicit TrayNotifier(QSystemTrayIcon* trayIcon) : m_trayIcon(trayIcon) {}
    void notify(const QString& title, const QString& text) override;

private:
    QSystemTrayIcon* m_trayIcon;  // not owned
    varnel::FreedesktopNotifier m_service;
};
