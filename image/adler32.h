// The Adler-32 checksum that ends a zlib stream, as zlib's adler32() computes it.
#pragma once

#include <cstddef>
#include <cstdint>

// The checksum `adler` (1 for none yet) carried on over `count` bytes.
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);
