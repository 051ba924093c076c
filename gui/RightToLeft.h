#pragma once

#include <QString>

class QWidget;

namespace varnel {

// The forms place their controls at designed positions, which Qt does not
// mirror for a right-to-left language as it mirrors a layout. Under a
// right-to-left layout direction this mirrors them in the window (x becomes
// parent width - x - width), keeps them mirrored when the window is resized and
// keeps a control's leading (right) edge where it is when the control grows.
// Controls in a layout, and the insides of other widgets (a table's scroll
// bars), are Qt's to mirror, as is a window with a layout. Does nothing under
// a left-to-right direction, and nothing the second time for the same window.
void MirrorDesignedPositions(QWidget* window);

// Leaves a control where the design put it under either direction: one drawn
// over a spot of a picture that is not mirrored with it (a box or a button
// painted into a window's background).
void KeepDesignedPosition(QWidget* control);
// Whether KeepDesignedPosition was called for the control.
bool KeepsDesignedPosition(const QWidget& control);

// What every program's main() calls once its application object exists: loads
// the user's language (Translations.h) and, when that language reads right to
// left, lays the application out right to left and mirrors every window's
// designed positions as it is first shown.
void UseUserLanguage(const QString& program);

}  // namespace varnel
