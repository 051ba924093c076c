#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace varnel {

// A silent run holds the single-instance lock while it checks and downloads,
// unseen. A start by the user must not be turned away by it: the silent run
// leaves its process id beside the lock, and the user's start asks it to come
// forward (SIGUSR1) instead of refusing to run. On Windows the mark is a pair
// of named events beside the instance mutex ("ask", "taken"), which go with
// the process that made them.
//
// Held by the silent run for as long as it is silent.
class SilentRunMark {
public:
    // Writes "<lock folder>/<lock name>.silent" and starts listening for the
    // request. The lock must be held.
    explicit SilentRunMark(const std::string& lockName);
    ~SilentRunMark();
    SilentRunMark(const SilentRunMark&) = delete;
    SilentRunMark& operator=(const SilentRunMark&) = delete;

    // Takes the mark away (the run ends).
    void release();

    // True once a user's start asked this process to come forward. Safe to ask
    // from any thread at any time.
    static bool takeOverRequested();

private:
    // Answers the request at once, whatever the window's thread is busy with:
    // the user's start is waiting for it.
    void watch();

    std::mutex m_mutex;
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

// Called by a run that is not silent once it holds the lock: a mark left by a
// silent run that was killed is no longer true.
void ForgetSilentRun(const std::string& lockName);

enum class HandOver {
    TakenOver,  // the silent run came forward; this start has nothing to do
    LockFreed,  // the holder ended meanwhile; this start may take the lock
    Refused,    // the holder is not a silent run (or did not answer)
};

// Asked by a user's start that found the lock held. Waits up to `wait` for the
// silent run to answer.
HandOver AskSilentRunToHandOver(const std::string& lockName, std::chrono::milliseconds wait);

}  // namespace varnel
