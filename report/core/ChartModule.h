#pragma once

#include <memory>
#include <string>

#include "report/core/ReportEnvironment.h"

class QLibrary;
class QTranslator;

namespace varnel {

// The one entry point of the chart module, exported unmangled: draws the
// request as a PNG, with the reader's translation when there is one (null
// keeps the English texts); false when the picture cannot be written.
using ChartModuleEntry = bool (*)(const UsageChartRequest* request, QTranslator* translation);
inline constexpr char kChartModuleEntry[] = "VarnelReportDrawChart";

// The --png drawing, which lives in a module of its own beside the program:
// the list and summary views never load the chart stack (Qt Charts, Widgets,
// Gui and the libraries they pull in), whose loading was a quarter of the time
// of a CSV list of a million records.
class ChartModule {
public:
    // The module fileName in folder, which is the program's own: never looked
    // for on the library path, in the current folder or in a folder named by
    // the environment, where another user could plant one.
    ChartModule(const std::string& folder, const std::string& fileName);
    ~ChartModule();
    ChartModule(const ChartModule&) = delete;
    ChartModule& operator=(const ChartModule&) = delete;

    // Loads the module once; false with the file and the loader's reason in
    // error when it is missing or is not the chart module.
    bool load(std::string& error);
    // Draws through the loaded module; false when it is not loaded or the
    // picture cannot be written.
    bool draw(const UsageChartRequest& request, QTranslator* translation) const;

private:
    std::string m_path;
    std::unique_ptr<QLibrary> m_library;
    ChartModuleEntry m_entry = nullptr;
};

}  // namespace varnel
