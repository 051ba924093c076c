#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include "tests/support/TempFolder.h"

namespace varnel::testing {

// A dbus-daemon of the test's own, listening on a socket in a private folder
// and letting every client own, call and watch anything, so a stand-in for a
// system service (logind, NetworkManager) can take its well-known name there.
// Stopped with the object. A QCoreApplication must exist first.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False where dbus-daemon is missing or did not come up; tests skip then.
    bool isRunning() const { return !m_address.isEmpty(); }
    // The address clients connect to (QDBusConnection::connectToBus, or
    // DBUS_SYSTEM_BUS_ADDRESS for code that asks the system bus).
    const QString& address() const { return m_address; }

private:
    TempFolder m_folder;
    QProcess m_daemon;
    QString m_address;
};

}  // namespace varnel::testing
