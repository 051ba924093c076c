/*
 * Builds the clipboard text for a large selection on a worker thread while a window-modal progress
 * box, moved every 100 ms from an atomic count of rows done, shows how far it got. start stops any
 * copy under way, trims the ranges to the rows that exist and launches the thread. The thread's
 * finished signal runs done on the window's thread, which puts the text on the clipboard unless
 * cancelled and then emits finished.
 */
#include "viewer/ui/RowCopy.h"

#include <QLocale>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "viewer/ui/StringGrid.h"

namespace varnel {

TRowCopy::TRowCopy(QWidget* window) : QObject(window), m_window(window) {
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Scales the rows done to the box's range of 0 to 1000: 3 rows of 12 done gives 3 * 1000 /
        // 12 = 250. A total of zero is skipped, so there is no division by zero.
        if (m_progress && m_total > 0)
            m_progress->setValue(static_cast<int>(m_done * 1000 / m_total));
    });
}

TRowCopy::~TRowCopy() {
    stop();
}

void TRowCopy::stop() {
    if (!m_thread)
        return;
    // Raising the flag makes the worker's progress callback return false. Waiting before the
    // delete keeps the worker from writing m_text or m_done after they are reset.
    m_cancel = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_timer->stop();
    delete m_progress;
    m_progress = nullptr;
    m_text.reset();
}

void TRowCopy::start(LogFileRows rows, std::vector<CellRange> ranges, bool hijriDates) {
    stop();
    // A selection made before the rows were read again may reach past them.
    const std::size_t count = rows.rowCount();
    // With count 10, a range whose top is 12 is dropped and one from 8 to 15 becomes 8 to 9. Each
    // range left has a top below count, so count - 1 is never taken when count is zero.
    std::erase_if(ranges, [count](const CellRange& range) { return range.top >= count; });
    for (CellRange& range : ranges)
        range.bottom = std::min(range.bottom, count - 1);
    m_total = SelectionRowCount(ranges);
    m_done = 0;
    m_cancel = false;

    // The count in the user's digits and grouping, as the table's numbers.
    m_progress =
        new QProgressDialog(tr("Copying %1 rows to the clipboard…")
                                .arg(QLocale::system().toString(static_cast<qulonglong>(m_total))),
                            tr("Cancel"), 0, 1000, m_window);
    m_progress->setObjectName(QStringLiteral("CopyProgress1"));
    m_progress->setWindowTitle(m_window->windowTitle());
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // A copy done in a moment shows no box at all.
    m_progress->setMinimumDuration(400);
    connect(m_progress, &QProgressDialog::canceled, this, [this] { m_cancel = true; });
    m_progress->setValue(0);

    m_thread =
        QThread::create([this, rows = std::move(rows), ranges = std::move(ranges), hijriDates] {
            m_text = SelectionText(
                ranges,
                [&rows, hijriDates](std::size_t row, int column) {
                    return rows.cellText(row, column, hijriDates);
                },
                [this](std::size_t done, std::size_t) {
                    // The timer reads this count; returning false once Cancel or stop has set the
                    // flag ends SelectionText early.
                    m_done = done;
                    return !m_cancel;
                });
        });
    connect(m_thread, &QThread::finished, this, [this] { done(); });
    m_timer->start();
    m_thread->start();
}

void TRowCopy::done() {
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_timer->stop();
    delete m_progress;
    m_progress = nullptr;
    // A cancel that comes after the text was finished still leaves the clipboard as it was.
    const bool copied = m_text.has_value() && !m_cancel;
    if (copied)
        TStringGrid::PutOnClipboard(*m_text);
    m_text.reset();
    emit finished(copied);
}

}  // namespace varnel
