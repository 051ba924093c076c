#include "viewer/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <exception>
#include <utility>

#include "common/ConnectionLog.h"
#include "common/ValueFormat.h"
#include "gui/FormStyle.h"
#include "logs/LogTexts.h"
#include "viewer/ui/QueryForm.h"
#include "viewer/ui/RowExport.h"
#include "viewer/ui/UsageWindow.h"

TForm1* Form1 = nullptr;

namespace {

// Translated where they are shown (TForm1::tr), after the translation is loaded.
constexpr const char* kMakeAQuery = QT_TRANSLATE_NOOP("TForm1", "Make a &Query");
constexpr const char* kMakeQuery = QT_TRANSLATE_NOOP("TForm1", "Make &Query");
constexpr const char* kHijriDate = QT_TRANSLATE_NOOP("TForm1", "&Hijri Date");
constexpr const char* kGeorgianDate = QT_TRANSLATE_NOOP("TForm1", "&Georgian Date");
constexpr const char* kMissingFile =
    QT_TRANSLATE_NOOP("TForm1", "There is no Data File or Missing!");
constexpr const char* kOpenFirst = QT_TRANSLATE_NOOP("TForm1", "Please open a file at first!");

constexpr int kColumnWidths[varnel::kLogColumnCount] = {36, 125, 63, 65, 71, 56,
                                                        63, 62,  53, 51, 58};
// Each log waiting to fill the query lists keeps its file open; past this many
// they fill the lists at once, so opening log after log never runs out of
// descriptors.
constexpr std::size_t kMaxPendingLists = 8;

// Wide enough for seven digits in the grid's font, with the margins a cell
// keeps around its text and the grid line at its right.
int RowNumberWidth(const QWidget* grid) {
    const QFontMetrics metrics(grid->font());
    int digits = 0;
    for (char c = '0'; c <= '9'; ++c)
        digits = std::max(digits, metrics.horizontalAdvance(QString(7, QLatin1Char(c))));
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return digits + 2 * margin + 1;
}

// A large log takes a moment to read; the cursor says so meanwhile.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The row numbers look like the title row: they are not data.
class FixedColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->backgroundBrush = option->palette.button();
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::ButtonText));
    }
};

}  // namespace

TForm1::TForm1(ViewerServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_services(std::move(services)) {
    varnel::UseDesignedFaces();
    setupUi(this);
    // The application title is shared with main() and the program's boxes.
    setWindowTitle(tr(kViewerTitle));
    // Drawn at 11 pixels, a size a Designer file cannot hold (it holds points).
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);
    // The labels size themselves to their text, in whatever face stands in
    // (plain text: Label2 shows a name read from the file). The design stacks
    // the total boxes above them, as a label's text may run longer than drawn.
    for (QLabel* label : {Label2, Label3, Label1, Label4, Label5})
        label->adjustSize();

    GridModel = new varnel::LogTableModel(this);
    StringGrid1->setModel(GridModel);
    StringGrid1->setItemDelegateForColumn(0, new FixedColumnDelegate(StringGrid1));
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = StringGrid1->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < varnel::kLogColumnCount; ++column)
        header->resizeSection(column, kColumnWidths[column]);
    // Row numbers of a log of a million connections have seven digits.
    header->resizeSection(0, std::max(kColumnWidths[0], RowNumberWidth(StringGrid1)));

    OpenDialog1 = new TOpenDialog(m_services, this);

    // The table's context menu; its commands' shortcuts work anywhere in the window.
    ExportRows1 = new QAction(tr("Export rows as CSV…"), StringGrid1);
    ExportRows1->setObjectName(QStringLiteral("ExportRows1"));
    ExportRows1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ExportRows1->setShortcutContext(Qt::WindowShortcut);
    StringGrid1->addAction(ExportRows1);
    connect(ExportRows1, &QAction::triggered, this, [this] {
        CheckLogFile();
        ExportRows(this, GridModel->table(), HijriDates, m_services);
    });
    Usage1 = new QAction(tr("Usage…"), StringGrid1);
    Usage1->setObjectName(QStringLiteral("Usage1"));
    Usage1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    Usage1->setShortcutContext(Qt::WindowShortcut);
    StringGrid1->insertAction(ExportRows1, Usage1);
    connect(Usage1, &QAction::triggered, this, [this] {
        CheckLogFile();
        ShowUsageWindow(this, GridModel->table().readTable(), HijriDates, m_services);
    });

    // The status line sits after the last update time, up to the date button.
    FileNote1 = new QLabel(this);
    FileNote1->setObjectName(QStringLiteral("FileNote1"));
    FileNote1->setTextFormat(Qt::PlainText);
    FileNote1->hide();
    m_watcher = new QFileSystemWatcher(this);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(50);
    connect(m_checkTimer, &QTimer::timeout, this, [this] { CheckLogFile(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_checkTimer, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_checkTimer,
            qOverload<>(&QTimer::start));
    StringGrid1->viewport()->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // The row numbers are fixed cells: a click there selects nothing.
                if (current.isValid() && (current.flags() & Qt::ItemIsSelectable))
                    StringGrid1SelectCell(current.column(), current.row() + 1);
            });

    // The window opens at its designed size and never gets smaller, or the
    // bottom row would no longer fit. Growing, the table grows with it and
    // everything below the table keeps its distance from the bottom edge.
    m_designedSize = size();
    m_designedGridSize = StringGrid1->size();
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Button1, Button2, Button4, Edit2,
                                                      Edit3, Label1, Label4, Label5})
        m_bottomRow.push_back({w, w->y()});

    FormCreate();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Nothing to follow the edges until the constructor has noted the design.
    if (m_bottomRow.empty())
        return;
    const QSize grown = size() - m_designedSize;
    StringGrid1->resize(m_designedGridSize + grown);
    for (const BottomControl& control : m_bottomRow)
        control.widget->move(control.widget->x(), control.designedTop + grown.height());
}

TForm1::~TForm1() {
    // The query form goes with the main window, before the window's own parts.
    if (m_queryForm && m_queryForm->parent() == this)
        delete m_queryForm;
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::setQueryForm(TQueryForm* form) {
    if (m_queryForm)
        disconnect(m_queryForm, nullptr, this, nullptr);
    m_queryForm = form;
    if (form)
        connect(form, &TQueryForm::searchAccepted, this, &TForm1::ShowQuery);
}

void TForm1::FormCreate() {
    HijriDates = false;
    OpenDialog1->InitialDir = QFile::decodeName(varnel::LogFolder().c_str());
}

void TForm1::OpenLogByName(const QString& path) {
    LogPath = path;
    OpenDialog1->FileName = path;
    QueryActive = false;
    FillQueryLists = true;
    Button4->setText(tr(kMakeAQuery));
    ShowLog(false);
}

std::uint32_t TForm1::LoadLog(bool applyQuery) {
    // The rows shown stay until the new ones replace them, in one reset: a
    // log read again with as many rows keeps its million header sections
    // rather than dropping and building them anew.
    m_shown.reset();
    std::uint32_t usedSeconds = 0;
    try {
        varnel::LogLoad load = [&] {
            const WaitCursor busy;
            const std::string path = QFile::encodeName(LogPath).toStdString();
            if (applyQuery)
                return varnel::LoadLogFile(path, varnel::CriteriaMatcher(Criteria), {});
            return varnel::LoadLogFile(path, varnel::RecordTest(), {});
        }();
        if (!load.opened) {
            GridModel->showTitlesOnly();
            ShowError(tr(kMissingFile));
        } else {
            usedSeconds = load.table.usedSeconds();
            // A file shorter than a header names nobody and no time.
            QString user;
            QString lastUpdate;
            if (load.hasHeader) {
                user = varnel::TextFromBytes(load.header.WindowsUsername.text());
                lastUpdate = varnel::LastUpdateText(load.header.LastUpdate, HijriDates);
            }
            if (FillQueryLists && m_queryForm) {
                // The lists keep each value once, in the order first offered:
                // a file read again unchanged would offer nothing new.
                const bool waiting = std::any_of(
                    m_pendingListRows.begin(), m_pendingListRows.end(),
                    [&load](const PendingLists& pending) { return pending.stamp == load.stamp; });
                if (!waiting)
                    m_pendingListRows.push_back({load.stamp, load.table});
                if (m_pendingListRows.size() > kMaxPendingLists)
                    FillPendingQueryLists();
            }
            Edit2->setText(QString::fromStdString(varnel::FormatByteSize(load.table.bytesSent())));
            Edit3->setText(
                QString::fromStdString(varnel::FormatByteSize(load.table.bytesReceived())));
            GridModel->setTable(std::move(load.table), HijriDates);
            Label2->setText(tr("Windows Username :   ") + user);
            Label2->adjustSize();
            Label3->setText(tr("Last Update:   ") + lastUpdate);
            Label3->adjustSize();
            m_shown = ShownLoad{
                LogPath,
                applyQuery,
                Criteria,
                load.stamp,
                load.hasHeader,
                load.header,
                varnel::MarkLoadedLog(QFile::encodeName(LogPath).toStdString(), load.stamp)};
            showFileNote({});
            watchLog();
        }
    } catch (const std::exception& error) {
        // Out of memory on a huge file, or a date the calendar cannot encode:
        // the table keeps its titles and the program goes on.
        GridModel->showTitlesOnly();
        m_shown.reset();
        usedSeconds = 0;
        ShowError(TQueryForm::ShownErrorText(error));
    }
    FillQueryLists = false;
    return usedSeconds;
}

void TForm1::ShowLog(bool applyQuery) {
    if (LogPath.isEmpty())
        return;
    Edit1->setText(varnel::UsedTimeText(LoadLog(applyQuery)));
    refreshUsageWindow();
}

void TForm1::ShowQuery(const varnel::QueryCriteria& criteria) {
    QueryActive = true;
    Criteria = criteria;
    ShowLog(true);
    Button4->setText(tr("&Show All"));
}

void TForm1::Button1Click() {
    const QString remembered = OpenDialog1->FileName;
    if (OpenDialog1->Execute() && !OpenDialog1->FileName.isEmpty()) {
        LogPath = OpenDialog1->FileName;
        QueryActive = false;
        FillQueryLists = true;
        Button4->setText(tr(kMakeAQuery));
        ShowLog(false);
    } else {
        OpenDialog1->FileName = remembered;
    }
}

void TForm1::Button2Click() {
    close();
}

void TForm1::Button3Click() {
    if (HijriDates) {
        Button3->setText(tr(kHijriDate));
        HijriDates = false;
    } else {
        Button3->setText(tr(kGeorgianDate));
        HijriDates = true;
    }
    if (OpenDialog1->FileName.isEmpty())
        return;
    if (!RedrawDates()) {
        // The file changed since it was shown: read again, and keep the user's
        // place in the table as far as the rows read now reach.
        const TStringGrid::Place place = StringGrid1->place();
        LoadLog(QueryActive);
        StringGrid1->setPlace(place);
    }
    refreshUsageWindow();
}

bool TForm1::RedrawDates() {
    if (!m_shown || m_shown->path != LogPath || m_shown->applyQuery != QueryActive ||
        (QueryActive && !(m_shown->criteria == Criteria)))
        return false;
    const std::optional<varnel::FileStamp> stamp =
        varnel::StampLogFile(QFile::encodeName(LogPath).toStdString());
    if (!stamp || !(*stamp == m_shown->stamp))
        return false;
    try {
        const QString lastUpdate =
            m_shown->hasHeader ? varnel::LastUpdateText(m_shown->header.LastUpdate, HijriDates)
                               : QString();
        GridModel->setHijriDates(HijriDates);
        Label3->setText(tr("Last Update:   ") + lastUpdate);
        Label3->adjustSize();
    } catch (const std::exception&) {
        // A date the calendar cannot encode: the full load shows what it says.
        return false;
    }
    FillQueryLists = false;
    return true;
}

void TForm1::Button4Click() {
    if (OpenDialog1->FileName.isEmpty()) {
        ShowMessage(m_services, this, QMessageBox::NoIcon, tr(kViewerTitle), tr(kOpenFirst));
    } else if (!QueryActive) {
        if (m_queryForm) {
            FillPendingQueryLists();
            RunDialog(m_services, m_queryForm);
        }
    } else {
        QueryActive = false;
        Button4->setText(tr(kMakeQuery));
        ShowLog(false);
    }
}

void TForm1::FillPendingQueryLists() {
    if (m_pendingListRows.empty())
        return;
    const WaitCursor busy;
    for (const PendingLists& pending : m_pendingListRows) {
        varnel::OfferListValues(pending.rows, [this](const varnel::ConnectionRecord& record) {
            if (m_queryForm)
                m_queryForm->AddToQueryLists(record);
        });
    }
    m_pendingListRows.clear();
}

void TForm1::StringGrid1SelectCell(int ACol, int ARow) {
    StringGrid1->setToolTip(GridModel->cell(ACol, ARow));
}

void TForm1::ShowError(const QString& text) {
    // A search reloads the file while the query form is shown; that form stays
    // on top, so a box of the main window would open beneath it, out of sight.
    QWidget* owner = QApplication::activeModalWidget();
    ShowMessage(m_services, owner ? owner : this, QMessageBox::Critical, tr("Error"), text);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Rows of a file rewritten in place would be read from the new bytes under
    // the old totals: such a paint waits for the check to read the file again.
    if (event->type() == QEvent::Paint && watched == StringGrid1->viewport() && m_shown) {
        const varnel::LogFileChange change =
            varnel::CheckLoadedLog(QFile::encodeName(m_shown->path).toStdString(), m_shown->mark);
        if (change != varnel::LogFileChange::None && change != varnel::LogFileChange::Gone) {
            m_checkTimer->start(0);
            if (change != varnel::LogFileChange::Touched && change != varnel::LogFileChange::Grown)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::watchLog() {
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (LogPath.isEmpty())
        return;
    // The folder too: a file put in the log's place is a new file to watch.
    m_watcher->addPath(LogPath);
    m_watcher->addPath(QFileInfo(LogPath).absolutePath());
}

void TForm1::showFileNote(const QString& text) {
    FileNote1->setText(text);
    FileNote1->setToolTip(text);
    if (text.isEmpty()) {
        FileNote1->hide();
        return;
    }
    const int left = Label3->geometry().right() + 16;
    const int right = Button3->x() - 8;
    FileNote1->setGeometry(left, Label3->y(), std::max(0, right - left), Label3->height());
    FileNote1->setText(
        FileNote1->fontMetrics().elidedText(text, Qt::ElideRight, FileNote1->width()));
    FileNote1->show();
}

void TForm1::CheckLogFile() {
    m_checkTimer->stop();
    if (!m_shown || m_shown->path != LogPath)
        return;
    varnel::FileStamp now;
    const varnel::LogFileChange change =
        varnel::CheckLoadedLog(QFile::encodeName(LogPath).toStdString(), m_shown->mark, &now);
    QString note;
    switch (change) {
        case varnel::LogFileChange::None:
            return;
        case varnel::LogFileChange::Gone:
            // The rows are still read from the file as it was opened.
            showFileNote(tr("The log file is gone; the rows are as last read."));
            return;
        case varnel::LogFileChange::Touched:
            // Nothing the rows show changed.
            m_shown->stamp = now;
            m_shown->mark.stamp = now;
            return;
        case varnel::LogFileChange::Grown:
            break;
        case varnel::LogFileChange::Rewritten:
            note = tr("The log file was rewritten; it has been read again.");
            break;
        case varnel::LogFileChange::Cut:
            note = tr("The log file was cut short; it has been read again.");
            break;
        case varnel::LogFileChange::Replaced:
            note = tr("The log file was replaced; it has been read again.");
            break;
    }
    const std::size_t before = GridModel->table().rowCount();
    const TStringGrid::Place place = StringGrid1->place();
    ShowLog(QueryActive);
    StringGrid1->setPlace(place);
    if (change == varnel::LogFileChange::Grown) {
        const std::size_t after = GridModel->table().rowCount();
        note = after > before ? tr("%1 new connections shown.").arg(after - before) : QString();
    }
    showFileNote(note);
}

void TForm1::refreshUsageWindow() {
    auto* usage = findChild<TUsageForm*>(QStringLiteral("UsageForm"), Qt::FindDirectChildrenOnly);
    if (usage && usage->isVisible())
        usage->ShowUsage(GridModel->table().readTable(), HijriDates);
}

void StartVarscan(const QString& commandLine, const ViewerServices& services) {
    Form1 = new TForm1(services);
    QueryForm = new TQueryForm(services, Form1);
    Form1->setQueryForm(QueryForm);
    Form1->OpenLogByName(commandLine);
    varnel::CentreOnScreen(Form1);
    Form1->show();
}
