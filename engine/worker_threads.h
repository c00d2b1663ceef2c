#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads for the work of a run, started as far as the system allows: under a limit of memory
// or of processes a thread may not start, and the run then goes on with those it has.

// Starts body(k) for k from 0 on up to `count` threads; the ones that could not be started
// are left out, so the result may hold fewer, or none.
std::vector<std::thread> StartThreads(size_t count, const std::function<void(size_t)>& body);

// Runs body(k) on up to `count` threads and waits for all of them; with one, or when no thread
// could be started, body(0) runs on the calling thread. Each body takes its work from a shared
// counter, so fewer threads only take longer. The first exception a body let out is thrown
// again here once all are through.
void RunOnThreads(size_t count, const std::function<void(size_t)>& body);

// The first exception that any of several threads let out, kept to be thrown again on the
// thread that waits for them.
class FirstFailure {
public:
    // Keeps the exception being handled, unless one was kept before.
    void KeepCurrent();
    bool Any();
    // Throws the kept exception again, if there is one.
    void Rethrow();

private:
    std::mutex mutex_;
    std::exception_ptr failure_;
};
