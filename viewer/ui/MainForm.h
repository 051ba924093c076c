#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "logs/LogFileCheck.h"
#include "logs/LogTableModel.h"
#include "logs/QueryCriteria.h"
#include "viewer/ui/ViewerServices.h"

class QAction;
class QFileSystemWatcher;
class QLabel;
class QThread;
class QTimer;

// Generated from MainForm.ui next to this file.
namespace Ui {
class TForm1;
}

namespace varnel {

class TOpenDialog;
class TQueryForm;
class TRowCopy;

// Varscan's main window: one log file in an 11-column table with its totals.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(ViewerServices services = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The query form this window offers and fills; its searches are shown here.
    void setQueryForm(TQueryForm* form);

    void FormCreate();
    // Makes path the open file and shows it unfiltered; an empty path loads nothing.
    void OpenLogByName(const QString& path);

    // Rebuilds the table, header labels and byte totals from LogPath; returns
    // the used seconds of the rows shown.
    std::uint32_t LoadLog(bool applyQuery);
    // LoadLog plus the used-time box; nothing at all while no file is open.
    void ShowLog(bool applyQuery);
    // A search the query form accepted: shows the rows that match criteria.
    void ShowQuery(const QueryCriteria& criteria);

    // Compares the open log with the rows shown. A file replaced, rewritten or
    // cut short is read again, keeping the query and the place in the table
    // where they still apply; connections appended are added the same way.
    // FileNote1 says what happened. Called before the rows are served: as the
    // table paints, before an export and the usage window, and when the file
    // or its folder changes.
    void CheckLogFile();

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    // ARow counts the title row as 0.
    void StringGrid1SelectCell(int ACol, int ARow);

    // The log shown (empty: none yet).
    const QString& logPath() const { return m_logPath; }
    // Dates and the last update in the Solar Hijri calendar.
    bool hijriDates() const { return m_hijriDates; }
    // The rows shown are those of a search, whose criteria() they match.
    bool queryActive() const { return m_queryActive; }
    const QueryCriteria& criteria() const { return m_criteria; }
    // The next load offers its rows' values to the query lists.
    bool fillingQueryLists() const { return m_fillQueryLists; }
    LogTableModel* gridModel() const { return m_gridModel; }
    TOpenDialog* openDialog() const { return m_openDialog1; }
    // Copies large selections away from the window's thread.
    TRowCopy* rowCopy() const { return m_rowCopy; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TForm1> m_ui;
    QString m_logPath;
    bool m_hijriDates = false;
    bool m_queryActive = false;
    QueryCriteria m_criteria;
    bool m_fillQueryLists = false;
    TOpenDialog* m_openDialog1 = nullptr;
    QAction* m_usage1 = nullptr;       // in the table's context menu, Ctrl+U
    QAction* m_exportRows1 = nullptr;  // in the table's context menu, Ctrl+E
    LogTableModel* m_gridModel = nullptr;
    TRowCopy* m_rowCopy = nullptr;
    // The status line: what became of the open file since it was read.
    QLabel* m_fileNote1 = nullptr;

    void ShowError(const QString& text);
    // Shows the dates of the rows on display in the calendar now chosen,
    // without reading the file, when a load would show the same rows; false
    // (and nothing done) when the file must be read again.
    bool RedrawDates();
    // Fills the query lists with the values of the logs opened since they
    // were last filled, just before the query form shows them: an open only
    // notes its rows, so a large log is not read twice before it can be seen.
    void FillPendingQueryLists();

    // What the table shows, as the last successful load read it.
    struct ShownLoad {
        QString path;
        bool applyQuery = false;
        QueryCriteria criteria;
        FileStamp stamp;
        bool hasHeader = false;
        LogHeader header;
        LoadedLogMark mark;
    };
    std::optional<ShownLoad> m_shown;
    // Tells of changes to the open file and its folder; the checks they ask
    // for wait a moment, so a burst of writes is read once.
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_checkTimer = nullptr;
    void watchLog();
    // Adds the records appended to the open log since it was read (the file
    // grew, its records as read still there): only the new bytes are read, and
    // the table keeps its rows, scroll place and selection. now is the file's
    // stamp as the check saw it. False when it could not, for a full load.
    bool showAppended(const FileStamp& now);
    void showFileNote(const QString& text);
    // An open usage window follows the rows and the calendar shown.
    void refreshUsageWindow();
    ViewerServices m_services;
    QPointer<TQueryForm> m_queryForm;
    // Loads whose values the query lists have not been offered yet, with the
    // file as each load found it.
    struct PendingLists {
        FileStamp stamp;
        LogFileRows rows;
    };
    std::vector<PendingLists> m_pendingListRows;
    // Reads the pending logs' list values on a worker once an open is shown,
    // so that "Make a Query" finds them ready instead of reading the log again
    // while the user waits; the values reach the query form on this thread.
    QThread* m_listReader = nullptr;
    std::vector<ConnectionRecord> m_readListValues;  // the worker's, until it ends
    std::vector<FileStamp> m_readingStamps;          // the files it reads
    void startListReader();
    void takeListReader();

    struct BottomControl {
        QWidget* widget;
        int designedTop;
    };
    std::vector<BottomControl> m_bottomRow;
    QSize m_designedSize;
    QSize m_designedGridSize;
};

extern TForm1* Form1;

// Start-up after the application object exists: the main window, then the
// query form, both given services and made Form1 and QueryForm, then the file
// named by the command line; shows the main window.
void StartVarscan(const QString& commandLine, const ViewerServices& services = {});

}  // namespace varnel
