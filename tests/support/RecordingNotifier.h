/*
 * A DesktopNotifier that appends each title and text to `notices` in call order; the defaulted
 * comparison lets a test check the list whole.
 */
#pragma once

#include <QString>
#include <vector>

#include "monitor/core/DesktopNotifier.h"

namespace varnel::testing {

// Records the notifications instead of showing them.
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

}  // namespace varnel::testing
