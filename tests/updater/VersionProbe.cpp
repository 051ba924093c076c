// A small program of the suite's own kind: it carries the version note, and the
// apply tests run copies of it as the "installed program" to be stopped.
//   (no argument)  exit at once
//   wait           sleep until killed
//   stop-self      ask the process stopper to end every process named like this
//                  program, then exit 0 if it is still alive to do so
#include "updater/core/ProcessStopper.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
        for (;;)
            ::pause();
    }
    if (argc > 1 && std::strcmp(argv[1], "stop-self") == 0) {
        std::string self = argv[0];
        self = self.substr(self.rfind('/') + 1);
        const int stopped = varnel::updater::ProcProcessStopper().stopByName(self);
        std::printf("%d\n", stopped);
        return stopped == 0 ? 0 : 1;
    }
    return 0;
}
