#include "platform/ActiveConsole.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariant>

#include "platform/LoginSession.h"

namespace varnel {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kUserInterface = QStringLiteral("org.freedesktop.login1.User");

// The append runs on the window's thread: a logind that does not answer must not
// hold the monitor for the bus's default 25 seconds.
constexpr int kCallTimeoutMs = 2000;

// A property of a logind object; an invalid variant when it cannot be had.
QVariant LogindProperty(const QDBusConnection& bus, const QString& path, const QString& interface,
                        const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kLogindService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The object path a logind manager method returns; empty when it fails.
QString LogindObject(const QDBusConnection& bus, const QString& method, quint32 argument) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, kManagerPath, kManagerInterface, method);
    call << argument;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusObjectPath>().path();
}

// The user's graphical session, which logind keeps as the user's "Display"
// (a session id and its object path); empty when the user has none.
QString DisplaySessionOf(const QDBusConnection& bus, quint32 uid) {
    const QString user = LogindObject(bus, QStringLiteral("GetUser"), uid);
    if (user.isEmpty())
        return {};
    const QVariant display = LogindProperty(bus, user, kUserInterface, QStringLiteral("Display"));
    if (!display.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = display.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)"))
        return {};
    QString id;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> id >> path;
    argument.endStructure();
    return path.path() == QLatin1String("/") ? QString() : path.path();
}

}  // namespace

bool IsSessionActive(const QDBusConnection& bus, quint32 pid, quint32 uid) {
    if (!bus.isConnected())
        return true;
    QString session = LogindObject(bus, QStringLiteral("GetSessionByPID"), pid);
    // Desktops that start their autostart programs as user services put them in
    // no login session; the user's graphical session is then the one to ask.
    if (session.isEmpty())
        session = DisplaySessionOf(bus, uid);
    // No logind, or a user with no session at all: nothing to compare with,
    // which counts as the one desktop there is.
    if (session.isEmpty())
        return true;
    const QVariant active =
        LogindProperty(bus, session, kSessionInterface, QStringLiteral("Active"));
    if (active.typeId() != QMetaType::Bool)
        return true;
    return active.toBool();
}

bool IsOnActiveConsole() {
    return IsSessionActive(QDBusConnection::systemBus(), static_cast<quint32>(::getpid()),
                           static_cast<quint32>(::geteuid()));
}

}  // namespace varnel
