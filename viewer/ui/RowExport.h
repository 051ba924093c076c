#pragma once

#include <QString>

#include <cstddef>

#include "logs/LogTable.h"
#include "viewer/ui/ViewerServices.h"

class QWidget;

namespace varnel {

// "Export rows as CSV…" of the table's context menu: the rows shown, in the
// CSV that `varnel-report list --format csv` gives (Solar Hijri starts while
// the table shows Hijri dates).

// Writes the rows to path, streamed from the log a block of rows at a time
// into a temporary file beside it that is renamed over path at the end, so a
// cancelled or failed export leaves path as it was. Above kExportProgressRows
// rows a progress box with Cancel shows at once. False when cancelled, or,
// after an error box, when it cannot write.
bool ExportRowsAsCsv(QWidget* parent, const LogFileRows& table, bool hijriDates,
                     const QString& path, const ViewerServices& services = {});
inline constexpr std::size_t kExportProgressRows = 100000;

// Asks for the file in a file dialog (cancelled: nothing written), then writes it.
void ExportRows(QWidget* parent, const LogFileRows& table, bool hijriDates,
                const ViewerServices& services = {});

}  // namespace varnel
