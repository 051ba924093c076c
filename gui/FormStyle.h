#pragma once

#include <QFont>
#include <QLatin1String>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

namespace varnel {

// The forms were drawn for faces of another system ("Tahoma", and
// "MS Sans Serif" for the viewer's main window). Where the face is missing,
// the same stand-ins follow it in every program, narrowest first, so each
// caption stays inside the control it was laid out for.
QFont DesignedFont(const QString& family);
// The face most forms were drawn with, in points.
QFont TahomaFont(int pointSize, bool bold = false);

// Makes the designed faces named in a form's Designer file ("Tahoma",
// "MS Sans Serif") fall back to the same stand-ins as DesignedFont, for the
// whole application. A form calls it before it builds itself from its file;
// the second and later calls do nothing.
void UseDesignedFaces();

// Moves a window so that it, frame included where the frame is known, lies in
// the middle of the primary screen's free area.
void CentreOnScreen(QWidget* window);

// Gives a control its design name, which tests find it by, and its designed
// place and size.
template <typename Control>
Control* PlaceControl(Control* control, const char* name, const QRect& geometry) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

// The same for a control that sizes itself to its text, as a label does.
template <typename Control>
Control* PlaceControl(Control* control, const char* name, QPoint topLeft) {
    control->setObjectName(QLatin1String(name));
    control->move(topLeft);
    control->adjustSize();
    return control;
}

}  // namespace varnel
