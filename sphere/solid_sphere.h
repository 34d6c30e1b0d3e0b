// The toolkit's solid sphere as data, for the front ends where the toolkit cannot run (the
// browser, a Wayland desktop): the same vertices, normals and triangle strips, bit for bit, as
// freeglut 3.4 hands the GL when glutSolidSphere is called.
#pragma once

#include <cstdint>
#include <vector>

struct SphereMesh {
    // The top, each ring of `slices` vertices from the top down, the bottom: x, y, z each.
    std::vector<float> positions;
    std::vector<float> normals;  // the unit vector of each position
    // One strip a stack, each `strip_length` indices long, closed by repeating its first pair.
    std::vector<std::uint16_t> strip_indices;
    int strip_count = 0;
    int strip_length = 0;
};

// Builds the sphere of `radius` (scene units) around the origin, with `slices` steps around the
// z axis and `stacks` steps from the top (+z) to the bottom. Returns false, and leaves the mesh
// empty, where the toolkit draws nothing: fewer than one slice or two stacks, or more vertices
// than its 16-bit indices reach.
bool build_solid_sphere(double radius, int slices, int stacks, SphereMesh& mesh);

// Draws the sphere through the GL with the toolkit's own commands (client vertex and normal
// arrays, one glDrawElements a strip), so that a display list compiled from it draws the
// toolkit's pixels. The signature is glutSolidSphere's, so that either can be handed to
// compile_scene.
void draw_solid_sphere(double radius, int slices, int stacks);
