#include "monitor/ui/TrayNotifier.h"

#include <QSystemTrayIcon>

namespace varnel {

void TrayNotifier::notify(const QString& title, const QString& text) {
    if (m_trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
        QSystemTrayIcon::supportsMessages()) {
        m_trayIcon->showMessage(title, text, QSystemTrayIcon::Information);
        return;
    }
    if (m_desktop)
        m_desktop->notify(title, text);
}

}  // namespace varnel
