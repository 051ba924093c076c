// The main window driven through its controls, found by their object names, on
// the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/LocaleText.h"
#include "gui/Translations.h"
#include "logs/LogTableModel.h"
#include "logs/LogTexts.h"
#include "tests/support/DesignedForm.h"
#include "tests/support/LogFiles.h"
#include "viewer/ui/CellDelegate.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/OpenDialog.h"
#include "viewer/ui/QueryForm.h"
#include "viewer/ui/RowCopy.h"
#include "viewer/ui/StringGrid.h"
#include "viewer/ui/UsageWindow.h"

// The viewer's forms and their services.
using namespace varnel;
using varnel::testing::DesignedControl;

using varnel::testing::MakeHeader;
using varnel::testing::MakeRecord;
using varnel::testing::WriteLog;

namespace {

// The tests add fractions to this day value for times of day: +0.25 shows as TimeText of a quarter
// of the day, and +1 is the next day.
const varnel::DateTime kNov19 = 38675.0;

// Stands in for the user at every modal window the main window opens: boxes
// reach the viewer's services, where they are recorded and confirmed; dialogs
// run for real and, once up, go to a handler (rejected when there is none).
class ModalWatcher {
public:
    // Each box text the window raises is appended here in order, so tests can compare the whole
    // sequence, for example two entries after two failed reads.
    QStringList messages;
    // Kept parallel to messages: the same index gives the box's title.
    QStringList titles;
    // Runs inside the dialog's own event loop; when it is empty the dialog is simply rejected.
    std::function<void(QDialog*)> onDialog;

    // The lambdas capture this, so the returned services must not outlive the watcher; cleanup
    // deletes Form1 before the watcher for that reason.
    ViewerServices services() {
        ViewerServices services;
        // Nothing is shown and no button is pressed: the message is only recorded, which counts as
        // confirmed.
        services.showMessage = [this](const ViewerMessage& message) {
            messages << message.text;
            titles << message.title;
        };
        // The queued call runs only once exec() has started its event loop, so the handler sees
        // the dialog already up, and exec() then returns whatever the handler or the fallback
        // reject decided.
        services.runDialog = [this](QDialog* dialog) {
            QMetaObject::invokeMethod(
                dialog,
                [this, dialog] {
                    if (onDialog)
                        onDialog(dialog);
                    // A handler that left the dialog up is done with it.
                    if (dialog->isVisible())
                        dialog->reject();
                },
                Qt::QueuedConnection);
            // Blocks until the queued call accepts or rejects the dialog; without that call queued
            // first, the test would hang here.
            return dialog->exec();
        };
        return services;
    }
};

// A missing control stops the whole run through qFatal instead of failing one check, so callers
// never get a null pointer back; the same happens when Form1 does not exist.
template <typename T>
T* Control(const char* name) {
    T* widget = Form1 ? Form1->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// Tries a label first, then a push button, then a line edit; a name matching none of these stops
// the run inside Control.
QString Text(const char* name) {
    if (auto* label = Form1->findChild<QLabel*>(QLatin1String(name)))
        return label->text();
    if (auto* button = Form1->findChild<QPushButton*>(QLatin1String(name)))
        return button->text();
    return Control<QLineEdit>(name)->text();
}

// Types the path into the open dialog's name box and confirms, as a user would.
void ChooseFile(QFileDialog* dialog, const QString& path) {
    // The name box exists only in Qt's own widget-based file dialog, so a native dialog would stop
    // the run here.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        qFatal("the Open dialog has no name box");
    name->setText(path);
    // accept is virtual, so the file dialog's own accept runs and reads the typed name as a user's
    // choice.
    static_cast<QDialog*>(dialog)->accept();
}

// What a label or tool tip shows of its text: markup rendered, plain text as it is.
QString ShownText(const QString& text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

void Click(const char* name) {
    Control<QPushButton>(name)->click();
}

// Read again on each call, since reloading a log can give the view a different model.
QAbstractItemModel* Grid() {
    return Control<QTableView>("StringGrid1")->model();
}

// The table as the grid shows it: titles first, then each row's cells.
QStringList RowsOf(int column) {
    QStringList cells{Grid()->headerData(column, Qt::Horizontal).toString()};
    for (int row = 0; row < Grid()->rowCount(); ++row)
        cells << Grid()->index(row, column).data().toString();
    return cells;
}

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private:
    // Holds every log and folder the tests make, and also serves as ALLUSERSPROFILE, so the
    // viewer's log folder is looked for inside it.
    QTemporaryDir m_dir;
    ModalWatcher* m_watcher = nullptr;
    // Rewritten by init before every test, since several tests overwrite it with their own
    // records.
    QString m_log;       // three records
    QString m_otherLog;  // one record

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    // Set once, before any window is made, so every StartVarscan resolves its log folder inside
    // the temporary directory.
    void initTestCase() { qputenv("ALLUSERSPROFILE", m_dir.path().toLocal8Bit()); }

    // The three records last one hour, thirty minutes and one minute, and send 100, 200 and 300
    // bytes; later checks such as 01:31:00 and 600B add these up.
    void init() {
        m_log = path("alice.vrd");
        WriteLog(m_log.toStdString(), MakeHeader("alice", kNov19 + 0.75),
                 {MakeRecord(kNov19 + 0.25, 3600000, 100, 1000, 115200, "Office", "9092111"),
                  MakeRecord(kNov19 + 0.5, 1800000, 200, 2000, 56000, "Home", "0211"),
                  MakeRecord(kNov19 + 0.6, 60000, 300, 3000, 33600, "Office", "9092333")});
        // The upper-case extension checks that opening does not depend on letter case.
        m_otherLog = path("bob.VRD");
        WriteLog(m_otherLog.toStdString(), MakeHeader("bob", kNov19),
                 {MakeRecord(kNov19 + 1, 5000, 1, 2)});
        m_watcher = new ModalWatcher;
    }

    // The form goes first because its services still call into the watcher.
    void cleanup() {
        delete Form1;
        delete m_watcher;
        m_watcher = nullptr;
    }

    void startsEmptyWithTheDesignedWindow() {
        // An empty path starts the window with no log loaded.
        StartVarscan(QString(), m_watcher->services());
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnel Viewer"));
        QVERIFY(QueryForm);
        // Compares the built window with its Designer file and returns a line for each difference,
        // which becomes the failure message.
        const QStringList differences =
            varnel::testing::DifferencesFromDesign(*Form1, QStringLiteral("viewer/ui/MainForm.ui"));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
        const struct {
            const char* name;
            const char* text;
        } controls[] = {
            {"Button3", "&Hijri Date"},
            {"Button1", "&Open"},
            {"Button4", "Make a &Query"},
            {"Button2", "&Close"},
            {"Edit1", ""},
            {"Edit2", ""},
            {"Edit3", ""},
            {"Label2", "Windows Username:"},
            {"Label3", "Last Update : "},
            {"Label1", "Used Time :"},
            {"Label4", "Sent:"},
            {"Label5", "Received:"},
        };
        // Covers labels, buttons and line edits alike through Text, which finds each kind by name.
        for (const auto& c : controls)
            QCOMPARE(Text(c.name), QString::fromUtf8(c.text));
        // Tab order from the table round the bottom boxes.
        const char* order[] = {"StringGrid1", "Edit1",   "Button1", "Button2",
                               "Button3",     "Button4", "Edit2",   "Edit3"};
        // Each step walks the focus chain past widgets that take no tab focus, such as labels,
        // until it reaches the next one a Tab press would land on; eight names give seven pairs.
        for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
            QWidget* next = Control<QWidget>(order[i])->nextInFocusChain();
            while (next && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next ? next->objectName() : QString(), QString::fromUtf8(order[i + 1]));
        }
        // The design table: two rows, no titles.
        QCOMPARE(Grid()->rowCount(), 1);
        // Eleven columns: the row-number column and ten fields, as in the copy test, where columns
        // 1 to 10 give ten fields.
        QCOMPARE(Grid()->columnCount(), 11);
        QCOMPARE(RowsOf(1), QStringList({"", ""}));
        // As designed, but for the row numbers, which are as wide as seven digits need.
        const int widths[] = {36, 125, 63, 65, 71, 56, 63, 62, 53, 51, 58};
        for (int column = 1; column < 11; ++column)
            QCOMPARE(Control<QTableView>("StringGrid1")->columnWidth(column), widths[column]);
        // The row-number column is checked only as a lower bound, since its width depends on the
        // font's digits.
        QVERIFY(Control<QTableView>("StringGrid1")->columnWidth(0) >= widths[0]);
        QVERIFY(m_watcher->messages.isEmpty());

        // With no log open the query button only raises the box; the caption staying unchanged
        // shows no query was started.
        Click("Button4");
        QCOMPARE(m_watcher->messages, QStringList{"Please open a file at first!"});
        QCOMPARE(m_watcher->titles, QStringList{"Varnel Viewer"});
        QCOMPARE(Text("Button4"), QStringLiteral("Make a &Query"));
    }

    // The window opens as designed and grows: the table with it, the row below
    // the table along the bottom edge, the rest where it was.
    void windowGrowsWithItsTable() {
        StartVarscan(m_log, m_watcher->services());
        QVERIFY(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
        // The minimum is the designed size, so the window can grow but never shrink below its
        // design.
        QCOMPARE(Form1->minimumSize(), QSize(755, 414));
        QVERIFY(Form1->maximumWidth() > 4000 && Form1->maximumHeight() > 4000);
        const char* const bottomRow[] = {"Button1", "Button4", "Button2", "Edit1", "Edit2",
                                         "Edit3",   "Label1",  "Label4",  "Label5"};
        // Taken before any resize, so later positions are compared against the design and not
        // against an earlier resize.
        std::map<QString, QRect> designed;
        for (const char* name : bottomRow)
            designed[QLatin1String(name)] = Control<QWidget>(name)->geometry();
        const QRect hijri = Control<QWidget>("Button3")->geometry();
        const QRect label2 = Control<QWidget>("Label2")->geometry();

        // For 1000 by 700 the growth is 245 by 286: the table becomes 982 by 631 at (8, 33), and
        // every bottom-row control moves down 286 pixels while keeping its x.
        const auto check = [&](QSize size) {
            QCOMPARE(Form1->size(), size);
            const QSize grown = size - QSize(755, 414);
            QCOMPARE(Control<QWidget>("StringGrid1")->geometry(),
                     QRect(8, 33, 737 + grown.width(), 345 + grown.height()));
            for (const char* name : bottomRow)
                QCOMPARE(Control<QWidget>(name)->geometry(),
                         designed[QLatin1String(name)].translated(0, grown.height()));
            QCOMPARE(Control<QWidget>("Button3")->geometry(), hijri);
            QCOMPARE(Control<QWidget>("Label2")->geometry(), label2);
        };
        Form1->resize(1000, 700);
        check(QSize(1000, 700));
        Form1->showMaximized();
        // Maximizing is done asynchronously by the platform, so the state and then the new size
        // are waited for before checking.
        QTRY_VERIFY(Form1->isMaximized());
        QTRY_VERIFY(Form1->size() != QSize(1000, 700));
        check(Form1->size());
        Form1->showNormal();
        Form1->resize(755, 414);
        check(QSize(755, 414));
        // Never smaller than the design.
        Form1->resize(500, 300);
        check(QSize(755, 414));
    }

    // The row numbers of a log of a million connections fit their column.
    void rowNumbersOfSevenDigitsFit() {
        StartVarscan(m_log, m_watcher->services());
        auto* view = Control<QTableView>("StringGrid1");
        // A cell keeps the style's margin on both sides of its text and has the
        // grid line at its right.
        const int margin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // Digits can differ in width within a font, so the smallest seven-digit number and two
        // runs of one digit are all tried.
        for (const char* number : {"1000000", "8888888", "9999999"})
            QVERIFY2(
                view->fontMetrics().horizontalAdvance(QLatin1String(number)) + 2 * margin + 1 <=
                    view->columnWidth(0),
                number);
    }

    // A hint longer than the screen is wide is broken into lines that fit it,
    // and still reads as the cell does.
    void longHintWrapsOnTheScreen() {
        // The phrase carries <, > and & so that a wrapped hint can also be checked for showing
        // markup characters as text; the loop stops past 240 characters and the result is cut to
        // 255.
        const std::string words = [] {
            std::string text;
            while (text.size() < 240)
                text += "Dial-up <connection> & more ";
            return text.substr(0, 256 - 1);
        }();
        // A single run with no spaces, so the hint has no word breaks to wrap at.
        const std::string oneWord(256 - 1, 'W');
        for (const std::string& name : {words, oneWord}) {
            WriteLog(m_log.toStdString(), MakeHeader(),
                     {MakeRecord(kNov19, 1000, 0, 0, 0, name.c_str())});
            StartVarscan(m_log, m_watcher->services());
            // A hint needs a shown window to appear over.
            Form1->show();
            auto* view = Control<QTableView>("StringGrid1");
            // The hint reflects the selected cell, so that cell is made current before the mouse
            // rests on it.
            view->setCurrentIndex(view->model()->index(0, 2));
            const QPoint over = view->visualRect(view->model()->index(0, 2)).center();
            // A tool-tip event at the cell's centre stands in for the mouse resting there.
            QHelpEvent help(QEvent::ToolTip, over, view->viewport()->mapToGlobal(over));
            QApplication::sendEvent(view->viewport(), &help);
            QTRY_VERIFY(QToolTip::isVisible());
            QString shown = ShownText(QToolTip::text(), Qt::AutoText);
            // Wrapping only adds line breaks, so once they are removed the hint must read exactly
            // as the cell text.
            shown.remove(u'\n');
            QCOMPARE(shown, QString::fromStdString(name));
            QWidget* tip = nullptr;
            // The visible tool tip is found among the top-level widgets by the class name Qt gives
            // its tip label.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->inherits("QTipLabel") && w->isVisible())
                    tip = w;
            }
            QVERIFY(tip);
            const QRect screen = tip->screen()->geometry();
            QVERIFY2(screen.contains(tip->geometry()),
                     qPrintable(QStringLiteral("tip %1 wide on a screen %2 wide")
                                    .arg(tip->width())
                                    .arg(screen.width())));
            QToolTip::hideText();
            // The next name starts a fresh window from the rewritten log.
            delete Form1;
        }
    }

    // Switching the calendar leaves the user where they were in the table,
    // also when the file changed meanwhile and is read again.
    void calendarSwitchKeepsTheSelectedCellAndTheScrollPosition() {
        std::vector<varnel::ConnectionRecord> records;
        // Records are an hour apart (i / 24 of a day) and record i lasts i seconds, giving 300
        // rows, enough to scroll.
        for (int i = 0; i < 300; ++i)
            records.push_back(MakeRecord(kNov19 + i / 24.0, 1000u * static_cast<unsigned>(i)));
        WriteLog(m_log.toStdString(), MakeHeader(), records);
        StartVarscan(m_log, m_watcher->services());
        Form1->resize(755, 414);
        auto* view = Control<QTableView>("StringGrid1");
        const QModelIndex cell = view->model()->index(200, 3);
        view->setCurrentIndex(cell);
        // Rows 199 to 201 by columns 2 to 4 make a three-by-three block, hence the nine selected
        // indexes checked below.
        view->selectionModel()->select(
            QItemSelection(view->model()->index(199, 2), view->model()->index(201, 4)),
            QItemSelectionModel::ClearAndSelect);
        view->scrollTo(cell, QAbstractItemView::PositionAtCenter);
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
        const int vertical = view->verticalScrollBar()->value();
        const int horizontal = view->horizontalScrollBar()->value();
        // A position above zero shows the scroll really moved, so keeping it across a switch means
        // something.
        QVERIFY(vertical > 0);
        const QModelIndexList selected = view->selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 9);

        // Checks current cell, selection and both scroll positions together; step names which
        // switch broke them.
        const auto unchanged = [&](const char* step) {
            QVERIFY2(view->currentIndex() == view->model()->index(200, 3), step);
            QVERIFY2(view->selectionModel()->selectedIndexes().size() == 9, step);
            QVERIFY2(view->selectionModel()->isSelected(view->model()->index(201, 4)), step);
            QVERIFY2(view->verticalScrollBar()->value() == vertical, step);
            QVERIFY2(view->horizontalScrollBar()->value() == horizontal, step);
        };
        Click("Button3");
        // The first row's start time now leads with its Solar Hijri date.
        QVERIFY(view->model()->index(0, 1).data().toString().startsWith("1384/08/28"));
        unchanged("to Solar Hijri");
        Click("Button3");
        unchanged("back to Gregorian");

        // One more connection logged meanwhile: read again, same place.
        records.push_back(MakeRecord(kNov19 + 20, 1000));
        WriteLog(m_log.toStdString(), MakeHeader(), records);
        Click("Button3");
        // 301 rows prove the switch reread the file instead of only repainting.
        QCOMPARE(view->model()->rowCount(), 301);
        unchanged("after a new record");
        QVERIFY(m_watcher->messages.isEmpty());
    }

    // A log opened again, or read again for a query, keeps the table's scroll
    // position and drops the selection.
    void openingALogAgainKeepsTheScrollPosition() {
        std::vector<varnel::ConnectionRecord> records;
        for (int i = 0; i < 300; ++i)
            records.push_back(MakeRecord(kNov19 + i / 24.0, 1000u * static_cast<unsigned>(i)));
        WriteLog(m_log.toStdString(), MakeHeader(), records);
        StartVarscan(m_log, m_watcher->services());
        auto* view = Control<QTableView>("StringGrid1");
        // A 600-pixel column makes the table wider than the view, so the horizontal bar gets a
        // range and the position checked below can be above zero.
        view->horizontalHeader()->resizeSection(5, 600);  // as a user may drag it
        for (const bool query : {false, true}) {
            const QModelIndex cell = view->model()->index(200, 3);
            view->setCurrentIndex(cell);
            view->scrollTo(cell, QAbstractItemView::PositionAtCenter);
            // Lets the view settle after scrolling before the horizontal bar is pushed to its end
            // and both positions are read.
            QCoreApplication::processEvents();
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
            const int vertical = view->verticalScrollBar()->value();
            const int horizontal = view->horizontalScrollBar()->value();
            QVERIFY(vertical > 0);
            QVERIFY(horizontal > 0);
            if (query) {
                // Empty criteria keep every row, so the count below stays 300 while the table is
                // still rebuilt.
                Form1->ShowQuery(varnel::QueryCriteria{});
            } else {
                Form1->OpenLogByName(m_log);
            }
            QCoreApplication::processEvents();
            QCOMPARE(view->model()->rowCount(), 300);
            QCOMPARE(view->verticalScrollBar()->value(), vertical);
            QCOMPARE(view->horizontalScrollBar()->value(), horizontal);
            // Reloading keeps where the user looks but leaves no cell current and nothing
            // selected.
            QVERIFY(!view->currentIndex().isValid());
            QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
        }
    }

    // With no log folder yet, the Open dialog starts in the user's home.
    void openDialogStartsAtHomeWithoutTheLogFolder() {
        // Without the log folder the dialog falls back to the home folder, which the test points
        // at its own directory.
        QDir(m_dir.path() + "/Varnel").removeRecursively();
        const QString home = path("home");
        QDir().mkpath(home);
        // The old value is put back right after the click, before any check, so a failing check
        // cannot leave HOME changed for later tests.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.toLocal8Bit());
        StartVarscan(QString(), m_watcher->services());
        QString shownFolder;
        // Only reads where the dialog opened; rejecting it means no file is chosen.
        m_watcher->onDialog = [&](QDialog* dialog) {
            shownFolder = qobject_cast<QFileDialog*>(dialog)->directory().absolutePath();
            dialog->reject();
        };
        Click("Button1");
        qputenv("HOME", oldHome);
        QCOMPARE(shownFolder, QDir(home).absolutePath());
        // A cancelled first open leaves no log recorded.
        QVERIFY(Form1->logPath().isEmpty());
    }

    // A shown log keeps its file open, and so does one whose values wait for
    // the query lists; opening log after log must not pile up descriptors.
    void openingLogAfterLogKeepsFewFilesOpen() {
        StartVarscan(QString(), m_watcher->services());
        // Counts the process's open descriptors on Linux; only differences between counts are
        // compared.
        const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
        const auto before = openFiles();
        // The first load's rows wait for the lists; the second's are shown.
        Form1->OpenLogByName(m_log);
        Form1->OpenLogByName(m_log);
        // Reference point after the first load, whose rows wait for the lists, and the second,
        // whose rows are shown.
        const auto afterTwo = openFiles();
        for (int i = 2; i < 100; ++i)
            Form1->OpenLogByName(m_log);
        QVERIFY(m_watcher->messages.isEmpty());
        // Ninety-eight more opens of the same log must add at most ten descriptors.
        QVERIFY2(openFiles() <= before + 10, qPrintable(QString::number(openFiles() - before)));
        // The same log opened again unchanged waits for the lists only once;
        // other logs each wait, up to a bound.
        QCOMPARE(openFiles(), afterTwo);
        // Thirty copies with the same records but different paths each count as another log, and
        // must still stay within the same bound.
        for (int i = 0; i < 30; ++i) {
            const QString copy = m_dir.filePath(QStringLiteral("copy%1.vrd").arg(i));
            QVERIFY(QFile::copy(m_log, copy));
            Form1->OpenLogByName(copy);
        }
        QVERIFY2(openFiles() <= before + 10, qPrintable(QString::number(openFiles() - before)));
        int listed = -1;
        m_watcher->onDialog = [&](QDialog* dialog) {
            if (auto* list = dialog->findChild<QComboBox*>(QStringLiteral("ComboBox1")))
                listed = list->count();
            dialog->reject();
        };
        // Pressing the query button reads the lists, after which at most one descriptor beyond the
        // start may stay open.
        Click("Button4");
        // The copies hold the same values, so the list still has just the two distinct names.
        QCOMPARE(listed, 2);  // Office, Home
        QVERIFY(openFiles() <= before + 1);
    }

    void commandLinePathLoadsAtOnce() {
        StartVarscan(m_log, m_watcher->services());
        QVERIFY(m_watcher->messages.isEmpty());
        QCOMPARE(Form1->logPath(), m_log);
        QCOMPARE(RowsOf(0), QStringList({"", "1", "2", "3"}));
        QCOMPARE(RowsOf(2), QStringList({"Con. Name", "Office", "Home", "Office"}));
        // Speeds show in bits per second with the unit attached.
        QCOMPARE(RowsOf(8), QStringList({"Speed", "115200bps", "56000bps", "33600bps"}));
        QCOMPARE(Text("Label2"), QStringLiteral("Windows Username :   alice"));
        QCOMPARE(Text("Label3"), "Last Update:   " + varnel::DateText(kNov19, QLocale::system()) +
                                     " " + varnel::TimeText(kNov19 + 0.75, QLocale::system()));
        // 3600000 + 1800000 + 60000 ms is 91 minutes, shown as 01:31:00; the 100 + 200 + 300 bytes
        // sent give 600B.
        QCOMPARE(Text("Edit1"), QStringLiteral("01:31:00"));
        QCOMPARE(Text("Edit2"), QStringLiteral("600B"));
        // 1000 + 2000 + 3000 = 6000 bytes received, and 6000 / 1024 ≈ 5.86 gives 5.86KB.
        QCOMPARE(Text("Edit3"), QStringLiteral("5.86KB"));
        // The lists are already filled once the log has loaded.
        QVERIFY(!Form1->fillingQueryLists());
        // The query form shows the file's values in its lists.
        int listed = -1;
        m_watcher->onDialog = [&](QDialog* dialog) {
            if (auto* list = dialog->findChild<QComboBox*>(QStringLiteral("ComboBox1")))
                listed = list->count();
            dialog->reject();
        };
        Click("Button4");
        // Three records naming Office, Home and Office give two entries: a repeated value is
        // listed once, in the order first seen.
        QCOMPARE(listed, 2);  // Office, Home
    }

    void quotedCommandLinePathIsMissing() {
        // The quotes become part of the path, and no file has that name.
        const QString quoted = '"' + m_log + '"';
        StartVarscan(quoted, m_watcher->services());
        QCOMPARE(m_watcher->messages, QStringList{"There is no Data File or Missing!"});
        QVERIFY(Form1->isVisible());
        // The quoted path is still kept as the current log even though nothing could be read from
        // it.
        QCOMPARE(Form1->logPath(), quoted);
        QCOMPARE(RowsOf(1), QStringList({"Start Time", ""}));
        QCOMPARE(Text("Label2"), QStringLiteral("Windows Username:"));
        // The used time resets to zero while the sent box is left empty.
        QCOMPARE(Text("Edit1"), QStringLiteral("00:00:00"));
        QCOMPARE(Text("Edit2"), QString());
        // The path still counts as open: the query button offers the query form.
        m_watcher->messages.clear();
        bool queryFormShown = false;
        m_watcher->onDialog = [&](QDialog* dialog) {
            queryFormShown = dialog == QueryForm;
            dialog->reject();
        };
        // The query button opens the query form directly, with no box telling the user to open a
        // file.
        Click("Button4");
        QVERIFY(queryFormShown);
        QVERIFY(m_watcher->messages.isEmpty());
    }

    void openDialogStartsInTheLogFolderAndOpensAnyLetterCase() {
        // The log folder under ALLUSERSPROFILE exists now, so the dialog starts there instead of
        // in the home folder.
        QDir(m_dir.path()).mkdir(QStringLiteral("Varnel"));
        StartVarscan(QString(), m_watcher->services());
        QString shownFolder;
        m_watcher->onDialog = [&](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(files);
            shownFolder = files->directory().absolutePath();
            // The file chosen lives outside the log folder and has an upper-case extension.
            ChooseFile(files, m_otherLog);
        };
        Click("Button1");
        QCOMPARE(shownFolder, QDir(m_dir.path() + "/Varnel").absolutePath());
        QCOMPARE(Form1->logPath(), m_otherLog);
        QCOMPARE(RowsOf(0), QStringList({"", "1"}));
        QCOMPARE(Text("Label2"), QStringLiteral("Windows Username :   bob"));
        QVERIFY(m_watcher->messages.isEmpty());
    }

    void openDialogFilterMatchesAnyLetterCase() {
        StartVarscan(QString(), m_watcher->services());
        auto* dialog = Form1->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
        QVERIFY(dialog);
        // The filter is written in upper case, yet the listing below shows lower- and mixed-case
        // names too.
        QCOMPARE(dialog->nameFilters(), QStringList{"Varnel Files (*.VRD)"});
        const QString listing = path("listing");
        QDir().mkdir(listing);
        // Opening for writing creates each file empty; the temporary closes it at once.
        for (const char* name : {"a.vrd", "b.VRD", "c.Vrd", "d.txt", "e.vrdx"})
            QFile(listing + '/' + name).open(QIODevice::WriteOnly);

        // After a file is opened, the dialog starts in that file's folder.
        m_watcher->onDialog = [&](QDialog* d) {
            // Opening a file here decides where the next dialog starts.
            ChooseFile(qobject_cast<QFileDialog*>(d), listing + "/b.VRD");
        };
        Click("Button1");
        QCOMPARE(Form1->logPath(), listing + "/b.VRD");

        QString shownFolder;
        QStringList listed;
        m_watcher->onDialog = [&](QDialog* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            shownFolder = files->directory().absolutePath();
            auto* model = files->findChild<QFileSystemModel*>();
            QVERIFY(model);
            // The folder is read in the background.
            const QModelIndex folder = model->index(listing);
            // The file system model reads the folder on its own thread, so up to five seconds are
            // allowed for at least three entries.
            QVERIFY(QTest::qWaitFor([&] { return model->rowCount(folder) >= 3; }, 5000));
            const int rows = model->rowCount(folder);
            for (int row = 0; row < rows; ++row)
                listed << model->index(row, 0, folder).data().toString();
            files->reject();
        };
        Click("Button1");
        // Sorted, since the model's row order is not part of the check.
        listed.sort();
        QCOMPARE(shownFolder, listing);
        // The three matching names are listed, while .txt and .vrdx are left out.
        QCOMPARE(listed, QStringList({"a.vrd", "b.VRD", "c.Vrd"}));
        QCOMPARE(Form1->logPath(), listing + "/b.VRD");
    }

    void cancelledOpenKeepsEverything() {
        StartVarscan(m_log, m_watcher->services());
        varnel::QueryCriteria criteria;
        criteria.UsePhonePrefix = true;
        // The prefix keeps the first and third records (9092111 and 9092333), so the table has two
        // rows and a used time of 01:01:00.
        criteria.PhonePrefix = "9092";
        Form1->ShowQuery(criteria);
        const QStringList before = RowsOf(0);
        QCOMPARE(before, QStringList({"", "1", "2"}));
        // onDialog is unset, so the watcher rejects the file dialog unchanged.
        Click("Button1");  // the watcher cancels the dialog
        // The dialog still names the open log after the cancel.
        QCOMPARE(Form1->openDialog()->FileName, m_log);
        QCOMPARE(Form1->logPath(), m_log);
        QVERIFY(Form1->queryActive());
        QCOMPARE(RowsOf(0), before);
        QCOMPARE(Text("Edit1"), QStringLiteral("01:01:00"));
        QCOMPARE(Text("Button4"), QStringLiteral("&Show All"));
        QVERIFY(m_watcher->messages.isEmpty());
    }

    void queryButtonCaptionCycle() {
        StartVarscan(m_log, m_watcher->services());
        QCOMPARE(Text("Button4"), QStringLiteral("Make a &Query"));
        // A successful search.
        varnel::QueryCriteria criteria;
        criteria.UseConnectionName = true;
        // Lower-case "home" still finds the record named Home, so the name comparison ignores
        // case.
        criteria.ConnectionName = "home";
        Form1->ShowQuery(criteria);
        QCOMPARE(Text("Button4"), QStringLiteral("&Show All"));
        QCOMPARE(RowsOf(2), QStringList({"Con. Name", "Home"}));
        QCOMPARE(Text("Edit1"), QStringLiteral("00:30:00"));

        Click("Button4");  // show all
        QVERIFY(!Form1->queryActive());
        // After show-all the caption reads "Make &Query", unlike the "Make a &Query" shown at
        // start, and the full table returns.
        QCOMPARE(Text("Button4"), QStringLiteral("Make &Query"));
        QCOMPARE(RowsOf(0), QStringList({"", "1", "2", "3"}));
        QCOMPARE(Text("Edit1"), QStringLiteral("01:31:00"));

        bool queryFormShown = false;
        m_watcher->onDialog = [&](QDialog* dialog) {
            // The query form must come up modal for the caption check below to mean the user was
            // asked.
            queryFormShown = dialog == QueryForm && dialog->isModal();
            dialog->reject();
        };
        Click("Button4");
        QVERIFY(queryFormShown);
        // Rejecting the query form leaves no query, so the caption stays.
        QCOMPARE(Text("Button4"), QStringLiteral("Make &Query"));

        // Opening a file while a query is shown drops the query.
        Form1->ShowQuery(varnel::QueryCriteria{});
        // Loading another log drops the active query and brings back the starting caption.
        Form1->OpenLogByName(m_otherLog);
        QVERIFY(!Form1->queryActive());
        QCOMPARE(Text("Button4"), QStringLiteral("Make a &Query"));
        QVERIFY(m_watcher->messages.isEmpty());
    }

    void calendarSwitchTwiceKeepsTheQuery() {
        StartVarscan(m_log, m_watcher->services());
        varnel::QueryCriteria criteria;
        criteria.UsePhonePrefix = true;
        criteria.PhonePrefix = "9092";
        Form1->ShowQuery(criteria);
        const QStringList gregorian = RowsOf(1);
        const QString usedTime = Text("Edit1");
        // The prefix keeps two of the three records, so the title plus two rows.
        QCOMPARE(gregorian.size(), 3);
        QCOMPARE(gregorian[1], varnel::DateText(kNov19, QLocale::system()) + " " +
                                   varnel::TimeText(kNov19 + 0.25, QLocale::system()));

        Click("Button3");
        QCOMPARE(Text("Button3"), QStringLiteral("&Georgian Date"));
        QVERIFY(Form1->hijriDates());
        QCOMPARE(RowsOf(1),
                 QStringList({"Start Time",
                              "1384/08/28 " + varnel::TimeText(kNov19 + 0.25, QLocale::system()),
                              "1384/08/28 " + varnel::TimeText(kNov19 + 0.6, QLocale::system())}));
        // The header's last-update date also switches calendar.
        QVERIFY(Text("Label3").startsWith("Last Update:   1384/08/28  "));

        Click("Button3");
        QCOMPARE(Text("Button3"), QStringLiteral("&Hijri Date"));
        QVERIFY(!Form1->hijriDates());
        // Switching back restores the same Gregorian texts and still shows only the query's rows
        // with the same used time.
        QCOMPARE(RowsOf(1), gregorian);
        QCOMPARE(RowsOf(0), QStringList({"", "1", "2"}));
        QCOMPARE(Text("Edit1"), usedTime);
        QVERIFY(Form1->queryActive());
        QVERIFY(m_watcher->messages.isEmpty());
    }

    void calendarSwitchWithoutFileOnlyChangesTheCaption() {
        StartVarscan(QString(), m_watcher->services());
        Click("Button3");
        QCOMPARE(Text("Button3"), QStringLiteral("&Georgian Date"));
        QVERIFY(Form1->hijriDates());
        // With no log, only the caption and the flag change; the table keeps its empty design row.
        QCOMPARE(RowsOf(1), QStringList({"", ""}));
        Click("Button3");
        QCOMPARE(Text("Button3"), QStringLiteral("&Hijri Date"));
        QVERIFY(m_watcher->messages.isEmpty());
    }

    void vanishedFileShowsTheMessageAndAnEmptyTable() {
        StartVarscan(m_log, m_watcher->services());
        // A search that keeps every row, so the show-all below reloads.
        Form1->ShowQuery(varnel::QueryCriteria{});
        const QString label2 = Text("Label2");
        const QString sent = Text("Edit2");
        // The file is gone before the switch, which then tries to read it again.
        QVERIFY(QFile::remove(m_log));
        Click("Button3");
        QCOMPARE(m_watcher->messages, QStringList{"There is no Data File or Missing!"});
        QCOMPARE(RowsOf(0), QStringList({"", ""}));
        QCOMPARE(RowsOf(10), QStringList({"Dev. Name", ""}));
        // The failed reread empties the table but leaves the header label and the totals as they
        // were.
        QCOMPARE(Text("Label2"), label2);
        QCOMPARE(Text("Edit2"), sent);
        QCOMPARE(Text("Edit1"), QStringLiteral("01:31:00"));  // the switch leaves it alone
        QCOMPARE(Form1->logPath(), m_log);

        QVERIFY(Form1->queryActive());
        // Show-all reads the file once more, raising the box a second time and this time clearing
        // the used time.
        Click("Button4");  // show all reloads, and now the used time goes too
        QCOMPARE(m_watcher->messages.size(), 2);
        QCOMPARE(Text("Edit1"), QStringLiteral("00:00:00"));
    }

    void badFilesGiveTheMessageOrTheRowsReadSoFar() {
        StartVarscan(QString(), m_watcher->services());
        // A named pipe is among the bad inputs, so opening must not block waiting for a writer.
        QVERIFY(::mkfifo(path("pipe.vrd").toLocal8Bit().constData(), 0600) == 0);
        // A pipe, a folder and a missing file each give the same box and the empty design row.
        for (const QString& bad : {path("pipe.vrd"), m_dir.path(), path("gone.vrd")}) {
            m_watcher->messages.clear();
            Form1->OpenLogByName(bad);
            QCOMPARE(m_watcher->messages, QStringList{"There is no Data File or Missing!"});
            QCOMPARE(RowsOf(0), QStringList({"", ""}));
        }
        m_watcher->messages.clear();
        WriteLog(path("short.vrd").toStdString(), MakeHeader(), {});
        // Cut to 20 bytes, the file holds only part of a header, which is read without a box and
        // shows empty header fields and zero totals.
        QFile::resize(path("short.vrd"), 20);
        Form1->OpenLogByName(path("short.vrd"));
        QVERIFY(m_watcher->messages.isEmpty());
        QCOMPARE(RowsOf(0), QStringList({"", ""}));
        QCOMPARE(Text("Label2"), QStringLiteral("Windows Username :   "));
        QCOMPARE(Text("Label3"), QStringLiteral("Last Update:   "));
        QCOMPARE(Text("Edit1"), QStringLiteral("00:00:00"));
        QCOMPARE(Text("Edit2"), QStringLiteral("0B"));

        WriteLog(path("head.vrd").toStdString(), MakeHeader("carol", kNov19), {});
        Form1->OpenLogByName(path("head.vrd"));
        QCOMPARE(Text("Label2"), QStringLiteral("Windows Username :   carol"));
        // With a last update of exactly kNov19 the label shows the date with no time after it.
        QCOMPARE(Text("Label3"), "Last Update:   " + varnel::DateText(kNov19, QLocale::system()));
        QCOMPARE(Text("Edit3"), QStringLiteral("0B"));
        QCOMPARE(RowsOf(3), QStringList({"Username", ""}));

        // Random bytes: read as header and records, painted in both calendars.
        QByteArray noise(40 + 816 * 30 + 7, Qt::Uninitialized);
        quint32 seed = 7;
        for (char& byte : noise)
            byte = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
        QFile file(path("noise.vrd"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(noise);
        file.close();
        Form1->OpenLogByName(path("noise.vrd"));
        QCOMPARE(Grid()->rowCount(), 30);
        // Painting the whole window must succeed on whatever values the noise decodes to, in both
        // calendars.
        QVERIFY(!Form1->grab().isNull());
        Click("Button3");
        QVERIFY(!Form1->grab().isNull());
        QVERIFY(m_watcher->messages.isEmpty());
    }

    void selectedCellBecomesTheHint() {
        // Longer than the cell can show, so the hint carries text the table cuts off.
        const std::string longName(200, 'N');
        WriteLog(m_log.toStdString(), MakeHeader(),
                 {MakeRecord(kNov19, 1000, 0, 0, 0, longName.c_str())});
        StartVarscan(m_log, m_watcher->services());
        auto* view = Control<QTableView>("StringGrid1");
        view->setCurrentIndex(view->model()->index(0, 2));
        QCOMPARE(view->toolTip(), QString::fromStdString(longName));
        view->setCurrentIndex(view->model()->index(0, 8));
        // A zero speed shows as 0bps, and the hint follows the newly selected cell.
        QCOMPARE(view->toolTip(), QStringLiteral("0bps"));
        // A row number is a fixed cell, never selected: the hint stays.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(0, 0)).center());
        QCOMPARE(view->currentIndex().column(), 0);
        QCOMPARE(view->toolTip(), QStringLiteral("0bps"));

        // Resting the mouse anywhere over the cells shows it.
        const QPoint over = view->visualRect(view->model()->index(0, 3)).center();
        QHelpEvent help(QEvent::ToolTip, over, view->viewport()->mapToGlobal(over));
        QApplication::sendEvent(view->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("0bps"));
    }

    void markupFromTheFileIsShownAsItsText() {
        // Each string is used as both the header's username and a connection name; an escaped
        // entity must show as written and not as the character it encodes.
        const char* const texts[] = {"<b>bold</b>", "<img src=\"/x.png\">", "a &lt; b", "<p>"};
        for (const char* markup : texts) {
            WriteLog(m_log.toStdString(), MakeHeader(markup),
                     {MakeRecord(kNov19, 1000, 0, 0, 0, markup)});
            StartVarscan(m_log, m_watcher->services());
            auto* label = Control<QLabel>("Label2");
            // The label may be plain or rich text; either way what the user reads must be the
            // file's characters.
            QCOMPARE(ShownText(label->text(), label->textFormat()),
                     "Windows Username :   " + QString::fromUtf8(markup));

            auto* view = Control<QTableView>("StringGrid1");
            view->setCurrentIndex(view->model()->index(0, 2));
            const QPoint over = view->visualRect(view->model()->index(0, 2)).center();
            QHelpEvent help(QEvent::ToolTip, over, view->viewport()->mapToGlobal(over));
            QApplication::sendEvent(view->viewport(), &help);
            QTRY_VERIFY(QToolTip::isVisible());
            // The hint, too, shows the markup as text, whatever format the tool tip guesses.
            QCOMPARE(ShownText(QToolTip::text(), Qt::AutoText), QString::fromUtf8(markup));
            QToolTip::hideText();
            delete Form1;
        }
    }

    void copyKeyPutsTheSelectedCellsOnTheClipboard() {
        StartVarscan(m_log, m_watcher->services());
        auto* view = Control<QTableView>("StringGrid1");
        view->setFocus();
        // Rows 0 and 1 by columns 2 to 4: connection name, username and phone number of the first
        // two records.
        const QItemSelection range(view->model()->index(0, 2), view->model()->index(1, 4));
        view->selectionModel()->select(range, QItemSelectionModel::ClearAndSelect);
        QTest::keySequence(view, QKeySequence::Copy);
        // Cells are joined by tabs, rows by one line break, with none after the last row.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Office\tali\t9092111\nHome\tali\t0211"));
    }

    // The query lists are read on a worker once a log is shown: they are
    // there before "Make a Query" is pressed, in the order of the file, and
    // a second log's values follow the first's.
    void queryListsAreReadWhileTheUserLooks() {
        StartVarscan(m_log, m_watcher->services());
        auto* names = DesignedControl<QComboBox>(QueryForm, "ComboBox1");
        // The worker fills the list after the log is shown, so the count is waited for instead of
        // read at once.
        QTRY_COMPARE(names->count(), 2);
        QCOMPARE(names->itemText(0), QStringLiteral("Office"));
        QCOMPARE(names->itemText(1), QStringLiteral("Home"));
        // The second log's single record uses the same default name, so it adds nothing to the
        // list.
        Form1->OpenLogByName(m_otherLog);
        QStringList listed;
        // The handler only reads the list; the watcher then rejects the dialog it left up.
        m_watcher->onDialog = [&](QDialog* dialog) {
            auto* users = DesignedControl<QComboBox>(dialog, "ComboBox1");
            for (int i = 0; i < users->count(); ++i)
                listed << users->itemText(i);
        };
        Click("Button4");
        QCOMPARE(listed, QStringList({"Office", "Home"}));
    }

    // Ctrl+A, Ctrl+C on more rows than the window copies at once: the key
    // returns while a worker makes the text, which then matches what the
    // window's own copy of the same cells gives; Cancel leaves the clipboard
    // as it was.
    void largeCopyRunsOnAWorkerAndCanBeCancelled() {
        const QString big = path("big.vrd");
        // Five thousand rows above the threshold, so the copy takes the worker path.
        const std::size_t rows = TStringGrid::kLargeCopyRows + 5000;
        ConnectionRecord shared = MakeRecord(kNov19, 1000, 10, 20, 115200, "Office", "9092111");
        QVERIFY(varnel::testing::WriteLargeLog(
            big.toStdString(), MakeHeader("alice", kNov19), shared, rows,
            [](std::size_t i, ConnectionRecord& r) {
                // Each row gets its own start time, a hundredth of a day apart, and its own
                // received count, so the copied text differs row by row.
                r.StartTime = kNov19 + static_cast<double>(i) / 100.0;
                r.BytesReceived = static_cast<std::uint32_t>(i) * 1000u;
            }));
        StartVarscan(big, m_watcher->services());
        auto* view = Control<TStringGrid>("StringGrid1");
        view->setFocus();
        // Ctrl+A selects the whole table before the copy.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);

        // A known clipboard text shows afterwards whether the copy replaced it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keySequence(view, QKeySequence::Copy);
        // Still running right after the key press shows the copy returned at once and goes on in
        // the background.
        QVERIFY(Form1->rowCopy()->running());
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->rowCopy()->running(), 60000);
        const QString copied = QGuiApplication::clipboard()->text();
        // One line per row and no line break after the last, so rows - 1 breaks.
        QCOMPARE(copied.count(u'\n'), static_cast<qsizetype>(rows - 1));
        // A copied row has one field fewer than the table has columns, since the row-number column
        // is not copied.
        QCOMPARE(copied.section(u'\n', 0, 0).split(u'\t').size(), kLogColumnCount - 1);
        QCOMPARE(copied, view->selectedText());

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keySequence(view, QKeySequence::Copy);
        QVERIFY(Form1->rowCopy()->running());
        // The box's own button, as the user presses it.
        QProgressDialog* progress = Form1->rowCopy()->progress();
        QVERIFY(progress);
        // The progress box has one push button, its Cancel, which is pressed as a user would.
        auto* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->rowCopy()->running(), 60000);
        // A cancelled copy leaves the clipboard exactly as set before it.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // Every cell shows all its digits or a visible mark, in both directions:
    // numbers widen their column, long names end in "…", and a number in a
    // column the user narrowed by hand keeps its last digits behind "…". The
    // numbers are in the digits of the locale (run again under Persian by
    // the viewer_main_form_persian test), the decimal separator with them.
    void cellsShowEveryDigitOrAVisibleMark() {
        const QString log = path("wide.vrd");
        // 86399000 ms is one second short of a day; the largest 32-bit value for bytes sent and
        // speed gives the widest numbers, and the long name must be cut.
        ConnectionRecord wide = MakeRecord(kNov19 + 0.3, 86399000, 4294967295u, 1572864u,
                                           4294967295u, "Office dial-in over the old line");
        wide.DeviceName.set("USR Courier V.Everything 56k");
        WriteLog(log.toStdString(), MakeHeader("alice", kNov19 + 0.75),
                 {wide, MakeRecord(kNov19 + 0.5, 1800000, 200, 2000, 7200000, "Home")});
        // Under a locale with other digits the zero digit is not '0', which switches on the
        // Persian-only checks.
        const QChar zero = QLocale::system().zeroDigit().front();
        const bool persian = zero != u'0';
        // A digit outside the locale's run of ten, starting at its zero, counts as foreign.
        const auto foreignDigits = [zero](const QString& text) {
            for (const QChar c : text) {
                if (c.isDigit() &&
                    (c.unicode() < zero.unicode() || c.unicode() > zero.unicode() + 9))
                    return true;
            }
            return false;
        };
        // Removes the left-to-right isolate, first-strong isolate and pop directional isolate
        // marks, which surround drawn text but are not shown.
        const auto plain = [](QString text) {
            for (const char16_t mark : {u'\u2066', u'\u2068', u'\u2069'})
                text.remove(QChar(mark));
            return text;
        };
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QApplication::setLayoutDirection(direction);
            StartVarscan(log, m_watcher->services());
            auto* view = Control<TStringGrid>("StringGrid1");
            auto* cells = dynamic_cast<TCellDelegate*>(view->itemDelegate());
            QVERIFY(cells);
            // The first paint finds the numbers too wide; the next shows them widened.
            view->grab();
            QCoreApplication::processEvents();
            view->grab();
            // Kept for a look where VARNEL_TEST_SHOTS names a folder.
            const QString shots = qEnvironmentVariable("VARNEL_TEST_SHOTS");
            if (!shots.isEmpty())
                Form1->grab().save(QDir(shots).filePath(
                    QStringLiteral("cells-%1-%2.png")
                        .arg(persian ? QStringLiteral("fa") : QStringLiteral("en"))
                        .arg(direction == Qt::RightToLeft ? QStringLiteral("rtl")
                                                          : QStringLiteral("ltr"))));
            for (int row = 0; row < 2; ++row) {
                for (int column = 0; column < kLogColumnCount; ++column) {
                    const QString text = view->model()->index(row, column).data().toString();
                    const QString drawn = cells->drawnText(row, column);
                    const QString where = QStringLiteral("row %1 column %2: %3 drawn as %4")
                                              .arg(row)
                                              .arg(column)
                                              .arg(text, drawn);
                    // Number columns must draw their full text in the locale's digits; other
                    // columns either draw it whole or end with an ellipsis after a leading part of
                    // the text.
                    if (TCellDelegate::IsNumberColumn(column)) {
                        QVERIFY2(drawn == text, qPrintable(where));
                        QVERIFY2(!foreignDigits(text), qPrintable(where));
                    } else if (drawn != text) {
                        QVERIFY2(drawn.contains(QChar(0x2026)), qPrintable(where));
                        // chopped(1) drops the ellipsis, leaving the part of the text that was
                        // drawn.
                        QVERIFY2(text.startsWith(plain(drawn).chopped(1)), qPrintable(where));
                    }
                }
            }
            QVERIFY(view->model()->index(0, 2).data().toString() !=
                    cells->drawnText(0, 2));  // the long name was elided
            for (const char* total : {"Edit1", "Edit2", "Edit3"})
                QVERIFY2(!foreignDigits(Text(total)), total);
            // Under Persian the received total has a fractional part, so Edit3 must show the
            // Arabic decimal separator.
            if (persian)
                QVERIFY2(Text("Edit3").contains(QChar(0x066B)), qPrintable(Text("Edit3")));

            // Narrowed by hand, the speed column keeps the last digits and the unit.
            constexpr int kSpeed = 8;
            QWidget* header = view->horizontalHeader()->viewport();
            // The resize happens between a press and a release on the header, as during a drag by
            // hand.
            QTest::mousePress(header, Qt::LeftButton, {}, QPoint(1, 1));
            // Three quarters of the widened width is too narrow for the full speed.
            const int narrowed = view->columnWidth(kSpeed) * 3 / 4;
            view->horizontalHeader()->resizeSection(kSpeed, narrowed);
            QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(1, 1));
            view->grab();
            QCoreApplication::processEvents();
            // The column keeps the narrowed width instead of being widened back.
            QCOMPARE(view->columnWidth(kSpeed), narrowed);
            const QString speed = cells->drawnText(0, kSpeed);
            // The drawn speed begins with the ellipsis and ends with the last three digits of
            // 4294967295 and the unit, in the locale's digits.
            QVERIFY2(plain(speed).startsWith(QChar(0x2026)), qPrintable(speed));
            QVERIFY2(plain(speed).endsWith(LocaleDigits(QStringLiteral("295bps"))),
                     qPrintable(speed));

            // The usage window's periods read in the same digits.
            DesignedControl<QAction>(Form1, "Usage1")->trigger();
            auto* usage = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
            QVERIFY(usage);
            const QAbstractItemModel* periods =
                DesignedControl<QTableView>(usage, "PeriodGrid1")->model();
            // Both records fall in one period, so one row.
            QCOMPARE(periods->rowCount(), 1);
            for (int column = 0; column < periods->columnCount(); ++column) {
                const QString text = periods->index(0, column).data().toString();
                QVERIFY2(!text.isEmpty() && !foreignDigits(text), qPrintable(text));
            }
            QVERIFY2(!foreignDigits(usage->BarToolTip(0)), qPrintable(usage->BarToolTip(0)));
            for (const char* name : {"BytesChart1", "TimeChart1"}) {
                QChart* chart = DesignedControl<QChartView>(usage, name)->chart();
                QVERIFY2(!foreignDigits(chart->title()), qPrintable(chart->title()));
                // Only category axes carry text labels, and those are the ones checked.
                for (QAbstractAxis* axis : chart->axes()) {
                    if (auto* labelled = qobject_cast<QCategoryAxis*>(axis))
                        QVERIFY2(!foreignDigits(labelled->categoriesLabels().join(u' ')),
                                 qPrintable(labelled->categoriesLabels().join(u' ')));
                }
            }
            delete Form1;
        }
        // The direction is application-wide and would otherwise carry into later tests.
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // A name that reorders what follows it, or carries a tab or a line break,
    // shows visibly in the table, the label and the query lists, and a copy of
    // its row stays one line of tab-separated fields.
    void spoofingAndBreakingCharactersShowVisibly() {
        ConnectionRecord spoof =
            MakeRecord(kNov19, 1000, 0, 0, 0, "evil\u202Egnp.exe", "12\u202E34");
        // A tab and a line break in one field would split a copied row into extra fields or lines.
        spoof.Username.set("a\tb\nc");
        WriteLog(m_log.toStdString(), MakeHeader("eve\u202E"), {spoof});
        StartVarscan(m_log, m_watcher->services());
        QCOMPARE(RowsOf(2), QStringList({"Con. Name", "evil\\u202egnp.exe"}));
        QCOMPARE(RowsOf(3), QStringList({"Username", "a\\x09b\\x0ac"}));
        QCOMPARE(RowsOf(4), QStringList({"Phone #", "12\\u202e34"}));
        QCOMPARE(Text("Label2"), QStringLiteral("Windows Username :   eve\\u202e"));

        bool listed = false;
        m_watcher->onDialog = [&](QDialog* dialog) {
            auto* names = DesignedControl<QComboBox>(dialog, "ComboBox1");
            // The query list shows the same escaped text as the table.
            listed = names->findText(QStringLiteral("evil\\u202egnp.exe")) >= 0;
            dialog->reject();
        };
        Click("Button4");
        QVERIFY(listed);

        auto* view = Control<QTableView>("StringGrid1");
        view->setFocus();
        // Row 0, columns 1 to 10: all ten fields without the row number.
        view->selectionModel()->select(
            QItemSelection(view->model()->index(0, 1), view->model()->index(0, 10)),
            QItemSelectionModel::ClearAndSelect);
        QTest::keySequence(view, QKeySequence::Copy);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(!copied.contains(u'\n'), qPrintable(copied));
        // Ten fields and nine tabs: the escaped tab adds none.
        QCOMPARE(copied.split(u'\t').size(), 10);
        QVERIFY(
            copied.contains(QStringLiteral("\tevil\\u202egnp.exe\ta\\x09b\\x0ac\t12\\u202e34\t")));
    }

    // What a box the services replace in tests looks like for real.
    void realBoxShowsTheMessageAsGiven() {
        StartVarscan(QString(), m_watcher->services());
        ViewerMessage plain;
        plain.title = QStringLiteral("Varnel Viewer");
        plain.text = QStringLiteral("Please open a file at first!");
        plain.owner = Form1;
        ViewerMessage quoted;
        quoted.icon = QMessageBox::Critical;
        quoted.title = QStringLiteral("Error");
        quoted.text = QStringLiteral("'<b>1' is not a valid integer value");
        // Plain format keeps the quoted markup in the text as written instead of rendering it.
        quoted.format = Qt::PlainText;
        quoted.details = QStringLiteral("No such file or directory");
        quoted.owner = QueryForm;
        for (const ViewerMessage& message : {plain, quoted}) {
            // MakeMessageBox builds the box the services show in normal runs; the watcher replaces
            // it in the other tests.
            const std::unique_ptr<QMessageBox> box = MakeMessageBox(message);
            QCOMPARE(box->icon(), message.icon);
            QCOMPARE(box->windowTitle(), message.title);
            QCOMPARE(box->text(), message.text);
            QCOMPARE(box->textFormat(), message.format);
            QCOMPARE(box->informativeText(), message.details);
            QCOMPARE(box->parentWidget(), message.owner);
            // Every box offers an OK button alone.
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        }
    }

    // Every caption a designed button can show fits inside it at its designed
    // size, in English and in Persian.
    void buttonCaptionsFitInEveryLanguage() {
        StartVarscan(QString(), m_watcher->services());
        QTranslator persian;
        // Looks for the Persian translation next to the test's executable.
        QVERIFY(varnel::LoadProgramTranslation(persian, QStringLiteral("varscan"),
                                               QCoreApplication::applicationDirPath()));
        const struct {
            QWidget* form;
            const char* context;  // the Designer file's, or the form class's for texts set in code
            const char* button;
            const char* caption;
        } captions[] = {
            {Form1, "TForm1", "Button3", "&Hijri Date"},
            {Form1, "varnel::TForm1", "Button3", "&Georgian Date"},
            {Form1, "TForm1", "Button1", "&Open"},
            {Form1, "TForm1", "Button4", "Make a &Query"},
            {Form1, "varnel::TForm1", "Button4", "&Show All"},
            {Form1, "TForm1", "Button2", "&Close"},
            {QueryForm, "TQueryForm", "Button10", "&Hijri Date"},
            {QueryForm, "varnel::TQueryForm", "Button10", "&Georgian Date"},
            {QueryForm, "TQueryForm", "Button1", "&Search"},
            {QueryForm, "TQueryForm", "Button8", "&Cancel"},
        };
        // First the source captions, then with the translator installed.
        for (const bool translated : {false, true}) {
            if (translated)
                QCoreApplication::installTranslator(&persian);
            for (const auto& c : captions) {
                auto* button = c.form->findChild<QPushButton*>(QLatin1String(c.button));
                QVERIFY(button);
                const QString text = QCoreApplication::translate(c.context, c.caption);
                // Installed, every caption must come back changed, which shows each has a
                // translation in the given context; not installed, each comes back as its source.
                QCOMPARE(text == QLatin1String(c.caption), !translated);
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = text;
                // The room the style keeps for a caption: the button less its margin
                // and frame.
                const QStyle* style = button->style();
                // For example, a 75-pixel button with a 6-pixel margin and 2-pixel frames leaves
                // 65 pixels.
                const int room =
                    button->width() - style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) -
                    2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
                // With mnemonics shown, the & is not measured as a character.
                const int width = button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
                QVERIFY2(width <= room,
                         qPrintable(
                             QStringLiteral("%1: %2 px in %3 px").arg(text).arg(width).arg(room)));
            }
        }
        // The translator is a local, so it is removed before it goes out of scope.
        QCoreApplication::removeTranslator(&persian);
    }

    void closeButtonClosesTheWindow() {
        StartVarscan(QString(), m_watcher->services());
        QVERIFY(Form1->isVisible());
        Click("Button2");
        // Closing only hides the window; cleanup still deletes it.
        QVERIFY(!Form1->isVisible());
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
