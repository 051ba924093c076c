#pragma once

class QWidget;

namespace varnel {

// The forms were drawn for faces of another system ("Tahoma", and
// "MS Sans Serif" for the viewer's main window), which their Designer files
// name. Where such a face is missing, this makes the same stand-ins follow it
// in every program, narrowest first, so each caption stays inside the control
// it was laid out for. For the whole application; a form calls it before it
// builds itself from its file, and the second and later calls do nothing.
void UseDesignedFaces();

// Moves a window so that it, frame included where the frame is known, lies in
// the middle of the primary screen's free area.
void CentreOnScreen(QWidget* window);

}  // namespace varnel
