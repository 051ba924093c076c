#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

#include "monitor/core/DesktopNotifier.h"

namespace varnel {

// The desktop's notification service (org.freedesktop.Notifications) on the
// session bus, or on the bus given. The call is not waited for: a hung or
// missing service must not hold the monitor's timer.
class FreedesktopNotifier : public DesktopNotifier {
public:
    // The session bus, reached only when there is something to say: most
    // runs never warn, and a monitor without a desktop may have no bus.
    FreedesktopNotifier() = default;
    explicit FreedesktopNotifier(const QDBusConnection& bus) : m_bus(bus) {}
    void notify(const QString& title, const QString& text) override;

private:
    std::optional<QDBusConnection> m_bus;
};

}  // namespace varnel
