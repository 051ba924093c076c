#pragma once

#include <QFont>
#include <QString>

namespace varnel {

// The viewer's forms are laid out for a face of the system they were drawn on.
// Where it is missing, these look-alikes of about its width keep every caption
// inside its control; both forms take them from here so they cannot drift apart.
inline QFont ViewerFormFont(const QString& designedFamily) {
    QFont font;
    font.setFamilies({designedFamily, QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    return font;
}

}  // namespace varnel
