/*
 * Holds the chart module's library at its fixed path. It loads the library and resolves the entry
 * point on first need, and forwards each draw to that entry.
 */
#include "report/core/ChartModule.h"

#include <QLibrary>
#include <QString>

namespace varnel {

ChartModule::ChartModule(const std::string& folder, const std::string& fileName)
    : m_path(folder + '/' + fileName) {}

ChartModule::~ChartModule() = default;

bool ChartModule::load(std::string& error) {
    // A resolved entry makes later loads free. After a failed one the QLibrary is kept, so the
    // next call tries its load again.
    if (m_entry)
        return true;
    if (!m_library)
        m_library = std::make_unique<QLibrary>(QString::fromUtf8(m_path));
    if (!m_library->load()) {
        error = m_path + ": " + m_library->errorString().toStdString();
        return false;
    }
    m_entry = reinterpret_cast<ChartModuleEntry>(m_library->resolve(kChartModuleEntry));
    if (!m_entry) {
        error = m_path + ": " + m_library->errorString().toStdString();
        return false;
    }
    return true;
}

bool ChartModule::draw(const UsageChartRequest& request, QTranslator* translation) const {
    // Without a successful load, m_entry is null and every draw returns false.
    return m_entry && m_entry(&request, translation);
}

}  // namespace varnel
