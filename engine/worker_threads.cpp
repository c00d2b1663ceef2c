/*
 * Runs one body on several threads and brings a failure back to the thread that waits.
 * RunOnThreads wraps the body, hands it to StartThreads, joins what was started and only then
 * rethrows through FirstFailure. The wrapper matters because an exception leaving a thread's
 * function would end the process.
 */
#include "worker_threads.h"

#include <exception>
#include <mutex>
#include <system_error>

std::vector<std::thread> StartThreads(size_t count, const std::function<void(size_t)>& body) {
    std::vector<std::thread> threads;
    try {
        // Room is taken before the first start, so adding a thread never reallocates the vector.
        threads.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            threads.emplace_back(body, k);
        }
    } catch (const std::system_error&) {
        // EAGAIN: no memory for its stack, or no more threads for this user.
    } catch (const std::bad_alloc&) {
    }
    return threads;
}

void RunOnThreads(size_t count, const std::function<void(size_t)>& body) {
    if (count <= 1) {
        body(0);
        return;
    }
    FirstFailure failure;
    // Captures by reference, which holds because every thread is joined before this function
    // returns.
    const auto guarded = [&](size_t k) {
        try {
            body(k);
        } catch (...) {
            failure.KeepCurrent();
        }
    };
    std::vector<std::thread> threads = StartThreads(count, guarded);
    if (threads.empty()) {
        guarded(0);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    failure.Rethrow();
}

void FirstFailure::KeepCurrent() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) {
        failure_ = std::current_exception();
    }
}

bool FirstFailure::Any() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(failure_);
}

void FirstFailure::Rethrow() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}
