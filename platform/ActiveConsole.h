#pragma once

namespace varnel {

// True when this process's login session is the active one on its seat: on
// Linux as logind reports it over the system bus, on Windows when the process's
// session is the one attached to the console (WTSGetActiveConsoleSessionId) or
// a remote one that is active; a process in no session (a user
// service) counts with its user's graphical session. True as well when logind cannot be
// asked (no system bus, no logind, no session): a machine with one desktop at a
// time passes always.
bool IsOnActiveConsole();

}  // namespace varnel
