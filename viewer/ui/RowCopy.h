#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "logs/LogFileRows.h"
#include "logs/SelectionText.h"

class QProgressDialog;
class QThread;
class QTimer;
class QWidget;

namespace varnel {

// The copy key on a selection of many rows: the text is made on a worker
// from the rows' own copy of the file (the window's thread keeps painting),
// while a progress box tells how far it got. Its Cancel stops the work and
// leaves the clipboard as it was.
class TRowCopy : public QObject {
    Q_OBJECT

public:
    // window: where the progress box shows.
    explicit TRowCopy(QWidget* window);
    ~TRowCopy() override;

    // Starts copying the cells of ranges from rows; a copy under way is
    // stopped first. Rows past the end of rows are left out.
    void start(LogFileRows rows, std::vector<CellRange> ranges, bool hijriDates);
    bool running() const { return m_thread != nullptr; }
    // The progress box while a copy runs.
    QProgressDialog* progress() const { return m_progress; }

signals:
    // The clipboard holds the text (copied) or is as it was (cancelled).
    void finished(bool copied);

private:
    QWidget* m_window;
    QThread* m_thread = nullptr;
    QProgressDialog* m_progress = nullptr;
    QTimer* m_timer = nullptr;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::size_t> m_done{0};
    std::size_t m_total = 0;
    std::optional<QByteArray> m_text;

    void stop();
    void done();
};

}  // namespace varnel
