#include "monitor/core/MonitorEngine.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>

#include "monitor/core/ConnectionSampler.h"
#include "monitor/core/DesktopNotifier.h"
#include "monitor/core/ProgramLauncher.h"
#include "monitor/core/RemoteAccessService.h"
#include "monitor/core/UsageLimit.h"
#include "monitor/core/UsageLimitWatch.h"

namespace varnel {

MonitorEngine::MonitorEngine(MonitorServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_checkpoint(ConnectionCheckpoint::PathFor(m_services.paths.LogFilePath)),
      m_connections(ConnectionSetHooks{
          .list =
              [this](std::vector<LiveConnection>& live) {
                  return ListConnectedConnections(*m_services.remoteAccess, live);
              },
          .sample =
              [this](const LiveConnection& live, ConnectionRecord& record,
                     ConnectionCounters& counters) {
                  SampleLiveConnection(*m_services.remoteAccess, live, record, counters);
              },
          .now = [this] { return m_services.now(); },
          .isAutoUpdateChecked = [this] { return m_autoUpdate; },
          .startSilentUpdater =
              [this] { StartSilentUpdater(*m_services.launcher, m_services.programFolder); },
          .appendRecord = [this](const ConnectionRecord& record) { appendRecord(record); },
          .showConnectionFields = [this] { emit connectionFieldsChanged(); },
          .setIconIndex = [this](int index) { emit iconIndexChanged(index); },
          .refreshLiveLabels = [this] { emit liveValuesChanged(); },
          // Only under a limit: without one a record stays one whole connection.
          .billingMonthStart = [this](DateTime partStart, DateTime now) -> std::optional<DateTime> {
              if (!m_usageLimit || !m_usageLimit->limit().isSet())
                  return std::nullopt;
              return BillingMonthStartAfter(partStart, now, m_usageLimit->limit().rule());
          },
      }) {
    if (!m_services.now)
        m_services.now = [] { return Now(); };
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(kHiddenTickInterval);
    connect(m_timer, &QTimer::timeout, this, &MonitorEngine::tick);
}

MonitorEngine::~MonitorEngine() = default;

void MonitorEngine::setNotifier(DesktopNotifier* notifier) {
    m_services.notifier = notifier;
}

void MonitorEngine::start() {
    // The watch keeps the notifier it is given for life; the one in force is
    // looked up at each warning, so a window that goes takes its own with it.
    m_forwarder =
        std::make_unique<FunctionNotifier>([this](const QString& title, const QString& text) {
            if (m_services.notifier)
                m_services.notifier->notify(title, text);
            else
                emit notice(title, text);
        });
    m_usageLimit = std::make_unique<UsageLimitWatch>(*m_services.settings, *m_forwarder,
                                                     m_services.paths.LogFilePath);
    // The first tick tells which are still up.
    if (std::optional<CheckpointState> state = m_checkpoint.read()) {
        if (state->logSize)
            SettleWithLog(*state, ConnectionCheckpoint::RecordsPast(m_services.paths.LogFilePath,
                                                                    *state->logSize));
        m_connections.resume(state->connections);
    }
    // Ticking already while a start-up message waits for its reader: a
    // connection made meanwhile is seen as it comes up.
    m_timer->start();

    const MonitorSettings::ReadResult result = m_services.settings->readAutoUpdate();
    m_autoUpdate = result.autoUpdate;
    emit autoUpdateChanged(m_autoUpdate);
    if (!result.error.isEmpty())
        emit startupError(result.error);
    m_usageLimit->load();
    m_services.settings->readUsageLimit(&m_refusedSettings);
    if (!m_refusedSettings.isEmpty())
        emit settingsRefused(m_refusedSettings);
    refreshUsageLimit();
}

void MonitorEngine::tick() {
    const bool wasConnected = m_connections.isConnected();
    m_connections.tick();
    keepCheckpoint(wasConnected);
    refreshUsageLimit();
}

void MonitorEngine::keepCheckpoint(bool wasConnected) {
    if (!m_connections.isConnected()) {
        if (wasConnected)
            m_checkpoint.remove();
        return;
    }
    // At once when a connection came up or ended or a part of one was logged
    // (a restart must not log that again), else once a minute.
    if (wasConnected && !m_connections.changedInLastTick() && m_sinceCheckpoint.isValid() &&
        m_sinceCheckpoint.elapsed() < kCheckpointInterval)
        return;
    saveCheckpoint();
}

void MonitorEngine::saveCheckpoint() {
    if (!m_connections.isConnected())
        return;
    // The log as it stands now holds every part logged so far: a record found
    // past this size at the next start was written after this checkpoint.
    m_checkpoint.write(
        {m_connections.connections(), ConnectionCheckpoint::LogSize(m_services.paths.LogFilePath)});
    m_sinceCheckpoint.start();
}

void MonitorEngine::discardCheckpoint() {
    m_checkpoint.remove();
}

void MonitorEngine::setTickInterval(int milliseconds) {
    m_timer->setInterval(milliseconds);
}

bool MonitorEngine::setAutoUpdate(bool on) {
    m_autoUpdate = on;
    return m_services.settings->writeAutoUpdate(on);
}

bool MonitorEngine::setUsageLimit(const UsageLimit& limit) {
    const bool stored = m_usageLimit->setLimit(limit);
    if (stored)
        m_refusedSettings.clear();
    return stored;
}

void MonitorEngine::refreshUsageLimit() {
    // Before start() there is no limit to watch.
    if (!m_usageLimit)
        return;
    m_usageLimit->update(m_services.now(), m_connections.liveRecords());
    emit usageChanged();
}

bool MonitorEngine::startUpdater() {
    return m_services.launcher->start(m_services.programFolder, kUpdaterProgram, {});
}

bool MonitorEngine::startViewer() {
    return m_services.launcher->start(m_services.programFolder, kViewerProgram, {});
}

void MonitorEngine::appendRecord(const ConnectionRecord& record) {
    // The designed message, and below it which file and why, so that a user
    // can act on it (a log planted by someone else, a full disk).
    std::string reason;
    AppendEnvironment environment =
        DefaultAppendEnvironment([this, &reason](const std::string& text) {
            // The texts are the form's own, translated where the window used to append.
            QString message = QCoreApplication::translate("TForm1", text.c_str());
            if (!reason.empty())
                message += QLatin1Char('\n') + QString::fromLocal8Bit(reason);
            emit appendFailed(message);
        });
    environment.isOnActiveConsole = m_services.isOnActiveConsole;
    environment.now = m_services.now;
    if (AppendConnectionRecord(record, m_services.paths.LogFilePath,
                               m_services.paths.WindowsUsername, environment,
                               &reason) == AppendResult::Written &&
        m_usageLimit)
        m_usageLimit->recordLogged(record);
}

}  // namespace varnel
