#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QtGlobal>

class QDBusMessage;

namespace varnel {

// Whether this process's login session is the active one on its seat, as
// logind last told it. The answer is asked for at start and kept current by
// logind's own PropertiesChanged of the session's Active, and the session
// itself is looked up again every minute (a user service's graphical session
// may come later); nothing ever waits for an answer, so a logind that hangs
// never holds a log append. Until logind has answered, and whenever it cannot
// tell (no bus, no logind, no session to judge by), the answer is yes: a
// machine with one desktop at a time always passes. Answers arrive through the
// thread's event loop.
class ActiveSessionWatch : public QObject {
    Q_OBJECT

public:
    ActiveSessionWatch(QDBusConnection bus, quint32 pid, quint32 uid);
    ~ActiveSessionWatch() override;

    bool active();
    // No question is waiting for its answer.
    bool settled() const { return m_pending == 0; }

private slots:
    void onPropertiesChanged(const QDBusMessage& message);

private:
    void lookUp();
    void askUser();
    void askDisplay(const QString& user);
    void follow(const QString& session);
    void askActive();
    template <typename Answer>
    void ask(const QDBusMessage& call, Answer answer);

    QDBusConnection m_bus;
    quint32 m_pid;
    quint32 m_uid;
    bool m_active = true;
    bool m_lookingUp = false;
    int m_pending = 0;
    QString m_session;
    QElapsedTimer m_sinceLookUp;
};

}  // namespace varnel
