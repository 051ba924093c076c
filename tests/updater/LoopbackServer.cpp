#include "LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

LoopbackServer::LoopbackServer() {
    m_process.setProgram(QStringLiteral(VARNEL_TEST_PYTHON));
    m_process.setArguments({QStringLiteral(VARNEL_TEST_HTTP_SERVER), QStringLiteral("--root"),
                            m_root.path(), QStringLiteral("--log"),
                            m_scratch.filePath(QStringLiteral("requests.log"))});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return;
    while (m_process.state() == QProcess::Running && !m_process.canReadLine())
        m_process.waitForReadyRead(10000);
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("PORT "))
        m_port = line.mid(5).toInt();
}

LoopbackServer::~LoopbackServer() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString LoopbackServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

QString LoopbackServer::put(const QString& name, const QByteArray& content) const {
    const QString path = m_root.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

QStringList LoopbackServer::requests() const {
    QFile file(m_scratch.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray patternBytes(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xff);
    return bytes;
}
