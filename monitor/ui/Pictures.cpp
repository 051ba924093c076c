#include "monitor/ui/Pictures.h"

#include <QBitmap>
#include <QColor>
#include <QPainter>
#include <QString>

// Resources of a static library are not registered unless something refers to
// them, so the first use of a picture does it.
static void RegisterMonitorResources() {
    Q_INIT_RESOURCE(monitor);
}

namespace varnel {
namespace {

void EnsureResources() {
    static const bool registered = (RegisterMonitorResources(), true);
    (void)registered;
}

QIcon SizedIcon(const QString& stem) {
    EnsureResources();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48})
        icon.addFile(QStringLiteral(":/monitor/%1-%2.png").arg(stem).arg(size), QSize(size, size));
    return icon;
}

}  // namespace

QImage Background() {
    EnsureResources();
    return QImage(QStringLiteral(":/monitor/background.png"));
}

QRegion WindowShape(const QImage& picture, QSize windowSize) {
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

QIcon TrayIcon(int index) {
    return SizedIcon(index == 1 ? QStringLiteral("tray-connected")
                                : QStringLiteral("tray-disconnected"));
}

QIcon CloseGlyph() {
    EnsureResources();
    return QIcon(QStringLiteral(":/monitor/close.png"));
}

QIcon ApplicationIcon() {
    EnsureResources();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/monitor/app-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace varnel
