/*
 * Shows a notification through the desktop's Notify call without waiting for the reply.
 */
#include "monitor/linux/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace varnel {

void FreedesktopNotifier::notify(const QString& title, const QString& text) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("varnel")}};
    // Notify's arguments in order: app name, 0 for a new notification, icon, summary, body, no
    // actions, hints, and -1 for the server's default timeout.
    call << QStringLiteral("Varnel") << 0U << QStringLiteral("varnel") << title << text
         << QStringList() << hints << -1;
    (m_bus ? *m_bus : QDBusConnection::sessionBus()).asyncCall(call);
}

}  // namespace varnel
