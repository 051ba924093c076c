#pragma once

#include <QString>
#include <functional>
#include <utility>

namespace varnel {

// Shows a short message on the desktop and does not wait for it.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const QString& title, const QString& text) = 0;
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
