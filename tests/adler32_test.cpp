// The zlib stream's checksum against zlib's own adler32(), on the lengths and bytes where a
// vector form goes wrong: partial blocks, the reductions between rounds, the largest sums.
#include "image/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct ChecksumCase {
    std::size_t length;
    std::uint8_t fill;  // 0: noise
};

const ChecksumCase checksum_cases[] = {
    {0, 0},      {1, 0},         {15, 0},           {16, 0},       {17, 255}, {5551, 0},
    {5552, 255}, {5553, 255},    {5552 * 3 + 7, 0}, {921600, 255},  // a 640 x 480 frame of white
    {921601, 0}, {3 << 20, 255},
};

std::vector<std::uint8_t> bytes_of(const ChecksumCase& checksum) {
    std::vector<std::uint8_t> bytes(checksum.length, checksum.fill);
    if (checksum.fill == 0) {
        std::mt19937 noise(static_cast<std::uint32_t>(checksum.length));
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(noise());
        }
    }
    return bytes;
}

TEST(Adler32, AgreesWithZlib) {
    for (const ChecksumCase& checksum : checksum_cases) {
        SCOPED_TRACE(std::to_string(checksum.length) + " bytes of " +
                     std::to_string(checksum.fill));
        const std::vector<std::uint8_t> bytes = bytes_of(checksum);
        EXPECT_EQ(adler32_update(1, bytes.data(), bytes.size()),
                  adler32_z(1, bytes.data(), bytes.size()));
    }
}

TEST(Adler32, CarriesOnFromAnyChecksum) {
    const std::vector<std::uint8_t> bytes = bytes_of({100000, 0});
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        // Both halves of a checksum run up to 65520; and a stream cut anywhere.
        const std::uint32_t start =
            round == 0 ? 65520u << 16 | 65520u
                       : static_cast<std::uint32_t>(random() % 65521 << 16 | random() % 65521);
        const std::size_t cut = random() % bytes.size();
        SCOPED_TRACE("from " + std::to_string(start) + ", cut at " + std::to_string(cut));
        const std::uint32_t first = adler32_update(start, bytes.data(), cut);
        EXPECT_EQ(first, adler32_z(start, bytes.data(), cut));
        EXPECT_EQ(adler32_update(first, bytes.data() + cut, bytes.size() - cut),
                  adler32_z(start, bytes.data(), bytes.size()));
    }
}

}  // namespace
