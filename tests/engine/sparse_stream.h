/*
 * Serves reads from one 64 KiB window over the file. A seek only moves start_ and empties the get
 * area, so the next read reaches underflow, where Fill zeroes the window and copies in the parts
 * of the stretches that fall inside it. Bytes put after a window is filled show up only once it is
 * filled again.
 */
#pragma once

// A file of any length held as a few stretches of bytes with zeros between them, read through an
// ordinary std::istream: the shapes of recordings past 2 and 4 GiB without the gigabytes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <map>
#include <streambuf>
#include <string>

class SparseFileBuffer : public std::streambuf {
public:
    explicit SparseFileBuffer(uint64_t size) : size_(size) {}

    // Puts `bytes` at `offset`; stretches must not overlap.
    void Put(uint64_t offset, const std::string& bytes) { stretches_[offset] = bytes; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        // Before the first read the three pointers are null, so the difference is 0 and reading
        // begins at start_.
        const uint64_t at = start_ + static_cast<uint64_t>(egptr() - eback());
        return Fill(at);
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode) override {
        const uint64_t here = start_ + static_cast<uint64_t>(gptr() - eback());
        const int64_t base = way == std::ios_base::beg   ? 0
                             : way == std::ios_base::end ? static_cast<int64_t>(size_)
                                                         : static_cast<int64_t>(here);
        return seekpos(pos_type(static_cast<off_type>(base + static_cast<int64_t>(offset))),
                       std::ios_base::in);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        const off_type at = static_cast<off_type>(position);
        // A seek to exactly size_ is allowed; the next read there meets the end of the file.
        if (at < 0 || static_cast<uint64_t>(at) > size_) {
            return pos_type(off_type(-1));
        }
        start_ = static_cast<uint64_t>(at);
        setg(window_, window_, window_);
        return position;
    }

private:
    int_type Fill(uint64_t at) {
        if (at >= size_) {
            return traits_type::eof();
        }
        const uint64_t count = std::min<uint64_t>(sizeof window_, size_ - at);
        std::memset(window_, 0, sizeof window_);
        // With a window at 65536, a stretch of 10 bytes at 65530 gives begin 65536 and end 65540:
        // its last 4 bytes go to the window's start.
        for (const auto& stretch : stretches_) {
            const uint64_t begin = std::max(stretch.first, at);
            const uint64_t end = std::min(stretch.first + stretch.second.size(), at + count);
            if (begin < end) {
                std::memcpy(window_ + (begin - at), stretch.second.data() + (begin - stretch.first),
                            static_cast<size_t>(end - begin));
            }
        }
        start_ = at;
        setg(window_, window_, window_ + count);
        return traits_type::to_int_type(*gptr());
    }

    uint64_t size_;
    // File offset of window_[0]; every position is counted from it.
    uint64_t start_ = 0;
    std::map<uint64_t, std::string> stretches_;
    char window_[1 << 16];
};
