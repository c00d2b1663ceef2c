/*
 * Splits a range into parts that a fixed set of waiting threads and the caller take from a shared
 * counter. A round is set up and its parts are handed out under one mutex, which is released while
 * a body runs.
 */
#include "level_parallel.h"

#include <algorithm>

namespace levels {

PartThreads::PartThreads(size_t threads) {
    if (threads > 1) {
        threads_ = StartThreads(threads - 1, [this](size_t) { Work(); });
    }
}

PartThreads::~PartThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that a worker between its check and its wait cannot miss the
        // wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void PartThreads::Work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) {
            return;
        }
        seen = round_;
        RunParts(lock);
    }
}

void PartThreads::RunParts(std::unique_lock<std::mutex>& lock) {
    while (next_ < parts_) {
        const size_t part = next_++;
        // Ten items in four parts give [0, 2), [2, 5), [5, 7) and [7, 10): no gap or overlap.
        const size_t first = part * count_ / parts_;
        const size_t last = (part + 1) * count_ / parts_;
        const std::function<void(size_t, size_t)>& body = *body_;
        lock.unlock();
        try {
            body(first, last);
        } catch (...) {
            // Caught here so that the part is still counted off below; otherwise the caller would
            // wait forever.
            failure_.KeepCurrent();
        }
        lock.lock();
        if (--unfinished_ == 0) {
            finished_.notify_all();
        }
    }
}

void PartThreads::ForEachPart(size_t count, size_t least, const std::function<void(size_t, size_t)>& body) {
    // A few parts per thread, so that one slow thread holds up little of the rest.
    const size_t most = std::max<size_t>(1, count / std::max<size_t>(least, 1));
    const size_t parts = std::min(most, (threads_.size() + 1) * 4);
    if (threads_.empty() || parts <= 1) {
        body(0, count);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        body_ = &body;
        count_ = count;
        parts_ = parts;
        next_ = 0;
        unfinished_ = parts;
        ++round_;
        wake_.notify_all();
        RunParts(lock);
        // The last parts may still be running elsewhere, and they use the caller's body.
        finished_.wait(lock, [&] { return unfinished_ == 0; });
        body_ = nullptr;
        // A worker that wakes only now finds no part to take.
        parts_ = 0;
    }
    failure_.Rethrow();
}

void ForEachPart(PartThreads* threads, size_t count, size_t least,
                 const std::function<void(size_t, size_t)>& body) {
    if (threads == nullptr) {
        body(0, count);
        return;
    }
    threads->ForEachPart(count, least, body);
}

} // namespace levels
