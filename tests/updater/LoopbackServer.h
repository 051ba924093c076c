#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The loopback HTTP server of http_server.py, serving the files of a private
// temporary folder on 127.0.0.1 and an ephemeral port. Ended with the object.
class LoopbackServer {
public:
    LoopbackServer();
    // Speaks https with this certificate and key (PEM files).
    LoopbackServer(const QString& certificate, const QString& key);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/" (https for a TLS server) followed by `path`.
    QString url(const QString& path) const;
    // Folder whose files are served.
    QString root() const;
    // Writes a file to be served; returns its full path.
    QString put(const QString& name, const QByteArray& content) const;
    // Request lines seen so far: "path|agent|cache-control|pragma".
    QStringList requests() const;

private:
    void start(const QStringList& extra);

    QString m_scheme = QStringLiteral("http");
    QTemporaryDir m_root;
    QTemporaryDir m_scratch;
    QProcess m_process;
    int m_port = 0;
};

// A throwaway certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made with the openssl tool in a private folder.
class TestCertificates {
public:
    TestCertificates();
    bool isValid() const { return m_valid; }
    QString authority() const { return m_folder.filePath(QStringLiteral("ca.pem")); }
    QString certificate() const { return m_folder.filePath(QStringLiteral("server.pem")); }
    QString key() const { return m_folder.filePath(QStringLiteral("server.key")); }

private:
    QTemporaryDir m_folder;
    bool m_valid = false;
};

// A body of `size` bytes whose content depends on `seed`, so a mix-up shows.
QByteArray PatternBytes(qsizetype size, int seed = 0);
