#pragma once

#include <QDBusConnection>
#include <QtGlobal>

namespace varnel {

// Asks logind on `bus` whether the login session of process `pid` is the active
// one on its seat. A process in no session (a user service) is judged by the
// graphical session of user `uid`. True when the bus is not connected, logind
// does not answer, or there is no session to judge by (see IsOnActiveConsole).
bool IsSessionActive(const QDBusConnection& bus, quint32 pid, quint32 uid);

}  // namespace varnel
