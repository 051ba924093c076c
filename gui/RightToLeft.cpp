#include "gui/RightToLeft.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QWidget>

#include "gui/Translations.h"

namespace varnel {

namespace {

constexpr char kMirroredWidth[] = "varnelMirroredWidth";
constexpr char kKeepDesigned[] = "varnelKeepDesignedPosition";

// Only plain containers hold designed controls; a table, a combo box or a
// scroll area places its own parts and mirrors them itself.
bool IsPlainContainer(const QWidget* widget) {
    const QMetaObject* type = widget->metaObject();
    return type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject ||
           qobject_cast<const QGroupBox*>(widget) != nullptr;
}

bool PlacedByHand(const QWidget* child) {
    if (child->isWindow() || KeepsDesignedPosition(*child) || qobject_cast<const QSizeGrip*>(child))
        return false;
    const QLayout* layout = child->parentWidget()->layout();
    return layout == nullptr || layout->indexOf(child) < 0;
}

QList<QWidget*> HandPlacedChildren(QWidget* container) {
    QList<QWidget*> children;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (PlacedByHand(child))
            children << child;
    }
    return children;
}

// Keeps one window's designed controls mirrored. Lives as a child of the
// window, so it goes with it.
class DesignedPositionMirror : public QObject {
public:
    explicit DesignedPositionMirror(QWidget* window) : QObject(window) { watch(window); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize || m_busy)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QVariant mirroredWidth = widget->property(kMirroredWidth);
        if (mirroredWidth.isValid())
            return resizeContainer(widget, mirroredWidth.toInt(), event);
        // A control that grows, or shrinks, keeps its right edge: its leading edge
        // under this direction, as the left one is under the other.
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().isValid() && PlacedByHand(widget))
            widget->move(widget->x() + resize->oldSize().width() - resize->size().width(),
                         widget->y());
        return false;
    }

private:
    void watch(QWidget* container) {
        flip(container, container->width());
        container->setProperty(kMirroredWidth, container->width());
        container->installEventFilter(this);
        for (QWidget* child : HandPlacedChildren(container)) {
            if (IsPlainContainer(child))
                watch(child);
            else
                child->installEventFilter(this);
        }
    }

    static void flip(QWidget* container, int width) {
        for (QWidget* child : HandPlacedChildren(container))
            child->move(width - child->x() - child->width(), child->y());
    }

    // The form's own resize handling (controls that follow the bottom edge, a
    // table that grows) works in designed positions: it runs between taking the
    // mirror off for the old width and putting it back for the new one.
    bool resizeContainer(QWidget* container, int oldWidth, QEvent* event) {
        if (oldWidth == container->width())
            return false;
        m_busy = true;
        flip(container, oldWidth);
        static_cast<QObject*>(container)->event(event);
        flip(container, container->width());
        container->setProperty(kMirroredWidth, container->width());
        m_busy = false;
        return true;
    }

    bool m_busy = false;
};

// Mirrors each window as it is first shown, when its constructor has placed
// everything.
class RightToLeftWindows : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                MirrorDesignedPositions(widget);
        }
        return false;
    }
};

}  // namespace

void MirrorDesignedPositions(QWidget* window) {
    // A window with a layout (a message box, a file dialog, the usage window)
    // is Qt's to mirror, the corner grip it places by hand included.
    if (window->layoutDirection() != Qt::RightToLeft || window->layout() ||
        window->property(kMirroredWidth).isValid())
        return;
    new DesignedPositionMirror(window);
}

bool KeepsDesignedPosition(const QWidget& control) {
    return control.property(kKeepDesigned).toBool();
}

void KeepDesignedPosition(QWidget* control) {
    control->setProperty(kKeepDesigned, true);
}

void UseUserLanguage(const QString& program) {
    if (!InstallProgramTranslation(program))
        return;
    // The translation says which way its language reads, as Qt's own do.
    const bool rightToLeft = QCoreApplication::translate(
                                 "QGuiApplication", "QT_LAYOUT_DIRECTION") == QLatin1String("RTL");
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    if (rightToLeft)
        qApp->installEventFilter(new RightToLeftWindows(qApp));
}

}  // namespace varnel
