#include "gui/FormStyle.h"

#include <QGuiApplication>
#include <QScreen>

namespace varnel {

QFont DesignedFont(const QString& family) {
    QFont font;
    font.setFamilies({family, QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
    return font;
}

QFont TahomaFont(int pointSize, bool bold) {
    QFont font = DesignedFont(QStringLiteral("Tahoma"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace varnel
