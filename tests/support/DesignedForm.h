#pragma once

#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>
#include <Qt>
#include <QtGlobal>

class QWidget;

namespace varnel::testing {

// Compares a built form with the Designer file it was drawn in, so a form
// test needs no second copy of the design's places and sizes: the form's
// name and size, every named control's class, place and size (those not in a
// layout), the fonts the file sets, and the tab order. `uiFile` is relative
// to the top of the source tree ("monitor/ui/AboutForm.ui"). Under
// RightToLeft the designed places are expected mirrored in their parent, as
// the programs mirror them for a right-to-left language once a window is
// first shown. A label marked `varnelSizedToText` in the file must be at its
// designed place and exactly as large as its text; a form whose layout fixes
// its size is not held to the file's size. Returns one line per difference;
// empty when the form is as designed.
QStringList DifferencesFromDesign(const QWidget& form, const QString& uiFile,
                                  Qt::LayoutDirection direction = Qt::LeftToRight);

// The control a form's design names `name`. Forms hold their generated
// classes privately, so tests reach the controls by object name, as the
// design's names stay. A control that is missing, or not a T, ends the test
// program naming it, rather than leaving a null pointer for a later line.
template <typename T>
T* DesignedControl(const QObject* form, const char* name) {
    T* control = form->findChild<T*>(QLatin1String(name));
    if (!control)
        qFatal("%s has no control %s of the type asked", qPrintable(form->objectName()), name);
    return control;
}

}  // namespace varnel::testing
