#pragma once

#include <QDBusConnection>
#include <QString>
#include <vector>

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
    FreedesktopNotifier();
    explicit FreedesktopNotifier(const QDBusConnection& bus);
    void notify(const QString& title, const QString& text) override;

private:
    QDBusConnection m_bus;
};

// Records the notifications instead of showing them; for tests.
class RecordingNotifier : public DesktopNotifier {
public:
    struct Notice {
        QString title;
        QString text;
        bool operator==(const Notice&) const = default;
    };
    void notify(const QString& title, const QString& text) override {
        notices.push_back({title, text});
    }
    std::vector<Notice> notices;
};

}  // namespace varnel
