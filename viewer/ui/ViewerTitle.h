#pragma once

#include <QCoreApplication>
#include <QString>

namespace varnel {

// The application title: the main window's caption and that of the boxes the
// program raises itself. It is not made the display name of the application,
// which the window system would append to every other window's caption.
inline QString ViewerTitle() {
    return QCoreApplication::translate("Varscan", "Varnel Viewer");
}

}  // namespace varnel
