#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace varnel {

// Shows a short message on the desktop and does not wait for it.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const QString& title, const QString& text) = 0;
};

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

// Hands each notification to a function: for a monitor without a desktop,
// whose messages go to the standard error.
class FunctionNotifier : public DesktopNotifier {
public:
    explicit FunctionNotifier(std::function<void(const QString&, const QString&)> show)
        : m_show(std::move(show)) {}
    void notify(const QString& title, const QString& text) override { m_show(title, text); }

private:
    std::function<void(const QString&, const QString&)> m_show;
};

}  // namespace varnel
