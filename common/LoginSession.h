#pragma once

#include <QDBusConnection>
#include <QtGlobal>

namespace varnel {

// Asks logind on `bus` whether the login session of process `pid` is the active
// one on its seat. True when the bus is not connected, logind does not answer,
// or the process belongs to no session (see IsOnActiveConsole).
bool IsSessionActive(const QDBusConnection& bus, quint32 pid);

}  // namespace varnel
