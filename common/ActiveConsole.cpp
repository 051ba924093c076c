#include "common/ActiveConsole.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariant>

#include "common/LoginSession.h"

namespace varnel {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// The append runs on the window's thread: a logind that does not answer must not
// hold the monitor for the bus's default 25 seconds.
constexpr int kCallTimeoutMs = 2000;

}  // namespace

bool IsSessionActive(const QDBusConnection& bus, quint32 pid) {
    if (!bus.isConnected())
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogindService, kManagerPath, kManagerInterface, QStringLiteral("GetSessionByPID"));
    call << pid;
    const QDBusMessage sessionReply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // No logind, or a process outside any login session (a service): nothing to
    // compare with, which counts as the one desktop there is.
    if (sessionReply.type() != QDBusMessage::ReplyMessage || sessionReply.arguments().isEmpty())
        return true;
    const auto session = sessionReply.arguments().constFirst().value<QDBusObjectPath>();
    if (session.path().isEmpty())
        return true;

    QDBusMessage get = QDBusMessage::createMethodCall(
        kLogindService, session.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kSessionInterface << QStringLiteral("Active");
    const QDBusMessage activeReply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    if (activeReply.type() != QDBusMessage::ReplyMessage || activeReply.arguments().isEmpty())
        return true;
    const QVariant active = activeReply.arguments().constFirst().value<QDBusVariant>().variant();
    if (active.typeId() != QMetaType::Bool)
        return true;
    return active.toBool();
}

bool IsOnActiveConsole() {
    return IsSessionActive(QDBusConnection::systemBus(), static_cast<quint32>(::getpid()));
}

}  // namespace varnel
