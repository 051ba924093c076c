#pragma once

#include <QProgressBar>

namespace varnel {

// A bar whose range is empty (a file under 1 KiB) is drawn empty rather than as
// the style's endless busy indicator: the download it stands for does end.
class FormProgressBar : public QProgressBar {
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
