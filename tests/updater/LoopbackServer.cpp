#include "LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

LoopbackServer::LoopbackServer() {
    // Plain http passes no extra arguments, and m_scheme keeps its default.
    start({});
}

LoopbackServer::LoopbackServer(const QString& certificate, const QString& key)
    : m_scheme(QStringLiteral("https")) {
    // By the time start runs, the initializer has already set m_scheme to https, so url reports
    // https for this server.
    start({QStringLiteral("--tls-cert"), certificate, QStringLiteral("--tls-key"), key});
}

// The log goes to m_scratch, a folder separate from m_root, so the log file is not among the files
// the script serves.
void LoopbackServer::start(const QStringList& extra) {
    m_process.setProgram(QStringLiteral(VARNEL_TEST_PYTHON));
    m_process.setArguments(QStringList{QStringLiteral(VARNEL_TEST_HTTP_SERVER),
                                       QStringLiteral("--root"), m_root.path(),
                                       QStringLiteral("--log"),
                                       m_scratch.filePath(QStringLiteral("requests.log"))} +
                           extra);
    // Error output is forwarded to the test's own stderr, which leaves stdout holding only the
    // script's lines, the first of them being the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    // If the process never starts, m_port stays 0 and isRunning reports false.
    if (!m_process.waitForStarted(10000))
        return;
    // Waits until a whole line can be read or the process stops running, for up to 10 seconds per
    // wait.
    while (m_process.state() == QProcess::Running && !m_process.canReadLine())
        m_process.waitForReadyRead(10000);
    const QByteArray line = m_process.readLine().trimmed();
    // For example "PORT 45123" gives mid(5) = "45123", which becomes 45123. Any other first line
    // leaves m_port at 0, and toInt also yields 0 on text that is not a number.
    if (line.startsWith("PORT "))
        m_port = line.mid(5).toInt();
}

LoopbackServer::~LoopbackServer() {
    // A server that never started or has already exited needs no shutdown.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing the child's stdin gives the script a chance to exit by itself. It is killed only if
    // it is still running after 5 seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString LoopbackServer::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_scheme).arg(m_port).arg(path);
}

QString LoopbackServer::root() const {
    return m_root.path();
}

QString LoopbackServer::put(const QString& name, const QByteArray& content) const {
    const QString path = m_root.filePath(name);
    // Creates any intermediate folders, so a name such as "dir/file.bin" works. A failed open
    // writes nothing, but the path is still returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

// Returns one entry per non-empty line of the log. If there is no log yet, the result is an empty
// list.
QStringList LoopbackServer::requests() const {
    QFile file(m_scratch.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TestCertificates::TestCertificates() {
    // A run counts as success only if openssl finishes within 30 seconds, exits normally and
    // returns code 0. Its output is thrown away.
    const auto run = [this](const QStringList& arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(m_folder.path());
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
               openssl.exitCode() == 0;
    };
    QFile extensions(m_folder.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return;
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extensions.close();
    // -batch keeps openssl from stopping to ask for subject fields.
    const QString quiet = QStringLiteral("-batch");
    // The && chain stops at the first failed step. The steps are: a self-signed P-256 authority
    // valid for 2 days, an unencrypted server key with its signing request, and the authority's
    // signature over that request using server.ext, where -CAcreateserial creates the serial file.
    m_valid =
        run({QStringLiteral("req"), quiet, QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
             QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=Varnel test authority")}) &&
        run({QStringLiteral("req"), quiet, QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
             QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1")}) &&
        run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
             QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
}
