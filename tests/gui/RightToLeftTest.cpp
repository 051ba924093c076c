// The mirroring of designed forms, on a small form shaped like the programs'
// own: controls at designed positions, a bottom row that follows the bottom
// edge, a table that grows with the window, a plain panel with its own
// controls, a label that grows with its text, a layout Qt mirrors itself, and
// a control kept where the design put it.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "gui/RightToLeft.h"

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 200;

class DesignedForm : public QWidget {
public:
    DesignedForm() {
        resize(kWidth, kHeight);
        button = new QPushButton(QStringLiteral("OK"), this);
        button->setGeometry(8, 160, 60, 25);
        label = new QLabel(QStringLiteral("Name:"), this);
        label->move(100, 10);
        label->adjustSize();
        grid = new QTableView(this);
        grid->setGeometry(8, 40, 284, 100);
        panel = new QWidget(this);
        panel->setGeometry(200, 150, 90, 40);
        inner = new QPushButton(QStringLiteral("x"), panel);
        inner->setGeometry(5, 5, 30, 20);
        kept = new QLabel(QStringLiteral("12:00"), this);
        kept->setGeometry(250, 10, 40, 20);
        varnel::KeepDesignedPosition(kept);
        boxed = new QWidget(this);
        boxed->setGeometry(100, 150, 80, 40);
        auto* layout = new QHBoxLayout(boxed);
        laidOut = new QPushButton(QStringLiteral("y"), boxed);
        layout->addWidget(laidOut);
    }

    QPushButton* button;
    QLabel* label;
    QTableView* grid;
    QWidget* panel;
    QLabel* kept;
    QPushButton* inner;
    QWidget* boxed;
    QPushButton* laidOut;

protected:
    // As the viewer does: the bottom row keeps its distance from the bottom
    // edge, the table takes the rest, all in designed positions.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        grid->resize(width() - 16, height() - 100);
        button->move(button->x(), height() - 40);
    }
};

}  // namespace

class RightToLeftTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }

    void designedPositionsAreMirroredAndStaySo() {
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        DesignedForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int laidOutX = form.laidOut->x();
        varnel::MirrorDesignedPositions(&form);
        varnel::MirrorDesignedPositions(&form);  // once is all it does

        struct Case {
            const char* what;
            QWidget* widget;
            int designedX;
            QWidget* parent;
        };
        const auto check = [&](const char* when) {
            const Case cases[] = {
                {"button", form.button, 8, &form},
                {"label", form.label, 100, &form},
                {"table", form.grid, 8, &form},
                {"panel", form.panel, 200, &form},
                {"control in the panel", form.inner, 5, form.panel},
                {"panel with a layout", form.boxed, 100, &form},
            };
            for (const Case& c : cases) {
                const int expected = c.parent->width() - c.designedX - c.widget->width();
                QVERIFY2(c.widget->x() == expected,
                         qPrintable(QStringLiteral("%1, %2: x is %3, not %4")
                                        .arg(QLatin1String(when), QLatin1String(c.what))
                                        .arg(c.widget->x())
                                        .arg(expected)));
            }
            // A layout's controls are Qt's to mirror; a kept control stays.
            QCOMPARE_EQ(form.laidOut->x(), laidOutX);
            QCOMPARE_EQ(form.kept->x(), 250);
        };
        check("shown");

        form.resize(kWidth + 120, kHeight + 60);
        QCOMPARE_EQ(form.button->y(), kHeight + 60 - 40);
        QCOMPARE_EQ(form.grid->width(), kWidth + 120 - 16);
        check("widened");

        form.resize(kWidth, kHeight);
        check("narrowed again");

        // A label sized to its text keeps its right edge when the text grows.
        const int rightEdge = form.label->geometry().right();
        form.label->setText(QStringLiteral("A much longer name:"));
        form.label->adjustSize();
        QCOMPARE_EQ(form.label->geometry().right(), rightEdge);
    }

    // A message box or a file dialog places its corner grip by hand and
    // mirrors it itself.
    void windowsWithALayoutAreLeftToQt() {
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        QWidget window;
        window.resize(kWidth, kHeight);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(new QPushButton(QStringLiteral("OK")));
        auto* byHand = new QLabel(QStringLiteral("grip"), &window);
        byHand->setGeometry(10, 10, 30, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        varnel::MirrorDesignedPositions(&window);
        QCOMPARE_EQ(byHand->x(), 10);
    }

    void leftToRightFormsAreLeftAsDesigned() {
        DesignedForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        varnel::MirrorDesignedPositions(&form);
        form.resize(kWidth + 50, kHeight);
        QCOMPARE_EQ(form.button->x(), 8);
        QCOMPARE_EQ(form.label->x(), 100);
        QCOMPARE_EQ(form.grid->x(), 8);
        QCOMPARE_EQ(form.inner->x(), 5);
    }
};

QTEST_MAIN(RightToLeftTest)
#include "RightToLeftTest.moc"
