#pragma once

// A stand-in for the desktop's notification service, for tests.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace varnel::testing {

// org.freedesktop.Notifications: Notify(app_name s, replaces_id u, app_icon s,
// summary s, body s, actions as, hints a{sv}, expire_timeout i) -> id u,
// GetCapabilities() -> as, GetServerInformation() -> (s, s, s, s),
// CloseNotification(id u) with the NotificationClosed signal. A call with
// other arguments is refused, as a server's generated adaptor refuses it.
class NotificationServer : public QDBusVirtualObject {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    struct Notice {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        int expireTimeout;
    };
    std::vector<Notice> notices;
    // Called for each notification taken, after it is recorded.
    std::function<void(const Notice&)> onNotice;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kService) {
            connection.send(message.createErrorReply(QDBusError::UnknownInterface, {}));
            return true;
        }
        const QString member = message.member();
        const QList<QVariant> in = message.arguments();
        QDBusMessage reply;
        if (member == QLatin1String("Notify")) {
            if (message.signature() != QLatin1String("susssasa{sv}i")) {
                reply = message.createErrorReply(QDBusError::InvalidArgs, message.signature());
            } else {
                notices.push_back({in[0].toString(), in[1].toUInt(), in[3].toString(),
                                   in[4].toString(), in[7].toInt()});
                if (onNotice)
                    onNotice(notices.back());
                const uint id = in[1].toUInt() != 0 ? in[1].toUInt() : ++m_lastId;
                reply = message.createReply(QVariant::fromValue(id));
            }
        } else if (member == QLatin1String("GetCapabilities")) {
            reply = message.createReply(QStringList{QStringLiteral("body")});
        } else if (member == QLatin1String("GetServerInformation")) {
            reply = message.createReply(QVariantList{QStringLiteral("stand-in"),
                                                     QStringLiteral("varnel tests"),
                                                     QStringLiteral("1"), QStringLiteral("1.2")});
        } else if (member == QLatin1String("CloseNotification") &&
                   message.signature() == QLatin1String("u")) {
            QDBusMessage closed =
                QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed"));
            closed << in[0].toUInt() << 3U;
            connection.send(closed);
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        return true;
    }

private:
    uint m_lastId = 0;
};

}  // namespace varnel::testing
