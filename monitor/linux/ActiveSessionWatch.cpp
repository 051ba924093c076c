/*
 * Tracks whether this process's logind session is active, by asynchronous D-Bus calls only. lookUp
 * asks for the session by pid. On a plain error it falls back to the user's Display session
 * through askUser and askDisplay. follow moves the PropertiesChanged subscription to the session
 * found, and askActive reads its Active property. m_lookingUp keeps lookups from overlapping, and
 * m_pending counts the calls still out, which settled reports.
 */
#include "monitor/linux/ActiveSessionWatch.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QVariant>
#include <utility>

namespace varnel {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kUserInterface = QStringLiteral("org.freedesktop.login1.User");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A new lookup is started by active() once this much time has passed since the last one began.
constexpr qint64 kLookUpIntervalMs = 60000;
// How long the bus keeps a question open; the answer is never waited for.
constexpr int kCallTimeoutMs = 25000;

// A reply without arguments counts as no answer.
bool Answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// No answer in time is no answer at all: the last one stands until the next look.
bool Late(const QDBusMessage& reply) {
    // Only these two errors count as late; any other error moves the lookup on to its next step.
    return reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
           reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Timeout");
}

QDBusMessage GetProperty(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(kLogindService, path, kPropertiesInterface,
                                                      QStringLiteral("Get"));
    get << interface << name;
    return get;
}

}  // namespace

ActiveSessionWatch::ActiveSessionWatch(QDBusConnection bus, quint32 pid, quint32 uid)
    : m_bus(std::move(bus)), m_pid(pid), m_uid(uid) {
    // The first lookup starts at once, and m_active stays true until an answer says otherwise.
    lookUp();
}

ActiveSessionWatch::~ActiveSessionWatch() = default;

bool ActiveSessionWatch::active() {
    // Lookups are started only from active(), never by a timer, and never while one is still
    // running.
    if (!m_lookingUp && m_sinceLookUp.isValid() && m_sinceLookUp.elapsed() >= kLookUpIntervalMs)
        lookUp();
    return m_active;
}

template <typename Answer>
void ActiveSessionWatch::ask(const QDBusMessage& call, Answer answer) {
    // Parenting the watcher to this object frees it with the object if no reply ever comes.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    ++m_pending;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, answer = std::move(answer)] {
                watcher->deleteLater();
                // The count drops before the answer runs, because the answer may ask again and
                // raise it.
                --m_pending;
                answer(watcher->reply());
            });
}

void ActiveSessionWatch::lookUp() {
    // The timer restarts even with no bus, so a missing bus is tried again a minute later rather
    // than on every call.
    m_sinceLookUp.start();
    if (!m_bus.isConnected())
        return;
    m_lookingUp = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogindService, kManagerPath, kManagerInterface, QStringLiteral("GetSessionByPID"));
    call << m_pid;
    ask(call, [this](const QDBusMessage& reply) {
        if (Answered(reply)) {
            follow(reply.arguments().constFirst().value<QDBusObjectPath>().path());
            return;
        }
        if (Late(reply)) {
            // A late reply keeps the old session and its last answer.
            m_lookingUp = false;
            return;
        }
        // Desktops that start their autostart programs as user services put
        // them in no login session; the user's graphical session is then the
        // one to ask.
        askUser();
    });
}

void ActiveSessionWatch::askUser() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogindService, kManagerPath, kManagerInterface, QStringLiteral("GetUser"));
    call << m_uid;
    ask(call, [this](const QDBusMessage& reply) {
        if (Answered(reply))
            askDisplay(reply.arguments().constFirst().value<QDBusObjectPath>().path());
        else if (Late(reply))
            m_lookingUp = false;
        else
            follow({});
    });
}

// logind keeps the user's graphical session as the user's "Display" (a session
// id and its object path, "/" for none).
void ActiveSessionWatch::askDisplay(const QString& user) {
    ask(GetProperty(user, kUserInterface, QStringLiteral("Display")),
        [this](const QDBusMessage& reply) {
            if (Late(reply)) {
                m_lookingUp = false;
                return;
            }
            QString session;
            if (Answered(reply)) {
                const QVariant display =
                    reply.arguments().constFirst().value<QDBusVariant>().variant();
                if (display.canConvert<QDBusArgument>()) {
                    const QDBusArgument argument = display.value<QDBusArgument>();
                    // Only the expected (so) structure is read; anything else leaves the session
                    // empty.
                    if (argument.currentSignature() == QLatin1String("(so)")) {
                        QString id;
                        QDBusObjectPath path;
                        argument.beginStructure();
                        argument >> id >> path;
                        argument.endStructure();
                        if (path.path() != QLatin1String("/"))
                            session = path.path();
                    }
                }
            }
            follow(session);
        });
}

void ActiveSessionWatch::follow(const QString& session) {
    // Every path except a late reply ends the lookup here.
    m_lookingUp = false;
    // The match rule is moved only when the session changes, so an unchanged session is not
    // connected twice.
    if (session != m_session) {
        if (!m_session.isEmpty())
            m_bus.disconnect(kLogindService, m_session, kPropertiesInterface,
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(onPropertiesChanged(QDBusMessage)));
        m_session = session;
        if (!m_session.isEmpty())
            m_bus.connect(kLogindService, m_session, kPropertiesInterface,
                          QStringLiteral("PropertiesChanged"), this,
                          SLOT(onPropertiesChanged(QDBusMessage)));
    }
    // No session at all: nothing to compare with, which counts as the one
    // desktop there is.
    if (m_session.isEmpty()) {
        m_active = true;
        return;
    }
    // Active is read again on every lookup, even for the same session.
    askActive();
}

void ActiveSessionWatch::askActive() {
    // The captured copy lets an answer for a session since replaced be ignored.
    const QString session = m_session;
    ask(GetProperty(session, kSessionInterface, QStringLiteral("Active")),
        [this, session](const QDBusMessage& reply) {
            if (session != m_session || !Answered(reply))
                return;
            const QVariant active = reply.arguments().constFirst().value<QDBusVariant>().variant();
            // A value that is not a bool leaves the last answer standing.
            if (active.typeId() == QMetaType::Bool)
                m_active = active.toBool();
        });
}

void ActiveSessionWatch::onPropertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // Only the followed session's own interface counts; a signal from another path is ignored.
    if (message.path() != m_session || arguments.size() < 2 ||
        arguments.at(0).toString() != kSessionInterface)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const QVariant active = changed.value(QStringLiteral("Active"));
    if (active.typeId() == QMetaType::Bool)
        m_active = active.toBool();
    else if (arguments.size() > 2 &&
             qdbus_cast<QStringList>(arguments.at(2)).contains(QStringLiteral("Active")))
        askActive();
}

}  // namespace varnel
