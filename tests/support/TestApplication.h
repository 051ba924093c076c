#pragma once

namespace varnel::testing {

// Makes the test program's QCoreApplication, named `programName`, unless one
// exists: for tests that need an event loop, queued calls or D-Bus but no
// window. Call it from SetUpTestSuite. The application is never destroyed, so a
// later suite of the same program finds it still there, and nothing is torn
// down after Qt's own globals are gone at exit.
void EnsureCoreApplication(const char* programName);

// Chooses Qt's offscreen platform unless QT_QPA_PLATFORM already names one (set
// it to xcb to watch a benchmark's windows). Returns true, so it can run in a
// member initialiser ahead of the application.
bool PreferOffscreenPlatform();

// A benchmark's or test program's application, on the offscreen platform unless
// the caller chose another: `OffscreenApplication<QApplication> app(argc, argv)`.
// A template, so this header needs neither Qt Widgets nor the caller's choice
// of application class.
template <class Application>
class OffscreenApplication {
public:
    OffscreenApplication(int& argc, char** argv)
        : m_platformChosen(PreferOffscreenPlatform()), m_application(argc, argv) {}

private:
    // Initialised first: the platform is read when the application is made.
    bool m_platformChosen;
    Application m_application;
};

}  // namespace varnel::testing
