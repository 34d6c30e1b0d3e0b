// The ornament of one ring sector, row by row: each corner is a radius level, an angle fraction
// along the sector and a colour. Every sector of every ring draws exactly these rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "geometry/palette.h"

// Radius levels, named by their share of the way from the inner to the outer edge in percent.
enum RadiusLevel : std::uint8_t { R0, R16, R38, R50, R62, R84, R100, radius_level_count };

// The share of the way from the inner edge for each level, as doubles.
constexpr double radius_level_factor[radius_level_count] = {0.0, 0.16, 0.38, 0.5, 0.62, 0.84, 1.0};

// Angle fractions: fixed ones named by their hundredths, and the band step's near and far edges,
// t0 = k * 0.05 and t1 = (k + 1) * 0.05 for the band counter k.
enum Fraction : std::uint8_t { F0, F01, F02, F05, F08, F14, F22, F30, F36, F40, T0, T1 };

constexpr double fixed_fraction[T0] = {0, 0.01, 0.02, 0.05, 0.08, 0.14, 0.22, 0.30, 0.36, 0.40};

// The band counter's range: twelve steps from fraction 0.40 to 1.
constexpr int first_band_step = 8;
constexpr int last_band_step = 19;

inline double fraction_value(Fraction fraction, int band_step) {
    switch (fraction) {
        case T0:
            return static_cast<double>(band_step) * 0.05;
        case T1:
            return static_cast<double>(band_step + 1) * 0.05;
        default:
            return fixed_fraction[fraction];
    }
}

using Colour = void (*)();

struct Corner {
    RadiusLevel level;
    Fraction fraction;
    Colour colour;
};

template <std::size_t corner_count>
using Piece = std::array<Corner, corner_count>;
using Quad = Piece<4>;
using Triangle = Piece<3>;

constexpr Colour white = colour_white;
constexpr Colour ice = colour_ice;
constexpr Colour deep = colour_deep;

// The head: a white wedge at the start of the sector, fractions 0 to 0.40.
constexpr Quad head_quads[] = {
    {{{R62, F0, ice}, {R62, F01, ice}, {R38, F01, ice}, {R38, F0, ice}}},
    {{{R38, F01, ice}, {R62, F01, ice}, {R62, F02, white}, {R38, F02, white}}},
    {{{R38, F02, white}, {R62, F02, white}, {R100, F05, white}, {R0, F05, white}}},
    {{{R0, F05, white}, {R100, F05, white}, {R100, F08, white}, {R0, F08, white}}},
    {{{R0, F08, white}, {R100, F08, white}, {R100, F14, white}, {R0, F14, white}}},
    {{{R0, F14, white}, {R100, F14, white}, {R62, F22, white}, {R38, F22, white}}},
    {{{R38, F0, ice}, {R38, F01, ice}, {R0, F01, deep}, {R16, F0, deep}}},
    {{{R62, F0, ice}, {R62, F01, ice}, {R100, F01, deep}, {R84, F0, deep}}},
    {{{R38, F01, ice}, {R38, F02, white}, {R0, F05, white}, {R0, F01, deep}}},
    {{{R62, F01, ice}, {R62, F02, white}, {R100, F05, white}, {R100, F01, deep}}},
    {{{R0, F22, ice}, {R38, F22, white}, {R50, F30, white}, {R38, F30, ice}}},
    {{{R100, F22, ice}, {R62, F22, white}, {R50, F30, white}, {R62, F30, ice}}},
    {{{R38, F30, ice}, {R50, F30, white}, {R50, F36, ice}, {R38, F36, ice}}},
    {{{R62, F30, ice}, {R50, F30, white}, {R50, F36, ice}, {R62, F36, ice}}},
    {{{R0, F30, deep}, {R38, F30, ice}, {R38, F36, ice}, {R16, F36, deep}}},
    {{{R100, F30, deep}, {R62, F30, ice}, {R62, F36, ice}, {R84, F36, deep}}},
    {{{R38, F36, ice}, {R62, F36, ice}, {R62, F40, ice}, {R38, F40, ice}}},
    {{{R38, F36, ice}, {R38, F40, ice}, {R16, F40, deep}, {R16, F36, deep}}},
    {{{R62, F36, ice}, {R62, F40, ice}, {R84, F40, deep}, {R84, F36, deep}}},
    {{{R16, F36, deep}, {R16, F40, deep}, {R0, F40, deep}, {R0, F36, deep}}},
    {{{R84, F36, deep}, {R84, F40, deep}, {R100, F40, deep}, {R100, F36, deep}}},
};

// One band step, repeated for every band counter: deep rims shading into an ice middle.
constexpr Quad band_quads[] = {
    {{{R0, T0, deep}, {R16, T0, deep}, {R16, T1, deep}, {R0, T1, deep}}},
    {{{R100, T0, deep}, {R84, T0, deep}, {R84, T1, deep}, {R100, T1, deep}}},
    {{{R38, T0, ice}, {R38, T1, ice}, {R16, T1, deep}, {R16, T0, deep}}},
    {{{R62, T0, ice}, {R62, T1, ice}, {R84, T1, deep}, {R84, T0, deep}}},
    {{{R38, T0, ice}, {R62, T0, ice}, {R62, T1, ice}, {R38, T1, ice}}},
};

// The triangles that complete the head.
constexpr Triangle head_triangles[] = {
    {{{R0, F0, deep}, {R16, F0, deep}, {R0, F01, deep}}},
    {{{R100, F0, deep}, {R84, F0, deep}, {R100, F01, deep}}},
    {{{R0, F14, white}, {R38, F22, white}, {R0, F22, ice}}},
    {{{R100, F14, white}, {R62, F22, white}, {R100, F22, ice}}},
    {{{R38, F22, white}, {R62, F22, white}, {R50, F30, white}}},
    {{{R0, F22, ice}, {R38, F30, ice}, {R0, F30, deep}}},
    {{{R100, F22, ice}, {R62, F30, ice}, {R100, F30, deep}}},
    {{{R0, F30, deep}, {R16, F36, deep}, {R0, F36, deep}}},
    {{{R100, F30, deep}, {R84, F36, deep}, {R100, F36, deep}}},
};
