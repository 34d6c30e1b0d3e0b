// Builder of the ornament rings.
#pragma once

#include <cstdint>

// Compiles one ring into a new display list and stores its name at out_list before anything is
// compiled. The ring lies in the plane z = 0 around the origin, between inner_radius and
// outer_radius (scene units), cut into `sectors` equal sectors from angle 0 (radians, from +x
// towards +y) that each carry the ornament. No sectors gives an empty list. Reads scene.pi.
void build_ring_list(std::uint32_t* out_list, float inner_radius, float outer_radius,
                     std::int32_t sectors);
