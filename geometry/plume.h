// Builder of the plume variants that trail the core.
#pragma once

#include <cstdint>

// Compiles one plume into a new display list and stores its name at out_list: a faceted,
// upturned paraboloid around the z axis with its tip at (0, 0, apex_height), in 11 segments and
// 8 rings. Ring k has the radius k * radius_step and the height apex_height - k^2 * drop_factor
// (scene units), and fades from white at the tip to deep blue at the rim. Reads scene.pi.
void build_plume_list(std::uint32_t* out_list, float radius_step, float drop_factor,
                      std::int32_t apex_height);
