// Under Wine a Windows program cannot start the host's python3, so the loopback
// server of http_server.py is started beside the test run instead
// (scripts/windows/test.sh) and named in the environment: VARNEL_TEST_HTTP_PORT,
// VARNEL_TEST_HTTP_ROOT (the served folder, as a Windows path) and
// VARNEL_TEST_HTTP_LOG (its request log). The same requests reach the same
// server as on Linux; only who starts it differs.
#include "LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

LoopbackServer::LoopbackServer() {
    start({});
}

// No https server is started from here; a test that needs one finds this one
// not running.
LoopbackServer::LoopbackServer(const QString&, const QString&)
    : m_scheme(QStringLiteral("https")) {}

void LoopbackServer::start(const QStringList&) {
    m_port = qEnvironmentVariableIntValue("VARNEL_TEST_HTTP_PORT");
}

LoopbackServer::~LoopbackServer() = default;

QString LoopbackServer::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_scheme).arg(m_port).arg(path);
}

QString LoopbackServer::root() const {
    return QDir(qEnvironmentVariable("VARNEL_TEST_HTTP_ROOT")).path();
}

QString LoopbackServer::put(const QString& name, const QByteArray& content) const {
    const QString path = QDir(root()).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

QStringList LoopbackServer::requests() const {
    QFile file(qEnvironmentVariable("VARNEL_TEST_HTTP_LOG"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Made with the host's openssl tool on Linux; none here.
TestCertificates::TestCertificates() = default;
