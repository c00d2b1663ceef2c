#pragma once

#include "worker_threads.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace levels {

// Windows under which a part is not worth a thread of its own (80 s of 10 ms windows).
constexpr size_t kWindowsPerPart = 8192;
// Pauses, likewise.
constexpr size_t kRunsPerPart = 32;

// Threads that the steps of one choice of parameters share: started once for all of them, as
// starting a dozen threads costs about a millisecond, as much as a step spread over them takes.
class PartThreads {
public:
    // `threads` in all, the calling one included; fewer where the system starts fewer.
    explicit PartThreads(size_t threads);
    ~PartThreads();
    PartThreads(const PartThreads&) = delete;
    PartThreads& operator=(const PartThreads&) = delete;

    // Runs body(first, last) over [0, count) in consecutive parts of at least `least`, on these
    // threads and the calling one, and waits for all of them. The first exception a part let out
    // is thrown again here.
    void ForEachPart(size_t count, size_t least, const std::function<void(size_t, size_t)>& body);

private:
    void Work();
    // Takes parts of the current round until none is left; called with `lock` held.
    void RunParts(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void(size_t, size_t)>* body_ = nullptr;
    size_t count_ = 0;
    size_t parts_ = 0;
    size_t next_ = 0;
    size_t unfinished_ = 0;
    uint64_t round_ = 0;
    bool stopping_ = false;
    FirstFailure failure_;
    std::vector<std::thread> threads_;
};

// Each part writes only its own share of what is computed, so the results are the same on any
// number of threads; with none, body(0, count) runs on the calling thread.
void ForEachPart(PartThreads* threads, size_t count, size_t least,
                 const std::function<void(size_t, size_t)>& body);

} // namespace levels
