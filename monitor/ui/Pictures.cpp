#include "monitor/ui/Pictures.h"

#include <QBitmap>
#include <QColor>
#include <QPainter>
#include <QString>

// Resources of a static library are not registered unless something refers to
// them, so the first use of a picture does it.
static void registerMonitorResources() {
    Q_INIT_RESOURCE(monitor);
}

namespace varnel {
namespace {

void ensureResources() {
    static const bool registered = (registerMonitorResources(), true);
    (void)registered;
}

QIcon sizedIcon(const QString& stem) {
    ensureResources();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48})
        icon.addFile(QStringLiteral(":/monitor/%1-%2.png").arg(stem).arg(size), QSize(size, size));
    return icon;
}

}  // namespace

QImage background() {
    ensureResources();
    return QImage(QStringLiteral(":/monitor/background.png"));
}

QRegion windowShape(const QImage& picture, QSize windowSize) {
    QImage ground(windowSize, QImage::Format_RGB32);
    ground.fill(Qt::black);
    {
        QPainter painter(&ground);
        painter.drawImage(0, 0, picture);
    }
    // As with QPixmap::createMaskFromColor, MaskInColor leaves the matching
    // pixels out of the bitmap's region once it has been through QBitmap.
    return QRegion(QBitmap::fromImage(ground.createMaskFromColor(qRgb(0, 0, 0), Qt::MaskInColor)));
}

QIcon trayIcon(int index) {
    return sizedIcon(index == 1 ? QStringLiteral("tray-connected")
                                : QStringLiteral("tray-disconnected"));
}

QIcon closeGlyph() {
    ensureResources();
    return QIcon(QStringLiteral(":/monitor/close.png"));
}

QIcon applicationIcon() {
    ensureResources();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/monitor/app-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace varnel
