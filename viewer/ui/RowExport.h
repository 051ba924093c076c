#pragma once

#include <QString>

#include "logs/LogTable.h"
#include "viewer/ui/ViewerServices.h"

class QWidget;

namespace varnel {

// "Export rows as CSV…" of the table's context menu: the rows shown, in the
// CSV that `varnel-report list --format csv` gives (Solar Hijri starts while
// the table shows Hijri dates).

// Writes the rows to path as a whole (never a half-written file); false, after
// an error box, when it cannot.
bool ExportRowsAsCsv(QWidget* parent, const LogFileRows& table, bool hijriDates,
                     const QString& path, const ViewerServices& services = {});

// Asks for the file in a file dialog (cancelled: nothing written), then writes it.
void ExportRows(QWidget* parent, const LogFileRows& table, bool hijriDates,
                const ViewerServices& services = {});

}  // namespace varnel
