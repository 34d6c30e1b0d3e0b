#include "image/adler32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Written by hand where SSE2 is there, because zlib's adler32() goes a byte at a time: over a
// default capture's frames it took as long as a quarter of the compression itself, here it takes
// a tenth of that. Elsewhere zlib's own serves.

#if defined(__SSE2__)

namespace {

constexpr std::uint32_t modulus = 65521;
constexpr std::size_t block = 16;
// Blocks between reductions: the sums of the blocks before each block, kept in four 32-bit
// lanes, stay below 2^32 (at most 347 * 347 * 8 * 255 in a lane).
constexpr std::size_t blocks_a_round = 347;

}  // namespace

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t sum = adler & 0xffff;       // 1 + the bytes so far
    std::uint64_t sum_of_sums = adler >> 16;  // the sum of `sum` after each byte
    // In a block of 16 bytes starting with sums s and t, the bytes x0 ... x15 leave
    // s + x0 + ... + x15 and t + 16 s + 16 x0 + 15 x1 + ... + 1 x15.
    const __m128i zero = _mm_setzero_si128();
    const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (count >= block) {
        const std::size_t blocks = std::min(count / block, blocks_a_round);
        __m128i byte_sums = zero;      // of the bytes of this round so far
        __m128i earlier_sums = zero;   // byte_sums before each block, added up
        __m128i weighted_sums = zero;  // 16 x0 + 15 x1 + ... of each block, added up
        for (std::size_t at = 0; at < blocks; ++at, bytes += block) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            earlier_sums = _mm_add_epi32(earlier_sums, byte_sums);
            byte_sums = _mm_add_epi32(byte_sums, _mm_sad_epu8(x, zero));
            weighted_sums = _mm_add_epi32(
                weighted_sums,
                _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), first_weights),
                              _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), last_weights)));
        }
        alignas(16) std::uint32_t lanes[3][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), byte_sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), earlier_sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted_sums);
        std::uint64_t totals[3] = {};
        for (int kind = 0; kind < 3; ++kind) {
            for (int lane = 0; lane < 4; ++lane) {
                totals[kind] += lanes[kind][lane];
            }
        }
        sum_of_sums =
            (sum_of_sums + block * blocks * sum + block * totals[1] + totals[2]) % modulus;
        sum = (sum + totals[0]) % modulus;
        count -= blocks * block;
    }
    for (; count > 0; --count, ++bytes) {
        sum += *bytes;
        sum_of_sums += sum;
    }
    return static_cast<std::uint32_t>((sum_of_sums % modulus) << 16 | (sum % modulus));
}

#else

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
    return static_cast<std::uint32_t>(adler32_z(adler, bytes, count));
}

#endif
