#include "monitor/ui/TrayNotifier.h"

#include <QSystemTrayIcon>

void TrayNotifier::notify(const QString& title, const QString& text) {
    if (m_trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
        QSystemTrayIcon::supportsMessages()) {
        m_trayIcon->showMessage(title, text, QSystemTrayIcon::Information);
        return;
    }
    m_service.notify(title, text);
}
