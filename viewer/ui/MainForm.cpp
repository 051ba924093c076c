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
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "common/ConnectionLog.h"
#include "common/ValueFormat.h"
#include "gui/FormStyle.h"
#include "logs/LogTexts.h"
#include "logs/QueryCriteria.h"
#include "viewer/ui/CellDelegate.h"
#include "viewer/ui/OpenDialog.h"
#include "viewer/ui/QueryForm.h"
#include "viewer/ui/RowCopy.h"
#include "viewer/ui/RowExport.h"
#include "viewer/ui/StringGrid.h"
#include "viewer/ui/UsageWindow.h"
#include "viewer/ui/ViewerTitle.h"

#include "ui_MainForm.h"

namespace varnel {

TForm1* Form1 = nullptr;

namespace {

// Translated where they are shown (TForm1::tr, context "varnel::TForm1"), after the translation is
// loaded.
constexpr const char* kMakeAQuery = QT_TRANSLATE_NOOP("varnel::TForm1", "Make a &Query");
constexpr const char* kMakeQuery = QT_TRANSLATE_NOOP("varnel::TForm1", "Make &Query");
constexpr const char* kHijriDate = QT_TRANSLATE_NOOP("varnel::TForm1", "&Hijri Date");
constexpr const char* kGeorgianDate = QT_TRANSLATE_NOOP("varnel::TForm1", "&Georgian Date");
constexpr const char* kMissingFile =
    QT_TRANSLATE_NOOP("varnel::TForm1", "There is no Data File or Missing!");
constexpr const char* kOpenFirst =
    QT_TRANSLATE_NOOP("varnel::TForm1", "Please open a file at first!");

constexpr int kColumnWidths[kLogColumnCount] = {36, 125, 63, 65, 71, 56, 63, 62, 53, 51, 58};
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

}  // namespace

TForm1::TForm1(ViewerServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TForm1>()),
      m_services(std::move(services)) {
    UseDesignedFaces();
    m_ui->setupUi(this);
    // The application title is shared with main() and the program's boxes.
    setWindowTitle(ViewerTitle());
    // Drawn at 11 pixels, a size a Designer file cannot hold (it holds points).
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);
    // The labels size themselves to their text, in whatever face stands in
    // (plain text: Label2 shows a name read from the file). The design stacks
    // the total boxes above them, as a label's text may run longer than drawn.
    for (QLabel* label : {m_ui->Label2, m_ui->Label3, m_ui->Label1, m_ui->Label4, m_ui->Label5})
        label->adjustSize();

    m_gridModel = new LogTableModel(this);
    m_ui->StringGrid1->setModel(m_gridModel);
    m_ui->StringGrid1->setItemDelegate(new TCellDelegate(m_ui->StringGrid1));
    m_ui->StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = m_ui->StringGrid1->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < kLogColumnCount; ++column)
        header->resizeSection(column, kColumnWidths[column]);
    // Row numbers of a log of a million connections have seven digits.
    header->resizeSection(0, std::max(kColumnWidths[0], RowNumberWidth(m_ui->StringGrid1)));

    m_openDialog1 = new TOpenDialog(m_services, this);

    // The table's context menu; its commands' shortcuts work anywhere in the window.
    m_exportRows1 = new QAction(tr("Export rows as CSV…"), m_ui->StringGrid1);
    m_exportRows1->setObjectName(QStringLiteral("ExportRows1"));
    m_exportRows1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_exportRows1->setShortcutContext(Qt::WindowShortcut);
    m_ui->StringGrid1->addAction(m_exportRows1);
    connect(m_exportRows1, &QAction::triggered, this, [this] {
        CheckLogFile();
        ExportRows(this, m_gridModel->table(), m_hijriDates, m_services);
    });
    m_usage1 = new QAction(tr("Usage…"), m_ui->StringGrid1);
    m_usage1->setObjectName(QStringLiteral("Usage1"));
    m_usage1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    m_usage1->setShortcutContext(Qt::WindowShortcut);
    m_ui->StringGrid1->insertAction(m_exportRows1, m_usage1);
    connect(m_usage1, &QAction::triggered, this, [this] {
        CheckLogFile();
        ShowUsageWindow(this, m_gridModel->table(), m_hijriDates, m_services);
    });

    m_rowCopy = new TRowCopy(this);
    connect(m_ui->StringGrid1, &TStringGrid::largeCopyAsked, this,
            [this](const std::vector<CellRange>& ranges) {
                CheckLogFile();
                m_rowCopy->start(m_gridModel->table(), ranges, m_hijriDates);
            });

    // The status line sits after the last update time, up to the date button.
    m_fileNote1 = new QLabel(this);
    m_fileNote1->setObjectName(QStringLiteral("FileNote1"));
    m_fileNote1->setTextFormat(Qt::PlainText);
    m_fileNote1->hide();
    m_watcher = new QFileSystemWatcher(this);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(50);
    connect(m_checkTimer, &QTimer::timeout, this, [this] { CheckLogFile(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_checkTimer, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_checkTimer,
            qOverload<>(&QTimer::start));
    m_ui->StringGrid1->viewport()->installEventFilter(this);

    connect(m_ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(m_ui->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(m_ui->Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(m_ui->Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(m_ui->StringGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // The row numbers are fixed cells: a click there selects nothing.
                if (current.isValid() && (current.flags() & Qt::ItemIsSelectable))
                    StringGrid1SelectCell(current.column(), current.row() + 1);
            });

    // The window opens at its designed size and never gets smaller, or the
    // bottom row would no longer fit. Growing, the table grows with it and
    // everything below the table keeps its distance from the bottom edge.
    m_designedSize = size();
    m_designedGridSize = m_ui->StringGrid1->size();
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui->Edit1, m_ui->Button1, m_ui->Button2,
                                                      m_ui->Button4, m_ui->Edit2, m_ui->Edit3,
                                                      m_ui->Label1, m_ui->Label4, m_ui->Label5})
        m_bottomRow.push_back({w, w->y()});

    FormCreate();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Nothing to follow the edges until the constructor has noted the design.
    if (m_bottomRow.empty())
        return;
    const QSize grown = size() - m_designedSize;
    m_ui->StringGrid1->resize(m_designedGridSize + grown);
    for (const BottomControl& control : m_bottomRow)
        control.widget->move(control.widget->x(), control.designedTop + grown.height());
}

TForm1::~TForm1() {
    if (m_listReader) {
        m_listReader->wait();
        delete m_listReader;
    }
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
    m_hijriDates = false;
    m_openDialog1->InitialDir = QFile::decodeName(LogFolder().c_str());
}

void TForm1::OpenLogByName(const QString& path) {
    m_logPath = path;
    m_openDialog1->FileName = path;
    m_queryActive = false;
    m_fillQueryLists = true;
    m_ui->Button4->setText(tr(kMakeAQuery));
    ShowLog(false);
}

std::uint32_t TForm1::LoadLog(bool applyQuery) {
    // The rows shown stay until the new ones replace them, in one reset: a
    // log read again with as many rows keeps its million header sections
    // rather than dropping and building them anew.
    m_shown.reset();
    std::uint32_t usedSeconds = 0;
    try {
        LogLoad load = [&] {
            const WaitCursor busy;
            const std::string path = QFile::encodeName(m_logPath).toStdString();
            if (applyQuery)
                return LoadLogFile(path, CriteriaMatcher(m_criteria), {});
            return LoadLogFile(path, RecordTest(), {});
        }();
        if (!load.opened) {
            m_gridModel->showTitlesOnly();
            ShowError(tr(kMissingFile));
        } else {
            usedSeconds = load.table.usedSeconds();
            // A file shorter than a header names nobody and no time.
            QString user;
            QString lastUpdate;
            if (load.hasHeader) {
                user = ShownText(load.header.WindowsUsername.text());
                lastUpdate = LastUpdateText(load.header.LastUpdate, m_hijriDates);
            }
            if (m_fillQueryLists && m_queryForm) {
                // The lists keep each value once, in the order first offered:
                // a file read again unchanged would offer nothing new.
                const bool waiting = std::any_of(m_pendingListRows.begin(), m_pendingListRows.end(),
                                                 [&load](const PendingLists& pending) {
                                                     return pending.stamp == load.stamp;
                                                 }) ||
                                     std::find(m_readingStamps.begin(), m_readingStamps.end(),
                                               load.stamp) != m_readingStamps.end();
                if (!waiting)
                    m_pendingListRows.push_back({load.stamp, load.table});
                if (m_pendingListRows.size() > kMaxPendingLists)
                    FillPendingQueryLists();
                else
                    QMetaObject::invokeMethod(
                        this, [this] { startListReader(); }, Qt::QueuedConnection);
            }
            m_ui->Edit2->setText(
                LocaleDigits(QString::fromStdString(FormatByteSize(load.table.bytesSent()))));
            m_ui->Edit3->setText(
                LocaleDigits(QString::fromStdString(FormatByteSize(load.table.bytesReceived()))));
            m_gridModel->setTable(std::move(load.table), m_hijriDates);
            m_ui->Label2->setText(tr("Windows Username :   ") + user);
            m_ui->Label2->adjustSize();
            m_ui->Label3->setText(tr("Last Update:   ") + lastUpdate);
            m_ui->Label3->adjustSize();
            m_shown =
                ShownLoad{m_logPath,
                          applyQuery,
                          m_criteria,
                          load.stamp,
                          load.hasHeader,
                          load.header,
                          MarkLoadedLog(QFile::encodeName(m_logPath).toStdString(), load.stamp)};
            showFileNote({});
            watchLog();
        }
    } catch (const std::exception& error) {
        // Out of memory on a huge file, or a date the calendar cannot encode:
        // the table keeps its titles and the program goes on.
        m_gridModel->showTitlesOnly();
        m_shown.reset();
        usedSeconds = 0;
        ShowError(TQueryForm::ShownErrorText(error));
    }
    m_fillQueryLists = false;
    return usedSeconds;
}

void TForm1::ShowLog(bool applyQuery) {
    if (m_logPath.isEmpty())
        return;
    m_ui->Edit1->setText(LocaleDigits(UsedTimeText(LoadLog(applyQuery))));
    refreshUsageWindow();
}

void TForm1::ShowQuery(const QueryCriteria& criteria) {
    m_queryActive = true;
    m_criteria = criteria;
    ShowLog(true);
    m_ui->Button4->setText(tr("&Show All"));
}

void TForm1::Button1Click() {
    const QString remembered = m_openDialog1->FileName;
    if (m_openDialog1->Execute() && !m_openDialog1->FileName.isEmpty()) {
        m_logPath = m_openDialog1->FileName;
        m_queryActive = false;
        m_fillQueryLists = true;
        m_ui->Button4->setText(tr(kMakeAQuery));
        ShowLog(false);
    } else {
        m_openDialog1->FileName = remembered;
    }
}

void TForm1::Button2Click() {
    close();
}

void TForm1::Button3Click() {
    if (m_hijriDates) {
        m_ui->Button3->setText(tr(kHijriDate));
        m_hijriDates = false;
    } else {
        m_ui->Button3->setText(tr(kGeorgianDate));
        m_hijriDates = true;
    }
    if (m_openDialog1->FileName.isEmpty())
        return;
    if (!RedrawDates()) {
        // The file changed since it was shown: read again, and keep the user's
        // place in the table as far as the rows read now reach.
        const TStringGrid::Place place = m_ui->StringGrid1->place();
        LoadLog(m_queryActive);
        m_ui->StringGrid1->setPlace(place);
    }
    refreshUsageWindow();
}

bool TForm1::RedrawDates() {
    if (!m_shown || m_shown->path != m_logPath || m_shown->applyQuery != m_queryActive ||
        (m_queryActive && !(m_shown->criteria == m_criteria)))
        return false;
    const std::optional<FileStamp> stamp = StampLogFile(QFile::encodeName(m_logPath).toStdString());
    if (!stamp || !(*stamp == m_shown->stamp))
        return false;
    try {
        const QString lastUpdate = m_shown->hasHeader
                                       ? LastUpdateText(m_shown->header.LastUpdate, m_hijriDates)
                                       : QString();
        m_gridModel->setHijriDates(m_hijriDates);
        m_ui->Label3->setText(tr("Last Update:   ") + lastUpdate);
        m_ui->Label3->adjustSize();
    } catch (const std::exception&) {
        // A date the calendar cannot encode: the full load shows what it says.
        return false;
    }
    m_fillQueryLists = false;
    return true;
}

void TForm1::Button4Click() {
    if (m_openDialog1->FileName.isEmpty()) {
        ShowMessage(m_services, this, QMessageBox::NoIcon, ViewerTitle(), tr(kOpenFirst));
    } else if (!m_queryActive) {
        if (m_queryForm) {
            FillPendingQueryLists();
            RunDialog(m_services, m_queryForm);
        }
    } else {
        m_queryActive = false;
        m_ui->Button4->setText(tr(kMakeQuery));
        ShowLog(false);
    }
}

void TForm1::startListReader() {
    if (m_listReader || m_pendingListRows.empty())
        return;
    for (const PendingLists& pending : m_pendingListRows)
        m_readingStamps.push_back(pending.stamp);
    m_listReader = QThread::create([this, jobs = std::move(m_pendingListRows)] {
        for (const PendingLists& pending : jobs) {
            OfferListValues(pending.rows, [this](const ConnectionRecord& record) {
                m_readListValues.push_back(record);
            });
        }
    });
    m_pendingListRows.clear();
    connect(m_listReader, &QThread::finished, this, [this] { takeListReader(); });
    m_listReader->start(QThread::LowPriority);
}

void TForm1::takeListReader() {
    if (!m_listReader)
        return;
    m_listReader->wait();
    delete m_listReader;
    m_listReader = nullptr;
    m_readingStamps.clear();
    std::vector<ConnectionRecord> values = std::move(m_readListValues);
    m_readListValues.clear();
    if (!m_queryForm)
        return;
    for (const ConnectionRecord& record : values)
        m_queryForm->AddToQueryLists(record);
}

void TForm1::FillPendingQueryLists() {
    // Values read on the worker come first: their logs were opened earlier.
    takeListReader();
    if (m_pendingListRows.empty())
        return;
    const WaitCursor busy;
    for (const PendingLists& pending : m_pendingListRows) {
        OfferListValues(pending.rows, [this](const ConnectionRecord& record) {
            if (m_queryForm)
                m_queryForm->AddToQueryLists(record);
        });
    }
    m_pendingListRows.clear();
}

void TForm1::StringGrid1SelectCell(int ACol, int ARow) {
    m_ui->StringGrid1->setToolTip(m_gridModel->cell(ACol, ARow));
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
    if (event->type() == QEvent::Paint && watched == m_ui->StringGrid1->viewport() && m_shown) {
        // The rows read the file they opened: while it stands as loaded (one
        // fstat of their descriptor), no paint can show other bytes. A file
        // put in the path's place meanwhile is the watcher's to report.
        const std::optional<FileStamp> rows = m_gridModel->table().stamp();
        if (rows && *rows == m_shown->stamp)
            return QWidget::eventFilter(watched, event);
        const LogFileChange change =
            CheckLoadedLog(QFile::encodeName(m_shown->path).toStdString(), m_shown->mark);
        if (change != LogFileChange::None && change != LogFileChange::Gone) {
            m_checkTimer->start(0);
            if (change != LogFileChange::Touched && change != LogFileChange::Grown)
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
    if (m_logPath.isEmpty())
        return;
    // The folder too: a file put in the log's place is a new file to watch.
    m_watcher->addPath(m_logPath);
    m_watcher->addPath(QFileInfo(m_logPath).absolutePath());
}

void TForm1::showFileNote(const QString& text) {
    m_fileNote1->setText(text);
    m_fileNote1->setToolTip(text);
    if (text.isEmpty()) {
        m_fileNote1->hide();
        return;
    }
    const int left = m_ui->Label3->geometry().right() + 16;
    const int right = m_ui->Button3->x() - 8;
    m_fileNote1->setGeometry(left, m_ui->Label3->y(), std::max(0, right - left),
                             m_ui->Label3->height());
    m_fileNote1->setText(
        m_fileNote1->fontMetrics().elidedText(text, Qt::ElideRight, m_fileNote1->width()));
    m_fileNote1->show();
}

void TForm1::CheckLogFile() {
    m_checkTimer->stop();
    if (!m_shown || m_shown->path != m_logPath)
        return;
    FileStamp now;
    const LogFileChange change =
        CheckLoadedLog(QFile::encodeName(m_logPath).toStdString(), m_shown->mark, &now);
    QString note;
    switch (change) {
        case LogFileChange::None:
            return;
        case LogFileChange::Gone:
            // The rows are still read from the file as it was opened.
            showFileNote(tr("The log file is gone; the rows are as last read."));
            return;
        case LogFileChange::Touched:
            // Nothing the rows show changed.
            m_shown->stamp = now;
            m_shown->mark.stamp = now;
            return;
        case LogFileChange::Grown:
            break;
        case LogFileChange::Rewritten:
            note = tr("The log file was rewritten; it has been read again.");
            break;
        case LogFileChange::Cut:
            note = tr("The log file was cut short; it has been read again.");
            break;
        case LogFileChange::Replaced:
            note = tr("The log file was replaced; it has been read again.");
            break;
    }
    if (change == LogFileChange::Grown && showAppended(now))
        return;
    const std::size_t before = m_gridModel->table().rowCount();
    const TStringGrid::Place place = m_ui->StringGrid1->place();
    ShowLog(m_queryActive);
    m_ui->StringGrid1->setPlace(place);
    if (change == LogFileChange::Grown) {
        const std::size_t after = m_gridModel->table().rowCount();
        note = after > before ? tr("%1 new connections shown.").arg(after - before) : QString();
    }
    showFileNote(note);
}

bool TForm1::showAppended(const FileStamp& now) {
    // The rows shown must be those of the load in force: a query changed
    // since, or a table without a file, is read whole.
    if (!m_shown || !m_shown->hasHeader || m_shown->applyQuery != m_queryActive ||
        (m_queryActive && !(m_shown->criteria == m_criteria)) || !m_gridModel->table().stamp())
        return false;
    try {
        const std::string path = QFile::encodeName(m_logPath).toStdString();
        // The header names the time of the last append.
        LogReader reader;
        LogHeader header;
        if (!reader.open(path) || !reader.readHeader(header))
            return false;
        reader.close();
        std::optional<CriteriaMatcher> matcher;
        LogFileRows::RecordsTest shows;
        if (m_queryActive) {
            matcher.emplace(m_criteria);
            shows = [&matcher](const std::uint8_t* records, std::size_t count, bool* passes) {
                matcher->matchRecords(records, count, passes);
            };
        }
        const std::size_t before = m_gridModel->table().rowCount();
        const std::size_t added = m_gridModel->appendRows(shows, [this](const RecordView& record) {
            // The lists keep each value once: new values only are added.
            if (m_queryForm)
                m_queryForm->AddToQueryLists(DecodeRecord(record.data()));
        });
        const LogFileRows& rows = m_gridModel->table();
        m_ui->Edit1->setText(LocaleDigits(UsedTimeText(rows.usedSeconds())));
        m_ui->Edit2->setText(
            LocaleDigits(QString::fromStdString(FormatByteSize(rows.bytesSent()))));
        m_ui->Edit3->setText(
            LocaleDigits(QString::fromStdString(FormatByteSize(rows.bytesReceived()))));
        m_ui->Label3->setText(tr("Last Update:   ") +
                              LastUpdateText(header.LastUpdate, m_hijriDates));
        m_ui->Label3->adjustSize();
        m_shown->header = header;
        m_shown->stamp = now;
        m_shown->mark = MarkLoadedLog(path, now);
        if (added != 0) {
            auto* usage =
                findChild<TUsageForm*>(QStringLiteral("UsageForm"), Qt::FindDirectChildrenOnly);
            if (usage && usage->isVisible())
                usage->AddUsage(rows, before, m_hijriDates);
        }
        showFileNote(added != 0 ? tr("%1 new connections shown.").arg(added) : QString());
        return true;
    } catch (const std::exception&) {
        // A date the calendar cannot encode: the full load says what it says.
        return false;
    }
}

void TForm1::refreshUsageWindow() {
    auto* usage = findChild<TUsageForm*>(QStringLiteral("UsageForm"), Qt::FindDirectChildrenOnly);
    if (usage && usage->isVisible())
        usage->ShowUsage(m_gridModel->table(), m_hijriDates);
}

void StartVarscan(const QString& commandLine, const ViewerServices& services) {
    Form1 = new TForm1(services);
    QueryForm = new TQueryForm(services, Form1);
    Form1->setQueryForm(QueryForm);
    Form1->OpenLogByName(commandLine);
    CentreOnScreen(Form1);
    Form1->show();
}

}  // namespace varnel
