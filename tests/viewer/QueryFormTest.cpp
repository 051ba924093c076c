// The query form driven through the real main window, offscreen.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTranslator>

#include <functional>
#include <vector>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "common/SolarHijri.h"
#include "common/ValueFormat.h"
#include "gui/Translations.h"
#include "tests/support/DesignedForm.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/QueryDatePicker.h"
#include "viewer/ui/QueryFieldEdit.h"
#include "viewer/ui/QueryForm.h"

// The viewer's forms and their services.
using namespace varnel;
using varnel::testing::DesignedControl;

using varnel::ConnectionRecord;
using varnel::DateTime;

namespace {

// Tests the viewer's query form by driving the real main window and checking what each search
// leaves behind. WriteLog encodes the Connection tables into binary log files with the library's
// header and record encoders. init writes those files and calls StartVarscan with services built
// by StandInServices: message boxes go to the BoxWatcher on top of a stack, and dialogs run with a
// queued callback in s_onDialog. Each search goes through withQueryForm, which clicks the main
// window's Button4 and acts on the global QueryForm while its dialog loop runs. The test then
// checks the grid rows, the totals fields, the button captions and the boxes that were recorded.
// Because Button4 reads "&Show All" once a query is active, tests click it again after a search
// before they open the form once more.
struct Connection {
    DateTime start;
    const char* phone;
    const char* deviceType;
    const char* deviceName;
    const char* name;
    const char* user;
    std::uint32_t durationMs;
    std::uint32_t sent;
    std::uint32_t received;
};

// The encoded time of day is added to the encoded date, so At(2005, 11, 19, 23, 59, 59, 500) lies
// half a second before At(2005, 11, 20); the period tests rely on these edge instants.
DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
            int ms = 0) {
    return varnel::EncodeDate(year, month, day) + varnel::EncodeTime(hour, minute, second, ms);
}

// Around the Solar Hijri day 1384/08/28 (2005-11-19), with its edges on both sides.
const std::vector<Connection> kFirstLog = {
    {At(2005, 11, 18, 23, 59, 59), "9092111", "modem", "USR Courier", "Office", "ali", 60000, 1000,
     2000},
    {At(2005, 11, 19), "0211234", "isdn", "Fritz", "Home", "", 120000, 10, 20},
    {At(2005, 11, 19, 23, 59, 59, 500), "9092222", "MODEM", "usr courier", "office", "ALI", 3600000,
     100, 200},
    {At(2005, 11, 20), "", "modem", "", "", "reza", 1000, 1, 2},
    {At(2005, 11, 20, 10), "90921", "vpn", "Tunnel", "Work", "Reza", 5000, 4, 8},
};

// Names that differ beyond the letters a-z, and two user names whose bytes
// are not UTF-8 and look alike on screen.
const std::vector<Connection> kLookAlikeLog = {
    {At(2006, 2, 1), "", "modem", "", "\xc3\x89mile", "", 1000, 1, 1},
    {At(2006, 2, 2), "111", "modem", "", "Office", "ali\xff", 1000, 1, 1},
    {At(2006, 2, 3), "222", "modem", "", "Office", "ali\xfe", 1000, 1, 1},
    {At(2006, 2, 4), "333", "modem", "", "Home", "\xc3\xa9mile", 1000, 1, 1},
};

// Most of this file's values repeat the first file's in another ASCII case (ALI, HOME, Modem) or
// repeat exactly (9092111). The rest are new (sara, Travel, x25, PAD, 77), so the lists test can
// tell folded duplicates from real additions.
const std::vector<Connection> kSecondLog = {
    {At(2006, 1, 2), "9092111", "Modem", "Fritz", "Travel", "sara", 1000, 1, 1},
    {At(2006, 1, 3), "77", "x25", "PAD", "HOME", "ALI", 1000, 1, 1},
};

// Truncates the file, then writes one encoded header followed by one encoded record per entry, all
// through a single scratch buffer. If the open fails, QVERIFY returns from this void helper before
// anything is written and records the failure against the running test.
void WriteLog(const QString& path, const std::vector<Connection>& connections) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    varnel::LogHeader header;
    header.WindowsUsername.set("tester");
    // Header values are fixed: no test reads them back.
    header.LastUpdate = At(2006, 1, 5, 12);
    std::uint8_t bytes[varnel::kConnectionRecordSize];
    varnel::EncodeHeader(header, bytes);
    file.write(reinterpret_cast<const char*>(bytes), varnel::kLogHeaderSize);
    for (const Connection& c : connections) {
        ConnectionRecord r;
        r.StartTime = c.start;
        r.PhoneNumber.set(c.phone);
        r.DeviceType.set(c.deviceType);
        r.DeviceName.set(c.deviceName);
        r.ConnectionName.set(c.name);
        r.Username.set(c.user);
        r.Duration = c.durationMs;
        r.BytesSent = c.sent;
        r.BytesReceived = c.received;
        // A fixed speed for every record, because no test compares it.
        r.Speed = 115200;
        varnel::EncodeRecord(r, bytes);
        file.write(reinterpret_cast<const char*>(bytes), varnel::kConnectionRecordSize);
    }
}

// Types text into a list's edit field key by key, letters beyond ASCII too.
void TypeInto(QComboBox* combo, const QString& text) {
    // Each character is sent as a real key press so the line edit and its completer react as they
    // would to typing. The key code is the upper-case code point and the event text is the
    // character itself, so letters beyond ASCII arrive as typed.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, combo->lineEdit(), Qt::Key(ch.toUpper().unicode()),
                            QString(ch), Qt::NoModifier);
}

// Keeps the list's order, so comparisons also check that values appear in the order they were
// first seen.
QStringList Items(const QComboBox* combo) {
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

// A snapshot of one box taken when it came up. queryFormOpen tells whether the query form was
// still visible at that moment, and owner lets a test check which window the box belongs to.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    bool queryFormOpen;
    QWidget* owner;
    QString shown;  // the text as the box renders it
};

// Plain text, or auto text that Qt does not take for markup, is returned unchanged; anything else
// is parsed as HTML and reduced to plain text. A message such as "'<b>1' is not a valid integer
// value" shown as rich text would therefore lose its tag and no longer equal the message.
QString ShownText(const QString& text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Records every box that comes up while it is in scope, remembering what it
// said; the viewer's services hand the boxes here and they count as answered.
class BoxWatcher {
public:
    // Watchers form a stack: each one remembers the watcher that was current and takes its place,
    // and the destructor restores it. The innermost watcher in scope receives every box. Copying
    // is deleted because a copy would restore the stack a second time.
    BoxWatcher() : m_outer(s_current) { s_current = this; }
    ~BoxWatcher() { s_current = m_outer; }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    // Only the message texts, in the order the boxes came up.
    QStringList texts() const {
        QStringList list;
        for (const SeenBox& b : seen)
            list << b.text;
        return list;
    }
    std::vector<SeenBox> seen;

    // Boxes that came up with no watcher in scope: none is expected there.
    static inline int s_unwatched = 0;

    // Installed as the showMessage service, so it returns at once and the caller treats the box as
    // answered. A box raised with no watcher in scope only increments s_unwatched, which cleanup
    // requires to be zero.
    static void record(const ViewerMessage& message) {
        if (!s_current) {
            ++s_unwatched;
            return;
        }
        // queryFormOpen reads the global QueryForm, which may be null before StartVarscan has run.
        s_current->seen.push_back({message.title, message.text, message.icon,
                                   QueryForm && QueryForm->isVisible(), message.owner,
                                   ShownText(message.text, message.format)});
    }

private:
    BoxWatcher* m_outer;
    static inline BoxWatcher* s_current = nullptr;
};

// Runs the viewer's dialogs for real and, once one is up, hands it to
// s_onDialog; a dialog still up afterwards is rejected.
std::function<void(QDialog*)> s_onDialog;

// Used both by init for the whole viewer and by the test that builds a form of its own.
ViewerServices StandInServices() {
    ViewerServices services;
    services.showMessage = &BoxWatcher::record;
    services.runDialog = [](QDialog* dialog) {
        // The queued call is delivered only once exec() has started its own event loop, so by then
        // the dialog is shown. Calling s_onDialog before exec() would find the dialog still
        // hidden.
        QMetaObject::invokeMethod(
            dialog,
            [dialog] {
                if (s_onDialog)
                    s_onDialog(dialog);
                // Rejecting a dialog that is still up makes exec() return; without it, an
                // unhandled dialog would block the test forever.
                if (dialog->isVisible())
                    dialog->reject();
            },
            Qt::QueuedConnection);
        // The caller receives exec()'s result just as it would from a real modal run.
        return dialog->exec();
    };
    return services;
}

}  // namespace

// Owns a temporary directory and the two log paths for the whole run. Each test slot runs between
// init, which starts a fresh viewer, and cleanup, which deletes it.
class QueryFormTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the fixture, so the log paths stay valid across tests; init rewrites the
    // files before each test.
    QTemporaryDir m_dir;
    QString m_first;
    QString m_second;

    // Row number and phone number of each row shown.
    QStringList rows() const {
        QStringList list;
        // Row 0 is the header, where column 4 reads "Phone #", so data starts at row 1. Each entry
        // is column 0 and column 4 joined by '|'. An empty result still shows one blank row, which
        // reads as "|".
        for (int row = 1; row <= Form1->gridModel()->rowCount(); ++row)
            list << Form1->gridModel()->cell(0, row) + u'|' + Form1->gridModel()->cell(4, row);
        return list;
    }

    // Presses the main window's query button and runs action while the form it
    // opens is shown; a form still open afterwards is cancelled. False when the
    // button opened no form.
    static bool withQueryForm(const std::function<void(TQueryForm*)>& action) {
        // Reported as shown only when the dialog handed over is the global QueryForm and it is
        // visible. A main window whose Button4 reads "&Show All" shows all rows instead of opening
        // the form, so this stays false.
        bool shown = false;
        // Captures locals by reference. That is sound only because s_onDialog is cleared again
        // before this function returns.
        s_onDialog = [&](QDialog* dialog) {
            shown = dialog == QueryForm && QueryForm->isVisible();
            if (!shown)
                return;
            action(QueryForm);
            // Button8 is Cancel, so the form is always closed before control goes back to exec().
            if (QueryForm->isVisible())
                DesignedControl<QPushButton>(QueryForm, "Button8")->click();
        };
        // The form's dialog runs inside this click. The callback above fires during it, and the
        // click returns only after the dialog has closed.
        DesignedControl<QPushButton>(Form1, "Button4")->click();
        s_onDialog = nullptr;
        return shown;
    }

    // Lets fill set the entries and presses Search; true when that closed the form.
    static bool search(const std::function<void(TQueryForm*)>& fill) {
        // Read inside the callback, right after Search, while the dialog loop is still running; by
        // the time withQueryForm returns, the form is closed in every case.
        bool closedBySearch = false;
        const bool shown = withQueryForm([&](TQueryForm* f) {
            fill(f);
            DesignedControl<QPushButton>(f, "Button1")->click();
            closedBySearch = !f->isVisible();
        });
        // QVERIFY2 returns from the function it sits in, and this function must return a bool. An
        // immediately called void lambda records the failure, and search then returns false.
        [&] { QVERIFY2(shown, "the query button did not open the query form"); }();
        return closedBySearch;
    }

    // The form and its entries survive between displays, so a search that must start clean
    // unchecks all seven criteria first.
    static void clearChecks(TQueryForm* form) {
        for (QCheckBox* box : {DesignedControl<QCheckBox>(form, "CheckBox1"),
                               DesignedControl<QCheckBox>(form, "CheckBox2"),
                               DesignedControl<QCheckBox>(form, "CheckBox3"),
                               DesignedControl<QCheckBox>(form, "CheckBox4"),
                               DesignedControl<QCheckBox>(form, "CheckBox5"),
                               DesignedControl<QCheckBox>(form, "CheckBox6"),
                               DesignedControl<QCheckBox>(form, "CheckBox7")})
            box->setChecked(false);
    }

private slots:
    // Only the paths are fixed here; the files themselves are written fresh in init.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_first = m_dir.filePath(QStringLiteral("first.vrd"));
        m_second = m_dir.filePath(QStringLiteral("second.vrd"));
    }

    // Both logs are rewritten before every test, because tests remove, truncate or overwrite
    // m_first. The unwatched count starts from zero, and StartVarscan must have set both globals.
    void init() {
        WriteLog(m_first, kFirstLog);
        WriteLog(m_second, kSecondLog);
        BoxWatcher::s_unwatched = 0;
        StartVarscan(QString(), StandInServices());
        QVERIFY(Form1 && QueryForm);
    }

    // A box that came up while no BoxWatcher was in scope fails the test here, after the window is
    // gone.
    void cleanup() {
        delete Form1;
        QCOMPARE(BoxWatcher::s_unwatched, 0);
    }

    // A query form of its own, with no main window and no globals, hands its
    // search out and closes.
    void searchGoesOutAsItsSignal() {
        // Built directly with the services, so no main window and no global is involved. The
        // prefix field's designed default "9092" is replaced before Search.
        TQueryForm form(StandInServices());
        std::vector<varnel::QueryCriteria> searches;
        connect(&form, &TQueryForm::searchAccepted, this,
                [&](const varnel::QueryCriteria& criteria) { searches.push_back(criteria); });
        form.show();
        DesignedControl<QCheckBox>(&form, "CheckBox3")->setChecked(true);
        DesignedControl<QLineEdit>(&form, "Edit3")->setText(QStringLiteral("0211"));
        DesignedControl<QPushButton>(&form, "Button1")->click();
        // One emission per accepted Search, carrying only the criteria that were checked.
        QCOMPARE(searches.size(), std::size_t{1});
        QVERIFY(searches[0].UsePhonePrefix);
        QVERIFY(!searches[0].UsePeriod);
        QCOMPARE(searches[0].PhonePrefix, std::string("0211"));
        // The form hides itself after handing the search out.
        QVERIFY(!form.isVisible());
        // The global stays the one main() made.
        QVERIFY(QueryForm != &form);
    }

    void startsAsDesigned() {
        TQueryForm* f = QueryForm;
        QCOMPARE(f->windowTitle(), QStringLiteral("Query ..."));
        // Name, size, places and tab stops as drawn.
        const QStringList differences =
            varnel::testing::DifferencesFromDesign(*f, QStringLiteral("viewer/ui/QueryForm.ui"));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
        // The form stays on top of other windows; removedFileGivesItsMessageAndTheSearchCompletes
        // depends on this.
        QVERIFY(f->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!f->isVisible());
        // The prefix field starts with "9092" even while disabled; the prefix searches later in
        // this file rely on that default.
        QCOMPARE(DesignedControl<QLineEdit>(f, "Edit3")->text(), QStringLiteral("9092"));
        QVERIFY(!DesignedControl<QLineEdit>(f, "Edit3")->isEnabled());
        const struct {
            QAbstractButton* button;
            const char* caption;
        } captions[] = {
            {DesignedControl<QCheckBox>(f, "CheckBox7"), "Username"},
            {DesignedControl<QCheckBox>(f, "CheckBox1"), "Connection Name"},
            {DesignedControl<QCheckBox>(f, "CheckBox2"), "Phone Number"},
            {DesignedControl<QCheckBox>(f, "CheckBox3"), "Phone Starting With"},
            {DesignedControl<QCheckBox>(f, "CheckBox4"), "Device Type"},
            {DesignedControl<QCheckBox>(f, "CheckBox5"), "Device Name"},
            {DesignedControl<QCheckBox>(f, "CheckBox6"), "Period Selection"},
            {DesignedControl<QPushButton>(f, "Button10"), "&Hijri Date"},
            {DesignedControl<QPushButton>(f, "Button1"), "&Search"},
            {DesignedControl<QPushButton>(f, "Button8"), "&Cancel"},
        };
        for (const auto& c : captions)
            QCOMPARE(c.button->text(), QString::fromUtf8(c.caption));
        const struct {
            QLabel* label;
            const char* text;
        } labels[] = {{DesignedControl<QLabel>(f, "Label1"), "Since :"},
                      {DesignedControl<QLabel>(f, "Label2"), "Until :"},
                      {DesignedControl<QLabel>(f, "Label3"), "/"},
                      {DesignedControl<QLabel>(f, "Label5"), "/"},
                      {DesignedControl<QLabel>(f, "Label4"), "/"},
                      {DesignedControl<QLabel>(f, "Label6"), "/"}};
        for (const auto& l : labels)
            QCOMPARE(l.label->text(), QString::fromUtf8(l.text));
        for (QLineEdit* e : {DesignedControl<varnel::QueryFieldEdit>(f, "Year1"),
                             DesignedControl<varnel::QueryFieldEdit>(f, "Year2")})
            QCOMPARE(e->maxLength(), 4);
        for (QLineEdit* e : {DesignedControl<varnel::QueryFieldEdit>(f, "Month1"),
                             DesignedControl<varnel::QueryFieldEdit>(f, "Month2"),
                             DesignedControl<varnel::QueryFieldEdit>(f, "Day1"),
                             DesignedControl<varnel::QueryFieldEdit>(f, "Day2")})
            QCOMPARE(e->maxLength(), 2);
        // No criterion starts checked. Every list starts disabled but editable. No push button is
        // a default or auto-default, so Enter in an ordinary field presses nothing.
        for (QCheckBox* box : f->findChildren<QCheckBox*>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        for (QComboBox* combo : f->findChildren<QComboBox*>())
            QVERIFY2(!combo->isEnabled() && combo->isEditable(), qPrintable(combo->objectName()));
        for (QPushButton* button : f->findChildren<QPushButton*>())
            QVERIFY2(!button->autoDefault() && !button->isDefault(),
                     qPrintable(button->objectName()));
        // At startup the two period labels are enabled even though Period Selection is off;
        // enablingRules shows that toggling the box off afterwards disables them.
        QVERIFY(DesignedControl<QLabel>(f, "Label1")->isEnabled() &&
                DesignedControl<QLabel>(f, "Label2")->isEnabled());
        QVERIFY(!DesignedControl<QPushButton>(f, "Button10")->isEnabled() &&
                !DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")->isEnabled());

        // Both period rows at today in both calendars, the pickers visible.
        QVERIFY(!f->hijriEntry());
        // Picker2 is set to the last whole second of today, 23:59:59 with zero milliseconds.
        const DateTime today = varnel::Today();
        QCOMPARE(DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")->value(), today);
        QCOMPARE(DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker2")->value(),
                 today + varnel::EncodeTime(23, 59, 59, 0));
        const QString hijri = QString::fromStdString(varnel::HijriDateToStr(today));
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->text() + u'/' +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->text() + u'/' +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->text(),
                 hijri);
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year2")->text() + u'/' +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Month2")->text() + u'/' +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Day2")->text(),
                 hijri);
        // With Gregorian entry active, the pickers are visible and the Solar Hijri fields and
        // separator labels are hidden.
        QVERIFY(DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")->isVisibleTo(f) &&
                !DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->isVisibleTo(f));
        QVERIFY(!DesignedControl<QLabel>(f, "Label3")->isVisibleTo(f));

        // Tab order of the focusable controls, as laid out.
        const QStringList expected = {
            "CheckBox7",       "ComboBox7", "CheckBox1", "ComboBox1", "CheckBox2",
            "ComboBox3",       "CheckBox3", "Edit3",     "CheckBox4", "ComboBox4",
            "CheckBox5",       "ComboBox2", "CheckBox6", "Button10",  "DateTimePicker1",
            "DateTimePicker2", "Year1",     "Month1",    "Day1",      "Year2",
            "Month2",          "Day2",      "Button1",   "Button8"};
        // Walks the focus chain from CheckBox7 until it comes back round. Each expected name is
        // recorded at its first appearance; inner widgets, such as a list's line edit, are skipped
        // because they are not in the expected list.
        QStringList chain;
        QWidget* w = DesignedControl<QCheckBox>(f, "CheckBox7");
        do {
            if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != DesignedControl<QCheckBox>(f, "CheckBox7"));
        QCOMPARE(chain, expected);
    }

    void enablingRules() {
        TQueryForm* f = QueryForm;
        // Phone Number (CheckBox2) and Phone Starting With (CheckBox3) exclude each other.
        // Checking one unchecks the other and disables that box's control.
        DesignedControl<QCheckBox>(f, "CheckBox2")->setChecked(true);
        QVERIFY(DesignedControl<QComboBox>(f, "ComboBox3")->isEnabled());
        DesignedControl<QCheckBox>(f, "CheckBox3")->setChecked(true);
        QVERIFY(!DesignedControl<QCheckBox>(f, "CheckBox2")->isChecked() &&
                !DesignedControl<QComboBox>(f, "ComboBox3")->isEnabled());
        QVERIFY(DesignedControl<QLineEdit>(f, "Edit3")->isEnabled());
        DesignedControl<QCheckBox>(f, "CheckBox2")->setChecked(true);
        QVERIFY(!DesignedControl<QCheckBox>(f, "CheckBox3")->isChecked() &&
                !DesignedControl<QLineEdit>(f, "Edit3")->isEnabled());
        // Unchecking one of the pair does not check the other, so both may be off.
        DesignedControl<QCheckBox>(f, "CheckBox2")->setChecked(false);
        QVERIFY(!DesignedControl<QCheckBox>(f, "CheckBox2")->isChecked() &&
                !DesignedControl<QCheckBox>(f, "CheckBox3")->isChecked());

        // Each remaining box enables just its own list. ComboBox2 belongs to CheckBox5, and
        // ComboBox3 to CheckBox2.
        const std::vector<std::pair<QCheckBox*, QWidget*>> pairs = {
            {DesignedControl<QCheckBox>(f, "CheckBox7"),
             DesignedControl<QComboBox>(f, "ComboBox7")},
            {DesignedControl<QCheckBox>(f, "CheckBox1"),
             DesignedControl<QComboBox>(f, "ComboBox1")},
            {DesignedControl<QCheckBox>(f, "CheckBox4"),
             DesignedControl<QComboBox>(f, "ComboBox4")},
            {DesignedControl<QCheckBox>(f, "CheckBox5"),
             DesignedControl<QComboBox>(f, "ComboBox2")}};
        for (auto [box, control] : pairs) {
            box->setChecked(true);
            QVERIFY(control->isEnabled());
            box->setChecked(false);
            QVERIFY(!control->isEnabled());
        }

        const QList<QWidget*> period = {
            DesignedControl<QPushButton>(f, "Button10"),
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1"),
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker2"),
            DesignedControl<varnel::QueryFieldEdit>(f, "Year1"),
            DesignedControl<varnel::QueryFieldEdit>(f, "Year2"),
            DesignedControl<varnel::QueryFieldEdit>(f, "Month1"),
            DesignedControl<varnel::QueryFieldEdit>(f, "Month2"),
            DesignedControl<varnel::QueryFieldEdit>(f, "Day1"),
            DesignedControl<varnel::QueryFieldEdit>(f, "Day2"),
            DesignedControl<QLabel>(f, "Label1"),
            DesignedControl<QLabel>(f, "Label2"),
            DesignedControl<QLabel>(f, "Label3"),
            DesignedControl<QLabel>(f, "Label4"),
            DesignedControl<QLabel>(f, "Label5"),
            DesignedControl<QLabel>(f, "Label6")};
        // All fifteen period widgets follow CheckBox6 in both directions, including the labels
        // that started out enabled.
        for (bool on : {true, false}) {
            DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(on);
            for (QWidget* w : period)
                QVERIFY2(w->isEnabled() == on, qPrintable(w->objectName()));
        }
    }

    void calendarSwitchConvertsNothing() {
        TQueryForm* f = QueryForm;
        DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
        // The picker is given a date whose Solar Hijri year differs from today's, so any
        // conversion on switching would show in Year1.
        DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")->setDateOf(At(2005, 11, 19));
        DesignedControl<QPushButton>(f, "Button10")->click();
        QVERIFY(f->hijriEntry());
        QCOMPARE(DesignedControl<QPushButton>(f, "Button10")->text(),
                 QStringLiteral("&Georgian Date"));
        QVERIFY(!DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")->isVisibleTo(f) &&
                DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->isVisibleTo(f));
        QVERIFY(DesignedControl<QLabel>(f, "Label6")->isVisibleTo(f));
        // Year1 still holds today's Solar Hijri year, not the year of the picker's date.
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->text(),
                 QString::fromStdString(varnel::HijriDateToStr(varnel::Today())).left(4));
        DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->setText(QStringLiteral("1300"));
        DesignedControl<QPushButton>(f, "Button10")->click();
        QVERIFY(!f->hijriEntry());
        QCOMPARE(DesignedControl<QPushButton>(f, "Button10")->text(),
                 QStringLiteral("&Hijri Date"));
        QVERIFY(DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")->isVisibleTo(f) &&
                !DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->isVisibleTo(f));
        // Switching back keeps both the picker's date and Year1's "1300": neither entry was
        // written from the other.
        QCOMPARE(DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")->value(),
                 At(2005, 11, 19));
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->text(),
                 QStringLiteral("1300"));
    }

    void fieldsHandTheFocusOn() {
        TQueryForm* f = QueryForm;
        DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
        DesignedControl<QPushButton>(f, "Button10")->click();
        // Shown directly rather than through runDialog, so it must be hidden by hand at the end.
        // An active window is needed for focus and key events.
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f));

        // Cleared first so that four typed digits fill the field.
        DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->clear();
        DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->setFocus();
        QTest::keyClicks(DesignedControl<varnel::QueryFieldEdit>(f, "Year1"),
                         QStringLiteral("1385"));
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->text(),
                 QStringLiteral("1385"));
        // A full field hands the focus to the next one and selects its whole text. The digits
        // typed next replace today's month and day, which is why the concatenation below is
        // exactly "08280901".
        QCOMPARE(QApplication::focusWidget(), DesignedControl<varnel::QueryFieldEdit>(f, "Month1"));
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->selectedText(),
                 DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->text());

        // Through the whole Solar Hijri entry to the Search button.
        QTest::keyClicks(DesignedControl<varnel::QueryFieldEdit>(f, "Month1"),
                         QStringLiteral("08"));
        QCOMPARE(QApplication::focusWidget(), DesignedControl<varnel::QueryFieldEdit>(f, "Day1"));
        QTest::keyClicks(DesignedControl<varnel::QueryFieldEdit>(f, "Day1"), QStringLiteral("28"));
        QCOMPARE(QApplication::focusWidget(), DesignedControl<varnel::QueryFieldEdit>(f, "Year2"));
        QTest::keyClicks(DesignedControl<varnel::QueryFieldEdit>(f, "Year2"),
                         QStringLiteral("1385"));
        QTest::keyClicks(DesignedControl<varnel::QueryFieldEdit>(f, "Month2"),
                         QStringLiteral("09"));
        QTest::keyClicks(DesignedControl<varnel::QueryFieldEdit>(f, "Day2"), QStringLiteral("01"));
        // Filling Day2 moves the focus to Search without pressing it.
        QCOMPARE(QApplication::focusWidget(), DesignedControl<QPushButton>(f, "Button1"));
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Month2")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Day2")->text(),
                 QStringLiteral("08280901"));

        // The length decides, not the key: Backspace at three characters moves on too.
        DesignedControl<varnel::QueryFieldEdit>(f, "Year2")->setText(QStringLiteral("138"));
        DesignedControl<varnel::QueryFieldEdit>(f, "Year2")->setFocus();
        // Puts the cursor at the end without selecting, so Backspace deletes one character.
        DesignedControl<varnel::QueryFieldEdit>(f, "Year2")->end(false);
        QTest::keyClick(DesignedControl<varnel::QueryFieldEdit>(f, "Year2"), Qt::Key_Backspace);
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year2")->text(), QStringLiteral("13"));
        QCOMPARE(QApplication::focusWidget(), DesignedControl<varnel::QueryFieldEdit>(f, "Month2"));
        // Keys that carry no character do not.
        DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->setText(QStringLiteral("2"));
        DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->setFocus();
        QTest::keyClick(DesignedControl<varnel::QueryFieldEdit>(f, "Day1"), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), DesignedControl<varnel::QueryFieldEdit>(f, "Day1"));
        // Enter hands the focus on like any character but presses no button.
        BoxWatcher boxes;
        DesignedControl<varnel::QueryFieldEdit>(f, "Day2")->setText(QStringLiteral("1"));
        DesignedControl<varnel::QueryFieldEdit>(f, "Day2")->setFocus();
        QTest::keyClick(DesignedControl<varnel::QueryFieldEdit>(f, "Day2"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), DesignedControl<QPushButton>(f, "Button1"));
        QVERIFY(f->isVisible());
        QVERIFY(boxes.seen.empty());
        f->hide();
    }

    // The five lists as the query form shows them: usernames, connection
    // names, phone numbers, device types, device names.
    static std::vector<QStringList> shownLists() {
        // Filled inside the dialog callback, and the form is cancelled afterwards. If the button
        // opened no form, the result is empty; callers check for five lists.
        std::vector<QStringList> lists;
        withQueryForm([&](TQueryForm* f) {
            for (const QComboBox* combo : {DesignedControl<QComboBox>(f, "ComboBox7"),
                                           DesignedControl<QComboBox>(f, "ComboBox1"),
                                           DesignedControl<QComboBox>(f, "ComboBox3"),
                                           DesignedControl<QComboBox>(f, "ComboBox4"),
                                           DesignedControl<QComboBox>(f, "ComboBox2")})
                lists.push_back(Items(combo));
        });
        return lists;
    }

    void listsHoldDistinctValuesOfEveryOpenedFile() {
        Form1->OpenLogByName(m_first);
        std::vector<QStringList> lists = shownLists();
        QCOMPARE(lists.size(), std::size_t{5});
        // Usernames in the file are ali, "", ALI, reza and Reza. The list keeps the first spelling
        // of each value and drops later ASCII-case variants, and it leaves out the empty username.
        // The other lists keep the empty value: the fourth record's connection name, phone number
        // and device name.
        QCOMPARE(lists[0], QStringList({"ali", "reza"}));
        QCOMPARE(lists[1], QStringList({"Office", "Home", "", "Work"}));
        QCOMPARE(lists[2], QStringList({"9092111", "0211234", "9092222", "", "90921"}));
        QCOMPARE(lists[3], QStringList({"modem", "isdn", "vpn"}));
        QCOMPARE(lists[4], QStringList({"USR Courier", "Fritz", "", "Tunnel"}));

        // A query and a reload add nothing; a second file adds its new values.
        QVERIFY(search([](TQueryForm* form) {
            DesignedControl<QCheckBox>(form, "CheckBox3")->setChecked(true);
        }));
        DesignedControl<QPushButton>(Form1, "Button4")->click();
        Form1->OpenLogByName(m_second);
        lists = shownLists();
        QCOMPARE(lists.size(), std::size_t{5});
        // From the second file: sara is new; ALI folds into ali; Travel is new; HOME folds into
        // Home; Modem folds into modem; x25 and PAD are new; 9092111 is already listed; 77 is
        // added at the end.
        QCOMPARE(lists[0], QStringList({"ali", "reza", "sara"}));
        QCOMPARE(lists[1], QStringList({"Office", "Home", "", "Work", "Travel"}));
        QCOMPARE(lists[3], QStringList({"modem", "isdn", "vpn", "x25"}));
        QCOMPARE(lists[4], QStringList({"USR Courier", "Fritz", "", "Tunnel", "PAD"}));
        QCOMPARE(lists[2], QStringList({"9092111", "0211234", "9092222", "", "90921", "77"}));

        // Two files opened while the form stays closed: both add their values,
        // in the order they were opened, and one truncated meanwhile adds what
        // it still holds.
        delete Form1;
        StartVarscan(QString(), StandInServices());
        Form1->OpenLogByName(m_second);
        Form1->OpenLogByName(m_first);
        // The first file is cut to its header, one whole record and ten bytes after it was opened
        // but before the form is shown. The expected lists are sara and ALI from the second file,
        // then the first file's first record. That record's ali folds into ALI, and its Office is
        // new.
        QVERIFY(QFile::resize(m_first, static_cast<qint64>(varnel::kLogHeaderSize +
                                                           varnel::kConnectionRecordSize + 10)));
        lists = shownLists();
        QCOMPARE(lists.size(), std::size_t{5});
        QCOMPARE(lists[0], QStringList({"sara", "ALI"}));
        QCOMPARE(lists[1], QStringList({"Travel", "HOME", "Office"}));
    }

    void prefixSearchShowsOnlyItsRowsWithTheirTotals() {
        Form1->OpenLogByName(m_first);
        BoxWatcher boxes;
        QVERIFY(search(
            [](TQueryForm* f) { DesignedControl<QCheckBox>(f, "CheckBox3")->setChecked(true); }));
        // The default prefix 9092 matches 9092111, 9092222 and 90921, but not 0211234 or the empty
        // phone.
        QCOMPARE(rows(), QStringList({"1|9092111", "2|9092222", "3|90921"}));
        // Durations 60000 + 3600000 + 5000 ms = 3665000 ms, which is 1 h 1 min 5 s. Sent 1000 +
        // 100 + 4 = 1104 and received 2000 + 200 + 8 = 2208.
        QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit1")->text(), QStringLiteral("01:01:05"));
        QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit2")->text(),
                 QString::fromStdString(varnel::FormatByteSize(1104)));
        QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit3")->text(),
                 QString::fromStdString(varnel::FormatByteSize(2208)));
        QCOMPARE(DesignedControl<QPushButton>(Form1, "Button4")->text(),
                 QStringLiteral("&Show All"));
        QVERIFY(Form1->queryActive());
        QVERIFY(boxes.seen.empty());

        // The calendar switch of the main window keeps the filtered rows.
        DesignedControl<QPushButton>(Form1, "Button3")->click();
        QCOMPARE(rows(), QStringList({"1|9092111", "2|9092222", "3|90921"}));
        QVERIFY(Form1->gridModel()->cell(1, 1).startsWith(QStringLiteral("1384/08/27")));

        // Show All brings every row back.
        DesignedControl<QPushButton>(Form1, "Button4")->click();
        QCOMPARE(DesignedControl<QPushButton>(Form1, "Button4")->text(),
                 QStringLiteral("Make &Query"));
        // All five records of the first file.
        QCOMPARE(rows().size(), 5);
    }

    void emptyPrefixMatchesNothing() {
        Form1->OpenLogByName(m_first);
        QVERIFY(search([](TQueryForm* f) {
            DesignedControl<QCheckBox>(f, "CheckBox3")->setChecked(true);
            DesignedControl<QLineEdit>(f, "Edit3")->clear();
        }));
        // Nothing matches: the grid keeps its header and one blank row, and the totals are zero.
        QCOMPARE(rows(), QStringList({"|"}));
        QCOMPARE(Form1->gridModel()->cell(4, 0), QStringLiteral("Phone #"));
        QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit1")->text(), QStringLiteral("00:00:00"));
        QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit2")->text(),
                 QString::fromStdString(varnel::FormatByteSize(0)));
    }

    void textCriteriaFoldAsciiCaseOnly() {
        Form1->OpenLogByName(m_first);
        // A typed value that is not in the list, differing in ASCII case only.
        QVERIFY(search([](TQueryForm* f) {
            DesignedControl<QCheckBox>(f, "CheckBox7")->setChecked(true);
            DesignedControl<QComboBox>(f, "ComboBox7")->setEditText(QStringLiteral("REZA"));
        }));
        // REZA matches reza and Reza by ASCII folding, which are the fourth and fifth records
        // renumbered 1 and 2. The fourth has an empty phone, hence "1|".
        QCOMPARE(rows(), QStringList({"1|", "2|90921"}));
        DesignedControl<QPushButton>(Form1, "Button4")->click();
        // The whole number is needed; its first digits are not enough.
        QVERIFY(search([](TQueryForm* f) {
            clearChecks(f);
            DesignedControl<QCheckBox>(f, "CheckBox2")->setChecked(true);
            // The exact phone criterion compares whole numbers, and no stored number equals 9092.
            DesignedControl<QComboBox>(f, "ComboBox3")->setEditText(QStringLiteral("9092"));
        }));
        QCOMPARE(rows(), QStringList({"|"}));
    }

    void refusedSearchesKeepTheFormOpenAndTheWindowUnchanged() {
        Form1->OpenLogByName(m_first);
        const QStringList before = rows();
        // title is null where the message comes from the core's parsing or date encoding rather
        // than from the form's own checks; the title is then left unchecked.
        struct Case {
            const char* name;
            std::function<void(TQueryForm*)> fill;
            const char* message;
            const char* title;
        };
        const std::vector<Case> cases = {
            {"nothing checked", [](TQueryForm*) {}, "Choose atleast one item for query!", "Error"},
            {"since after until",
             [](TQueryForm* f) {
                 DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
                 DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")
                     ->setDateOf(At(2005, 11, 20));
                 DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker2")
                     ->setDateOf(At(2005, 11, 19));
             },
             "Use Correct Date!", "Error"},
            {"Solar Hijri field that is no number",
             [](TQueryForm* f) {
                 DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
                 DesignedControl<QPushButton>(f, "Button10")->click();
                 DesignedControl<varnel::QueryFieldEdit>(f, "Year1")
                     ->setText(QStringLiteral("1384"));
                 DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->setText(QStringLiteral("8"));
                 DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->setText(QStringLiteral("x"));
             },
             "'x' is not a valid integer value", nullptr},
            {"Solar Hijri field that looks like markup",
             [](TQueryForm* f) {
                 DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
                 DesignedControl<QPushButton>(f, "Button10")->click();
                 DesignedControl<varnel::QueryFieldEdit>(f, "Year1")
                     ->setText(QStringLiteral("<b>1"));
                 DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->setText(QStringLiteral("8"));
                 DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->setText(QStringLiteral("1"));
             },
             "'<b>1' is not a valid integer value", nullptr},
            {"Solar Hijri year beyond the Gregorian 9999",
             [](TQueryForm* f) {
                 DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
                 DesignedControl<QPushButton>(f, "Button10")->click();
                 DesignedControl<varnel::QueryFieldEdit>(f, "Year1")
                     ->setText(QStringLiteral("9999"));
                 DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->setText(QStringLiteral("1"));
                 DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->setText(QStringLiteral("1"));
             },
             "Invalid argument to date encode", nullptr},
            {"Solar Hijri date before the pickers' first day",
             [](TQueryForm* f) {
                 DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
                 DesignedControl<QPushButton>(f, "Button10")->click();
                 DesignedControl<varnel::QueryFieldEdit>(f, "Year1")
                     ->setText(QStringLiteral("1000"));
                 DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->setText(QStringLiteral("1"));
                 DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->setText(QStringLiteral("1"));
             },
             "Failed to set calendar date or time", nullptr},
        };
        // Every case reuses the same form. Earlier checks are cleared, and a Solar Hijri entry
        // left over from the previous case is switched back first, because Button10 toggles and
        // the case's own click would otherwise turn it off.
        for (const Case& c : cases) {
            BoxWatcher boxes;
            const bool closed = search([&](TQueryForm* f) {
                clearChecks(f);
                if (f->hijriEntry())
                    f->Button10Click();
                c.fill(f);
            });
            QVERIFY2(!closed, c.name);
            // Exactly one box per refused search.
            QCOMPARE(boxes.texts(), QStringList({QString::fromUtf8(c.message)}));
            // For the markup case this requires the box to show the text literally rather than as
            // rich text.
            QCOMPARE(boxes.seen[0].shown, QString::fromUtf8(c.message));
            QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
            // The box comes up while the form is still open, above it.
            QVERIFY(boxes.seen[0].queryFormOpen);
            if (c.title)
                QCOMPARE(boxes.seen[0].title, QString::fromUtf8(c.title));
            // A refused search leaves the main window as it was: no active query, the query
            // caption, and the same rows.
            QVERIFY2(!Form1->queryActive(), c.name);
            QCOMPARE(DesignedControl<QPushButton>(Form1, "Button4")->text(),
                     QStringLiteral("Make a &Query"));
            QCOMPARE(rows(), before);
        }
    }

    // The core's errors keep their English texts; the box words them in the
    // reader's language.
    void refusedFieldsAreReportedInPersian() {
        QTranslator persian;
        // The translation is loaded from the application's directory. It is removed at the end so
        // that later tests run in English.
        QVERIFY(varnel::LoadProgramTranslation(persian, QStringLiteral("varscan"),
                                               QCoreApplication::applicationDirPath()));
        QCoreApplication::installTranslator(&persian);
        Form1->OpenLogByName(m_first);
        const struct {
            const char* year;
            const char* day;
            const char* message;
        } cases[] = {{"1384", "x", "'x' یک عدد صحیح معتبر نیست"},
                     {"9999", "1", "این تاریخ در تقویم نمی‌گنجد"}};
        for (const auto& c : cases) {
            BoxWatcher boxes;
            QVERIFY(!search([&](TQueryForm* f) {
                clearChecks(f);
                if (f->hijriEntry())
                    f->Button10Click();
                DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
                DesignedControl<QPushButton>(f, "Button10")->click();
                DesignedControl<varnel::QueryFieldEdit>(f, "Year1")
                    ->setText(QString::fromUtf8(c.year));
                DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->setText(QStringLiteral("1"));
                DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->setText(
                    QString::fromUtf8(c.day));
            }));
            QCOMPARE(boxes.texts(), QStringList({QString::fromUtf8(c.message)}));
        }
        QCoreApplication::removeTranslator(&persian);
    }

    // Since 2005-11-20 is 1384/08/29 and until 2005-11-19 is 1384/08/28. The hidden Solar Hijri
    // fields are set from the pickers even though the check refuses the period.
    void failedPeriodCheckStillAlignsTheHiddenEntry() {
        Form1->OpenLogByName(m_first);
        BoxWatcher boxes;
        QVERIFY(!search([](TQueryForm* f) {
            DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")
                ->setDateOf(At(2005, 11, 20));
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker2")
                ->setDateOf(At(2005, 11, 19));
        }));
        TQueryForm* f = QueryForm;
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year1")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Month1")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->text(),
                 QStringLiteral("13840829"));
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year2")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Month2")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Day2")->text(),
                 QStringLiteral("13840828"));
        // After the refusal the form's criteria carry no period.
        QVERIFY(!f->criteria().UsePeriod);
    }

    void solarHijriPeriodCoversTheWholeDay() {
        Form1->OpenLogByName(m_first);
        // 1384/08/28 at both ends is 2005-11-19. Only the records at 00:00 (0211234) and at
        // 23:59:59.500 (9092222) fall inside; 2005-11-18 23:59:59 and 2005-11-20 00:00 fall
        // outside.
        QVERIFY(search([](TQueryForm* f) {
            DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
            DesignedControl<QPushButton>(f, "Button10")->click();
            for (QLineEdit* e : {DesignedControl<varnel::QueryFieldEdit>(f, "Year1"),
                                 DesignedControl<varnel::QueryFieldEdit>(f, "Year2")})
                e->setText(QStringLiteral("1384"));
            for (QLineEdit* e : {DesignedControl<varnel::QueryFieldEdit>(f, "Month1"),
                                 DesignedControl<varnel::QueryFieldEdit>(f, "Month2")})
                e->setText(QStringLiteral("08"));
            for (QLineEdit* e : {DesignedControl<varnel::QueryFieldEdit>(f, "Day1"),
                                 DesignedControl<varnel::QueryFieldEdit>(f, "Day2")})
                e->setText(QStringLiteral("28"));
        }));
        QCOMPARE(rows(), QStringList({"1|0211234", "2|9092222"}));
        QCOMPARE(DesignedControl<varnel::QueryDatePicker>(QueryForm, "DateTimePicker1")->value(),
                 At(2005, 11, 19));
        QCOMPARE(DesignedControl<varnel::QueryDatePicker>(QueryForm, "DateTimePicker2")->value(),
                 At(2005, 11, 19, 23, 59, 59));
        // The pickers end at the whole second 23:59:59, but the search itself ends at
        // 23:59:59.999, which is what lets the .500 record in.
        QCOMPARE(Form1->criteria().PeriodEnd, At(2005, 11, 19, 23, 59, 59, 999));
    }

    void gregorianPeriodEndsAtTheLastWholeSecond() {
        Form1->OpenLogByName(m_first);
        QVERIFY(search([](TQueryForm* f) {
            DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")
                ->setDateOf(At(2005, 11, 19));
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker2")
                ->setDateOf(At(2005, 11, 19));
        }));
        // 23:59:59.500 lies after the picker's 23:59:59.
        QCOMPARE(rows(), QStringList({"1|0211234"}));
        // The Gregorian search still sets the hidden Solar Hijri until-fields, to 1384/08/28.
        TQueryForm* f = QueryForm;
        QCOMPARE(DesignedControl<varnel::QueryFieldEdit>(f, "Year2")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Month2")->text() +
                     DesignedControl<varnel::QueryFieldEdit>(f, "Day2")->text(),
                 QStringLiteral("13840828"));
    }

    void laterSearchIsNotLimitedToAnEarlierPeriod() {
        Form1->OpenLogByName(m_first);
        QVERIFY(search([](TQueryForm* f) {
            DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")
                ->setDateOf(At(2005, 11, 20));
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker2")
                ->setDateOf(At(2005, 11, 20));
        }));
        // Only the fourth and fifth records fall on 2005-11-20.
        QCOMPARE(rows(), QStringList({"1|", "2|90921"}));
        DesignedControl<QPushButton>(Form1, "Button4")->click();
        QVERIFY(search([](TQueryForm* f) {
            DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(false);
            DesignedControl<QCheckBox>(f, "CheckBox5")->setChecked(true);
            // Index 0 holds the first-seen spelling of the device name. ASCII folding also matches
            // its lower-case twin, so the first and third records match.
            DesignedControl<QComboBox>(f, "ComboBox2")->setCurrentIndex(0);  // "USR Courier"
        }));
        QCOMPARE(rows(), QStringList({"1|9092111", "2|9092222"}));
        // Entries survive between displays.
        QVERIFY(DesignedControl<QCheckBox>(QueryForm, "CheckBox5")->isChecked());
        QCOMPARE(DesignedControl<varnel::QueryDatePicker>(QueryForm, "DateTimePicker1")->value(),
                 At(2005, 11, 20));
    }

    void removedFileGivesItsMessageAndTheSearchCompletes() {
        Form1->OpenLogByName(m_first);
        BoxWatcher boxes;
        QVERIFY(search([this](TQueryForm* f) {
            // The file is removed after it was opened but before Search is pressed.
            QFile::remove(m_first);
            DesignedControl<QCheckBox>(f, "CheckBox3")->setChecked(true);
        }));
        QCOMPARE(boxes.texts(), QStringList({"There is no Data File or Missing!"}));
        QVERIFY(boxes.seen[0].queryFormOpen);
        // Owned by the form, which stays on top: a box of the main window would
        // open beneath it, out of sight, and hold the form still.
        QCOMPARE(boxes.seen[0].owner, static_cast<QWidget*>(QueryForm));
        // The search still counts as done: the query is active and the grid shows only its blank
        // row.
        QVERIFY(Form1->queryActive());
        QCOMPARE(DesignedControl<QPushButton>(Form1, "Button4")->text(),
                 QStringLiteral("&Show All"));
        QCOMPARE(rows(), QStringList({"|"}));
    }

    void enterInADatePickerSearches() {
        Form1->OpenLogByName(m_first);
        bool closed = false;
        // No push button is a default, so Enter in the prefix field must leave the form open. If
        // it closed the form, closed stays false and the check after the call fails.
        QVERIFY(withQueryForm([&](TQueryForm* f) {
            DesignedControl<QCheckBox>(f, "CheckBox3")->setChecked(true);
            DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
            // Enter elsewhere does nothing to the form.
            DesignedControl<QLineEdit>(f, "Edit3")->setFocus();
            QTest::keyClick(DesignedControl<QLineEdit>(f, "Edit3"), Qt::Key_Return);
            if (!f->isVisible())
                return;
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1")
                ->setDateOf(At(2005, 11, 1));
            DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker2")
                ->setDateOf(At(2005, 11, 30));
            // Prefix 9092 within 2005-11-01 to 2005-11-30 keeps all three prefix rows, since every
            // record is from November.
            QTest::keyClick(DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker2"),
                            Qt::Key_Return);
            closed = !f->isVisible();
        }));
        QVERIFY(closed);
        QCOMPARE(rows(), QStringList({"1|9092111", "2|9092222", "3|90921"}));
    }

    // What the user types into a list is what is searched for, whatever the
    // list holds: leaving the field, or completing in it, changes no letter.
    void listsKeepWhatWasTyped() {
        // m_first is overwritten with the look-alike records before it is opened; init wrote the
        // first log there.
        WriteLog(m_first, kLookAlikeLog);
        Form1->OpenLogByName(m_first);
        const struct {
            const char* typed;
            const char* searched;  // what the field shows after typing, and is searched for
            int rows;
        } cases[] = {
            {"\xc3\x89MILE", "\xc3\x89MILE", 0},  // ÉMILE, listed only as émile
            {"\xc3\xa9MILE", "\xc3\xa9MILE", 1},  // éMILE: a-z fold, é is as stored
            {"\xc3\xa9mi", "\xc3\xa9mile", 1},    // completed as shown, case as typed
            {"\xc3\x89mi", "\xc3\x89mi", 0},      // no completion from émile
        };
        for (const auto& c : cases) {
            QString shown;
            QVERIFY(search([&](TQueryForm* f) {
                // Focus and key events need the form to be the active window.
                QVERIFY(QTest::qWaitForWindowActive(f));
                clearChecks(f);
                DesignedControl<QCheckBox>(f, "CheckBox7")->setChecked(true);
                DesignedControl<QCheckBox>(f, "CheckBox1")->setChecked(true);
                DesignedControl<QComboBox>(f, "ComboBox7")->setFocus();
                DesignedControl<QComboBox>(f, "ComboBox7")->clearEditText();
                TypeInto(DesignedControl<QComboBox>(f, "ComboBox7"), QString::fromUtf8(c.typed));
                // Connection Name lists only Émile.
                DesignedControl<QComboBox>(f, "ComboBox1")->setFocus();  // Username loses the focus
                DesignedControl<QComboBox>(f, "ComboBox1")->clearEditText();
                TypeInto(DesignedControl<QComboBox>(f, "ComboBox1"), QStringLiteral("\u00e9mile"));
                // Moving the focus to Search makes the Connection Name field lose focus too before
                // its text is read.
                DesignedControl<QPushButton>(f, "Button1")->setFocus();
                shown = DesignedControl<QComboBox>(f, "ComboBox7")->currentText();
                QCOMPARE(DesignedControl<QComboBox>(f, "ComboBox1")->currentText(),
                         QStringLiteral("\u00e9mile"));
            }));
            QCOMPARE(shown, QString::fromUtf8(c.searched));
            // The criteria hold the UTF-8 bytes of the text the field shows.
            QCOMPARE(Form1->criteria().Username, std::string(c.searched));
            QCOMPARE(Form1->criteria().ConnectionName, std::string("\xc3\xa9mile"));
            // émile as a connection name is not Émile: nothing matches both.
            QCOMPARE(rows(), QStringList({"|"}));
            DesignedControl<QPushButton>(Form1, "Button4")->click();
            // Username alone finds the rows its text names.
            QVERIFY(search([&](TQueryForm* f) {
                // Only Username is left checked, and its field still holds the text from the
                // previous display.
                DesignedControl<QCheckBox>(f, "CheckBox1")->setChecked(false);
                QCOMPARE(DesignedControl<QComboBox>(f, "ComboBox7")->currentText(),
                         QString::fromUtf8(c.searched));
            }));
            // An empty result still takes one blank row, so zero expected rows means a size of 1;
            // the next check tells a blank row from a match.
            QVERIFY2(rows().size() == (c.rows ? c.rows : 1), c.typed);
            QCOMPARE(rows().constFirst() != QStringLiteral("|"), c.rows > 0);
            DesignedControl<QPushButton>(Form1, "Button4")->click();
        }
    }

    // Two entries that look alike on screen (their bytes are not UTF-8) are
    // matched by their own bytes when picked.
    void pickedEntryIsMatchedAsStored() {
        WriteLog(m_first, kLookAlikeLog);
        Form1->OpenLogByName(m_first);
        for (int pick : {0, 1}) {
            QVERIFY(search([&](TQueryForm* f) {
                // The two non-UTF-8 names both show as "ali" followed by the replacement
                // character, so they look identical. The empty username is not listed.
                QCOMPARE(Items(DesignedControl<QComboBox>(f, "ComboBox7")),
                         QStringList({"ali\ufffd", "ali\ufffd", "\u00e9mile"}));
                QVERIFY(QTest::qWaitForWindowActive(f));
                clearChecks(f);
                DesignedControl<QCheckBox>(f, "CheckBox7")->setChecked(true);
                DesignedControl<QComboBox>(f, "ComboBox7")->setFocus();
                // Starting from no selection, pick + 1 presses of Down land on index pick.
                DesignedControl<QComboBox>(f, "ComboBox7")->setCurrentIndex(-1);
                for (int i = 0; i <= pick; ++i)
                    QTest::keyClick(DesignedControl<QComboBox>(f, "ComboBox7"), Qt::Key_Down);
                QCOMPARE(DesignedControl<QComboBox>(f, "ComboBox7")->currentIndex(), pick);
                DesignedControl<QPushButton>(f, "Button1")->setFocus();
            }));
            // The criteria carry the stored bytes of the picked entry, not the replacement
            // character that is shown.
            QCOMPARE(Form1->criteria().Username, std::string(pick == 0 ? "ali\xff" : "ali\xfe"));
            // Each name belongs to one record: 111 for the first, 222 for the second.
            QCOMPARE(rows(), QStringList({pick == 0 ? "1|111" : "1|222"}));
            DesignedControl<QPushButton>(Form1, "Button4")->click();
        }
    }

    // An untouched list searches for the empty text, not for its first entry;
    // a text typed before any file was open stays when entries arrive.
    void listsStartWithAnEmptyField() {
        // Typed while no file is open and the form has never been shown.
        DesignedControl<QComboBox>(QueryForm, "ComboBox1")
            ->setEditText(QStringLiteral("typed early"));
        Form1->OpenLogByName(m_first);
        QVERIFY(search([](TQueryForm* f) {
            QCOMPARE(DesignedControl<QComboBox>(f, "ComboBox1")->currentText(),
                     QStringLiteral("typed early"));
            QVERIFY(DesignedControl<QComboBox>(f, "ComboBox1")->count() > 0);
            for (QComboBox* combo : {DesignedControl<QComboBox>(f, "ComboBox7"),
                                     DesignedControl<QComboBox>(f, "ComboBox3"),
                                     DesignedControl<QComboBox>(f, "ComboBox4"),
                                     DesignedControl<QComboBox>(f, "ComboBox2")})
                QVERIFY2(combo->currentText().isEmpty(), qPrintable(combo->objectName()));
            DesignedControl<QCheckBox>(f, "CheckBox7")->setChecked(true);
        }));
        // The empty text matches only empty usernames; in the first file only the 0211234 record
        // has one.
        QCOMPARE(Form1->criteria().Username, std::string());
        // The one connection without a user name.
        QCOMPARE(rows(), QStringList({"1|0211234"}));
    }

    // The form's face falls back as the main window's does, and every caption
    // and check mark fits inside its control.
    void captionsFitTheirControls() {
        // The designed faces, missing here, give way to the same stand-ins.
        QCOMPARE(QueryForm->font().family(), QStringLiteral("Tahoma"));
        // The designed face must have substitutes, and they must be the same list as those of the
        // main window's designed face. The line after that compares the faces actually resolved
        // for the two windows.
        const QStringList standIns = QFont::substitutes(QStringLiteral("Tahoma"));
        QVERIFY(!standIns.isEmpty());
        QCOMPARE(standIns, QFont::substitutes(QStringLiteral("MS Sans Serif")));
        QCOMPARE(QueryForm->fontInfo().family(), QFontInfo(Form1->font()).family());
        // Shown so that the style computes metrics from the real geometry.
        QueryForm->show();
        for (QCheckBox* box : QueryForm->findChildren<QCheckBox*>()) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            // SE_CheckBoxContents is the part of the box beside the indicator that holds the
            // caption. The failure message gives the caption, its width, the space available and
            // the face actually used.
            const QRect contents =
                box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            const QRect mark =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const int textWidth = box->fontMetrics().horizontalAdvance(box->text());
            QVERIFY2(textWidth <= contents.width(),
                     qPrintable(QStringLiteral("%1: text %2 in %3 (%4)")
                                    .arg(box->text())
                                    .arg(textWidth)
                                    .arg(contents.width())
                                    .arg(box->fontInfo().family())));
            // The check mark must lie inside the box's own rectangle.
            QVERIFY2(box->rect().contains(mark), qPrintable(box->text()));
        }
        QueryForm->hide();
    }

    // Esc closes the form from any of its fields, as Cancel does.
    void escapeClosesTheForm() {
        Form1->OpenLogByName(m_first);
        // One target of each kind: a line edit, a list, a date picker, a check box and a Solar
        // Hijri field.
        const std::vector<std::function<QWidget*(TQueryForm*)>> targets = {
            [](TQueryForm* f) {
                return static_cast<QWidget*>(DesignedControl<QLineEdit>(f, "Edit3"));
            },
            [](TQueryForm* f) {
                return static_cast<QWidget*>(DesignedControl<QComboBox>(f, "ComboBox1"));
            },
            [](TQueryForm* f) {
                return static_cast<QWidget*>(
                    DesignedControl<varnel::QueryDatePicker>(f, "DateTimePicker1"));
            },
            [](TQueryForm* f) {
                return static_cast<QWidget*>(DesignedControl<QCheckBox>(f, "CheckBox5"));
            },
            [](TQueryForm* f) {
                return static_cast<QWidget*>(DesignedControl<varnel::QueryFieldEdit>(f, "Year1"));
            },
        };
        for (const auto& target : targets) {
            bool closed = false;
            QVERIFY(withQueryForm([&](TQueryForm* f) {
                QVERIFY(QTest::qWaitForWindowActive(f));
                // Checking these boxes enables the targets, since disabled widgets cannot take the
                // focus. CheckBox5 also shows afterwards that the entries survived.
                for (QCheckBox* box : {DesignedControl<QCheckBox>(f, "CheckBox1"),
                                       DesignedControl<QCheckBox>(f, "CheckBox3"),
                                       DesignedControl<QCheckBox>(f, "CheckBox5"),
                                       DesignedControl<QCheckBox>(f, "CheckBox6")})
                    box->setChecked(true);
                // Year1 is visible only with Solar Hijri entry on. Button10 toggles, so it is
                // clicked only when the entry is off.
                if (target(f) == DesignedControl<varnel::QueryFieldEdit>(f, "Year1") &&
                    !f->hijriEntry())
                    DesignedControl<QPushButton>(f, "Button10")->click();
                QWidget* w = target(f);
                w->setFocus();
                QWidget* focused = QApplication::focusWidget();
                // The focus may land on an inner child, such as a list's line edit, so an ancestor
                // is accepted too. Esc goes to whichever widget really has the focus.
                QVERIFY(focused && (focused == w || w->isAncestorOf(focused)));
                QTest::keyClick(focused, Qt::Key_Escape);
                closed = !f->isVisible();
            }));
            QVERIFY(closed);
            // Esc acts as Cancel: no query is made and all five rows remain.
            QVERIFY(!Form1->queryActive());
            QCOMPARE(DesignedControl<QPushButton>(Form1, "Button4")->text(),
                     QStringLiteral("Make a &Query"));
            QCOMPARE(rows().size(), 5);
            // The entries stay for the next display.
            QVERIFY(DesignedControl<QCheckBox>(QueryForm, "CheckBox5")->isChecked());
        }
    }

    void hostilePeriodFieldsEndInAResultOrAnErrorBox() {
        Form1->OpenLogByName(m_first);
        // Each row gives a since-date of year, month and day; the until-date is always 1400/1/1.
        const char* const fields[][3] = {
            {"1384", "65535", "1"}, {"1384", "-1", "1"}, {"1384", "0", "1"},
            {"1384", "99", "1"},    {"1384", "13", "1"}, {"1384", "1", "0"},
            {"1384", "1", "99"},    {"0", "1", "1"},     {"9999", "1", "1"},
            {"-1", "-1", "-1"},     {"1", "1", "1"},     {"9378", "10", "10"},
            {"+1", "1", "1"},       {" 1", "1", "1"},    {"", "", ""},
            {"\xd9\xa1", "1", "1"},
        };
        // Every row must end either in a closed form with no box, or in an open form with exactly
        // one box.
        for (const auto& row : fields) {
            BoxWatcher boxes;
            const bool closed = search([&](TQueryForm* f) {
                clearChecks(f);
                DesignedControl<QCheckBox>(f, "CheckBox6")->setChecked(true);
                if (!f->hijriEntry())
                    DesignedControl<QPushButton>(f, "Button10")->click();
                DesignedControl<varnel::QueryFieldEdit>(f, "Year1")
                    ->setText(QString::fromUtf8(row[0]));
                DesignedControl<varnel::QueryFieldEdit>(f, "Month1")
                    ->setText(QString::fromUtf8(row[1]));
                DesignedControl<varnel::QueryFieldEdit>(f, "Day1")->setText(
                    QString::fromUtf8(row[2]));
                DesignedControl<varnel::QueryFieldEdit>(f, "Year2")
                    ->setText(QStringLiteral("1400"));
                DesignedControl<varnel::QueryFieldEdit>(f, "Month2")->setText(QStringLiteral("1"));
                DesignedControl<varnel::QueryFieldEdit>(f, "Day2")->setText(QStringLiteral("1"));
            });
            // Names the row in failure messages.
            const QString name = QStringLiteral("%1/%2/%3").arg(row[0], row[1], row[2]);
            if (closed) {
                QVERIFY2(boxes.seen.empty(), qPrintable(name));
                // Shows all rows again so that Button4 opens the form for the next row.
                DesignedControl<QPushButton>(Form1, "Button4")->click();
            } else {
                QVERIFY2(boxes.seen.size() == 1, qPrintable(name));
            }
        }
    }
};

// Creates the application and runs the private slots in order. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(QueryFormTest)
#include "QueryFormTest.moc"
