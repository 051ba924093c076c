#pragma once

#include <QIcon>
#include <QImage>
#include <QRegion>
#include <QSize>

// The monitor's pictures, compiled in as Qt resources.
namespace varnel {

// The status window's 400 x 250 background; black is its transparent colour.
QImage Background();
// The part of a window of `windowSize` that is not black once `picture` is
// drawn at its top-left corner on a black ground: the window's shape.
QRegion WindowShape(const QImage& picture, QSize windowSize);
// The tray pictures: index 0 while not connected, 1 while connected.
QIcon TrayIcon(int index);
QIcon CloseGlyph();
QIcon ApplicationIcon();

}  // namespace varnel
