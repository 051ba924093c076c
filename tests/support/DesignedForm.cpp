/*
 * Reads a Designer file with QDomDocument and walks it beside a built widget tree, collecting each
 * mismatch as one line of text. The public entry checks the top widget's name, size and font. It
 * then recurses through nested widget, layout and item elements, matching each designed widget to
 * a built child by object name and comparing its class, geometry and font. Last, it checks the
 * designed tab stops against the focus chain. Every helper takes the same differences list by
 * reference and only appends to it, so one run can report many mismatches.
 */
#include "tests/support/DesignedForm.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFont>
#include <QLayout>
#include <QRect>
#include <QStyle>
#include <QWidget>

#include <optional>

#include "gui/RightToLeft.h"

namespace varnel::testing {

namespace {

// Gives text like "(10,20 80x24)" for a rect at 10,20 sized 80 by 24, the form every geometry
// difference uses.
QString RectText(const QRect& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Returns the first direct property child with the given name attribute, or a null element if
// there is none. A null result still allows chained firstChildElement calls, which then also
// return null.
QDomElement Property(const QDomElement& widget, const QString& name) {
    for (QDomElement p = widget.firstChildElement(QStringLiteral("property")); !p.isNull();
         p = p.nextSiblingElement(QStringLiteral("property"))) {
        if (p.attribute(QStringLiteral("name")) == name)
            return p;
    }
    return {};
}

// A missing child or non-numeric text reads as 0, because toInt fails to 0.
int IntOf(const QDomElement& parent, const QString& tag) {
    return parent.firstChildElement(tag).text().toInt();
}

// Returns nullopt when the widget has no geometry rect, which callers take to mean there is
// nothing to compare. A missing x, y, width or height part becomes 0.
std::optional<QRect> DesignedGeometry(const QDomElement& widget) {
    const QDomElement rect =
        Property(widget, QStringLiteral("geometry")).firstChildElement(QStringLiteral("rect"));
    if (rect.isNull())
        return std::nullopt;
    return QRect(IntOf(rect, QStringLiteral("x")), IntOf(rect, QStringLiteral("y")),
                 IntOf(rect, QStringLiteral("width")), IntOf(rect, QStringLiteral("height")));
}

// Checks only the font parts the design names, as text against the built font. Parts the design
// leaves out keep whatever the widget inherits, unchecked.
void CompareFont(const QDomElement& designed, const QWidget& built, QStringList& differences) {
    const QDomElement font =
        Property(designed, QStringLiteral("font")).firstChildElement(QStringLiteral("font"));
    if (font.isNull())
        return;
    const QFont& actual = built.font();
    const QString name = built.objectName();
    // Each mismatch becomes a line such as "okButton: font size is 9, designed 10".
    auto expect = [&](const QString& what, const QString& wanted, const QString& got) {
        if (wanted != got)
            differences
                << QStringLiteral("%1: font %2 is %3, designed %4").arg(name, what, got, wanted);
    };
    const auto value = [&](const char* tag) { return font.firstChildElement(QLatin1String(tag)); };
    if (!value("family").isNull())
        expect(QStringLiteral("family"), value("family").text(), actual.family());
    // Point size is compared as a decimal string. A font sized in pixels has pointSize() -1, so it
    // never matches a designed point size.
    if (!value("pointsize").isNull())
        expect(QStringLiteral("size"), value("pointsize").text(),
               QString::number(actual.pointSize()));
    // Designer writes booleans as the text true or false, so the built flags are rendered the same
    // way before comparing.
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    if (!value("bold").isNull())
        expect(QStringLiteral("bold"), value("bold").text(), flag(actual.bold()));
    if (!value("italic").isNull())
        expect(QStringLiteral("italic"), value("italic").text(), flag(actual.italic()));
    if (!value("underline").isNull())
        expect(QStringLiteral("underline"), value("underline").text(), flag(actual.underline()));
}

// Set in a Designer file on a label that grows with its text: its place is
// the design's, its size the one its text needs.
bool SizedToText(const QDomElement& widget) {
    // Only the exact text true counts; a missing property reads as empty and gives false.
    return Property(widget, QStringLiteral("varnelSizedToText"))
               .firstChildElement(QStringLiteral("bool"))
               .text() == QLatin1String("true");
}

// A control placed by its parent's layout gets its geometry from that layout, so its designed rect
// is not checked. indexOf is -1 when the control is not an item of the layout.
bool InLayout(const QWidget& control) {
    const QWidget* parent = control.parentWidget();
    const QLayout* layout = parent ? parent->layout() : nullptr;
    return layout != nullptr && layout->indexOf(&control) >= 0;
}

// Layout and item elements are passed through without checks. Each widget element's own children
// are walked after it, so controls inside containers are reached. Built controls are looked up
// anywhere below form, not only under the matching parent.
void CompareControls(const QDomElement& designedParent, const QWidget& form,
                     Qt::LayoutDirection direction, QStringList& differences) {
    // Controls sit directly in a widget, or in the items of its layout.
    for (QDomElement child = designedParent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("layout") ||
            child.tagName() == QLatin1String("item")) {
            CompareControls(child, form, direction, differences);
            continue;
        }
        if (child.tagName() != QLatin1String("widget"))
            continue;
        const QString name = child.attribute(QStringLiteral("name"));
        const QString type = child.attribute(QStringLiteral("class"));
        const auto* built = form.findChild<const QWidget*>(name);
        // The continue also skips the recursion, so the children of a missing container are not
        // reported one by one.
        if (!built) {
            differences
                << QStringLiteral("%1: no such control (a %2 in the design)").arg(name, type);
            continue;
        }
        // inherits accepts the designed class or any subclass of it, so a built subclass passes.
        if (!built->inherits(type.toLatin1().constData()))
            differences << QStringLiteral("%1: is a %2, designed a %3")
                               .arg(name, QLatin1String(built->metaObject()->className()), type);
        if (const auto designed = DesignedGeometry(child); designed && !InLayout(*built)) {
            QRect expected = *designed;
            // Keeps the designed top-left but expects the text's size: designed (10,20 80x24) with
            // a size hint of 95x24 expects (10,20 95x24).
            if (SizedToText(child))
                expected.setSize(built->sizeHint());
            // Mirroring comes after text sizing, so the mirrored x uses the final width. In a
            // 400-wide parent, (10,20 80x24) becomes (310,20 80x24).
            if (direction == Qt::RightToLeft && !varnel::KeepsDesignedPosition(*built))
                expected =
                    QStyle::visualRect(Qt::RightToLeft, built->parentWidget()->rect(), expected);
            if (built->geometry() != expected)
                differences << QStringLiteral("%1: placed at %2, designed %3")
                                   .arg(name, RectText(built->geometry()), RectText(expected));
        }
        // Fonts are checked even for controls in a layout. Children are walked afterwards, so
        // widgets nested in this one are compared too.
        CompareFont(child, *built, differences);
        CompareControls(child, form, direction, differences);
    }
}

// Stops are resolved by name in design order. Unknown names are reported and dropped, so order is
// then checked only among the stops that were found.
void CompareTabOrder(const QDomElement& ui, const QWidget& form, QStringList& differences) {
    QList<const QWidget*> stops;
    for (QDomElement stop = ui.firstChildElement(QStringLiteral("tabstops"))
                                .firstChildElement(QStringLiteral("tabstop"));
         !stop.isNull(); stop = stop.nextSiblingElement(QStringLiteral("tabstop"))) {
        if (const auto* widget = form.findChild<const QWidget*>(stop.text()))
            stops << widget;
        else
            differences << QStringLiteral("tab stop %1: no such control").arg(stop.text());
    }
    // Each stop must be the next of the designed stops that Tab reaches; the
    // insides of a compound control may come between.
    for (qsizetype i = 0; i + 1 < stops.size(); ++i) {
        // Walks the focus chain from stop i until it meets stop i+1, any other designed stop, or
        // stop i again. Only meeting i+1 first passes. With stops A, B, C, the chain A, inner
        // part, B passes, while A, C, B fails because C comes first.
        const QWidget* next = stops[i]->nextInFocusChain();
        while (next != stops[i] && next != stops[i + 1] && !stops.contains(next))
            next = next->nextInFocusChain();
        if (next != stops[i + 1])
            differences << QStringLiteral("tab order: %1 is not followed by %2")
                               .arg(stops[i]->objectName(), stops[i + 1]->objectName());
    }
}

}  // namespace

// The path is joined to VARNEL_SOURCE_DIR, which the build must define. A read or parse failure
// returns a single line, and no comparison is made.
QStringList DifferencesFromDesign(const QWidget& form, const QString& uiFile,
                                  Qt::LayoutDirection direction) {
    QFile file(QStringLiteral(VARNEL_SOURCE_DIR "/") + uiFile);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read %1").arg(file.fileName())};
    QDomDocument document;
    QString error;
    int errorLine = 0;
    if (!document.setContent(&file, &error, &errorLine))
        return {QStringLiteral("%1: %2 at line %3").arg(uiFile, error).arg(errorLine)};

    QStringList differences;
    const QDomElement ui = document.documentElement();
    const QDomElement top = ui.firstChildElement(QStringLiteral("widget"));
    if (form.objectName() != top.attribute(QStringLiteral("name")))
        differences << QStringLiteral("form named %1, designed %2")
                           .arg(form.objectName(), top.attribute(QStringLiteral("name")));
    // A layout that fixes the form's size makes it as large as its controls' texts need.
    const bool sizedByLayout =
        form.layout() && form.layout()->sizeConstraint() == QLayout::SetFixedSize;
    // Only the form's size is compared, not its position, and not at all when its layout fixes the
    // size.
    if (const auto designed = DesignedGeometry(top);
        designed && !sizedByLayout && form.size() != designed->size())
        differences << QStringLiteral("form is %1x%2, designed %3x%4")
                           .arg(form.width())
                           .arg(form.height())
                           .arg(designed->width())
                           .arg(designed->height());
    CompareFont(top, form, differences);
    CompareControls(top, form, direction, differences);
    // Tab order is checked last, so its lines follow those for the controls.
    CompareTabOrder(ui, form, differences);
    return differences;
}

}  // namespace varnel::testing
