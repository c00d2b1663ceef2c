#include "checksum_folded.h"

// CRC-32 by carry-less multiplication: 64 bytes at a time are folded into four 128-bit lanes,
// the lanes into one, and that reduced to 32 bits (Barrett). The constants are powers of x
// modulo the reflected polynomial: x^(4*128+32), x^(4*128-32) for the four lanes, x^(128+32),
// x^(128-32) for one, x^64, and the polynomial with its Barrett quotient. Built for x86-64
// with the instructions switched on for this function only, and taken only where the processor
// has them, so that the program itself stays at the baseline.

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)

#include <emmintrin.h>
#include <wmmintrin.h>

namespace {

// One lane moved 128 bits on and added to the next 16 bytes.
__attribute__((target("sse2,pclmul"))) inline __m128i FoldInto(__m128i lane, __m128i next,
                                                               __m128i constants) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, next), low);
}

__attribute__((target("sse2,pclmul"))) uint32_t Fold(const uint8_t* bytes, size_t count, uint32_t state) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(state)));
    bytes += 64;
    count -= 64;
    while (count >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48)));
        bytes += 64;
        count -= 64;
    }
    // Four lanes into one, then the 16-byte blocks left.
    x1 = FoldInto(x1, x2, k3k4);
    x1 = FoldInto(x1, x3, k3k4);
    x1 = FoldInto(x1, x4, k3k4);
    while (count >= 16) {
        x1 = FoldInto(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), k3k4);
        bytes += 16;
        count -= 16;
    }
    // 128 bits to 64, then Barrett's reduction to 32.
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_clmulepi64_si128(x1, k5, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    x2 = _mm_and_si128(x1, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool HasCarrylessMultiply() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return has;
}

} // namespace

size_t FoldCrc32(const uint8_t* bytes, size_t count, uint32_t& state) {
    if (count < kFoldedCrcMinimum || !HasCarrylessMultiply()) {
        return 0;
    }
    const size_t taken = count & ~static_cast<size_t>(15);
    state = Fold(bytes, taken, state);
    return taken;
}

#else

size_t FoldCrc32(const uint8_t*, size_t, uint32_t&) {
    return 0;
}

#endif
