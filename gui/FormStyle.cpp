#include "gui/FormStyle.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace varnel {

namespace {

QStringList standInFaces() {
    return {QStringLiteral("DejaVu Sans Condensed"),
            QStringLiteral("Liberation Sans Narrow"),
            QStringLiteral("Nimbus Sans Narrow"),
            QStringLiteral("Liberation Sans"),
            QStringLiteral("Arial"),
            QStringLiteral("Sans Serif")};
}

}  // namespace

QFont DesignedFont(const QString& family) {
    QFont font;
    font.setFamilies(QStringList{family} + standInFaces());
    return font;
}

void UseDesignedFaces() {
    // Qt tries a missing family's substitutes, in order, before its own
    // fallback, which is exactly what DesignedFont's family list does.
    static const bool once = [] {
        for (const QString& designed : {QStringLiteral("Tahoma"), QStringLiteral("MS Sans Serif")})
            QFont::insertSubstitutions(designed, standInFaces());
        return true;
    }();
    Q_UNUSED(once);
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
