#pragma once

#include <QFont>
#include <QStringList>

namespace monitorfonts {

// The forms are laid out for Tahoma; where it is missing, the narrowest common
// sans-serif faces keep the captions clear of their values.
inline QFont tahoma(int pointSize, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace monitorfonts
