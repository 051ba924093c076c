#pragma once

#include <QString>

#include <functional>

#include "viewer/core/LogTable.h"

class QWidget;

// "Export rows as CSV…" of the table's context menu: the rows shown, in the
// CSV that `varnel-report list --format csv` gives (Solar Hijri starts while
// the table shows Hijri dates).

// Asks where to save; an empty name cancels. A file dialog unless replaced.
extern std::function<QString(QWidget* parent)> AskRowExportFileName;

// Writes the rows to path as a whole (never a half-written file); false, after
// an error box, when it cannot.
bool ExportRowsAsCsv(QWidget* parent, const varnel::LogFileRows& table, bool hijriDates,
                     const QString& path);

// Asks for the file, then writes it.
void ExportRows(QWidget* parent, const varnel::LogFileRows& table, bool hijriDates);
