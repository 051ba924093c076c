/*
 * Creates one process-wide QCoreApplication, skipping creation when any already exists, and steers
 * Qt to the offscreen platform unless the environment names another.
 */
#include "tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <string>

namespace varnel::testing {

void EnsureCoreApplication(const char* programName) {
    if (QCoreApplication::instance() != nullptr)
        return;
    // QCoreApplication keeps argc and argv, so both outlive it.
    static std::string name;
    static char* argv[] = {nullptr, nullptr};
    static int argc = 1;
    name = programName;
    // name.data() gives a writable char* since C++17, as argv's type needs.
    argv[0] = name.data();
    new QCoreApplication(argc, argv);
}

bool PreferOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

}  // namespace varnel::testing
