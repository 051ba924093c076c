/*
 * Starts a dbus-daemon from a configuration written into the object's own temporary folder, then
 * reads the bus address the daemon prints on its first output line. The address stays empty when
 * the daemon is missing, fails to start or prints nothing before the deadline. The destructor asks
 * a still-running daemon to end, and kills it if it outlives the same timeout.
 */
#include "tests/support/PrivateBus.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace varnel::testing {

namespace {

// Long enough for a daemon started on a machine busy with builds.
constexpr int kStartTimeoutMs = 10000;

}  // namespace

PrivateBus::PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Without the executable no configuration is written and m_address stays empty, so isRunning()
    // answers false.
    if (daemon.isEmpty())
        return;
    const std::string folder = m_folder.path().string();
    const std::string config = m_folder.file("bus.conf");
    WriteFileBytes(config,
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                       folder +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n");
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --print-address=1 sends the address to standard output, where readLine finds it; --nofork
    // keeps the daemon as this QProcess's own child, so terminate() and kill() reach it.
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + QString::fromStdString(config),
                            QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(kStartTimeoutMs))
        return;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Each wait gets only the time left on the deadline, so the whole loop lasts at most
    // kStartTimeoutMs even when data trickles in without a full line.
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running &&
           !deadline.hasExpired())
        m_daemon.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    // trimmed() drops the trailing newline; when nothing was read the address is empty.
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
}

PrivateBus::~PrivateBus() {
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(kStartTimeoutMs)) {
        m_daemon.kill();
        m_daemon.waitForFinished(kStartTimeoutMs);
    }
}

}  // namespace varnel::testing
