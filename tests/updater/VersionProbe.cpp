// A small program of the suite's own kind: it carries the version note, and the
// apply tests run copies of it as the "installed program" to be stopped.
//   (no argument)  exit at once
//   wait           sleep until killed
//   wait-term FILE sleep until SIGTERM, then append "term" to FILE and exit 0
//   wait-deaf      sleep with SIGTERM ignored: only SIGKILL ends it
//   stop-self      ask the process stopper to end every process of this program's
//                  name and file, then exit 0 if it is still alive to do so
//   stop NAME PATH FOLDER
//                  ask the process stopper to end the programs of that record,
//                  print how many were signalled
#include "platform/ProcessInfo.h"
#include "platform/ProcessStopper.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
int termMarker = -1;
void OnTerm(int) {
    const char text[] = "term\n";
    if (::write(termMarker, text, sizeof text - 1) < 0)
        ::_exit(2);
    ::_exit(0);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "wait-term") == 0) {
        termMarker = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        std::signal(SIGTERM, &OnTerm);
        for (;;)
            ::pause();
    }
    if (argc > 1 && std::strcmp(argv[1], "wait-deaf") == 0) {
        std::signal(SIGTERM, SIG_IGN);
        for (;;)
            ::pause();
    }
    if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
        for (;;)
            ::pause();
    }
    if (argc > 1 && std::strcmp(argv[1], "stop-self") == 0) {
        const std::string path = varnel::ExecutablePath();
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        const std::string name = path.substr(folder.size());
        const int stopped = varnel::ProcProcessStopper().stop({name, path, folder});
        std::printf("%d\n", stopped);
        return stopped == 0 ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "stop") == 0) {
        std::printf("%d\n", varnel::ProcProcessStopper().stop({argv[2], argv[3], argv[4]}));
        return 0;
    }
    return 0;
}
