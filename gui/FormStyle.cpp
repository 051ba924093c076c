#include "gui/FormStyle.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace varnel {

namespace {

QStringList StandInFaces() {
    return {QStringLiteral("DejaVu Sans Condensed"),
            QStringLiteral("Liberation Sans Narrow"),
            QStringLiteral("Nimbus Sans Narrow"),
            QStringLiteral("Liberation Sans"),
            QStringLiteral("Arial"),
            QStringLiteral("Sans Serif")};
}

}  // namespace

void UseDesignedFaces() {
    // Qt tries a missing family's substitutes, in order, before its own
    // fallback, which lets a Designer file name the one face it was drawn with.
    static const bool once = [] {
        for (const QString& designed : {QStringLiteral("Tahoma"), QStringLiteral("MS Sans Serif")})
            QFont::insertSubstitutions(designed, StandInFaces());
        return true;
    }();
    Q_UNUSED(once);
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
