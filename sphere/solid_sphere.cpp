#include "sphere/solid_sphere.h"

#include <cmath>
#include <cstdlib>

// The arithmetic is the toolkit's, in float on purpose: each product rounds where freeglut's
// rounds it, so that the vertices match its own bit for bit.

namespace {

// A circle's sines and cosines in n steps: a half circle or a whole one whose direction the
// sign of n gives, with the first entry repeated at the end.
void circle_table(std::vector<float>& sines, std::vector<float>& cosines, int n, bool half) {
    const int size = std::abs(n);
    const float angle = static_cast<float>(half ? 1 : 2) * static_cast<float>(M_PI) /
                        static_cast<float>(n == 0 ? 1 : n);
    sines.assign(static_cast<std::size_t>(size) + 1, 0.0f);
    cosines.assign(static_cast<std::size_t>(size) + 1, 1.0f);
    for (int i = 1; i < size; ++i) {
        const float step = angle * static_cast<float>(i);
        sines[static_cast<std::size_t>(i)] =
            static_cast<float>(std::sin(static_cast<double>(step)));
        cosines[static_cast<std::size_t>(i)] =
            static_cast<float>(std::cos(static_cast<double>(step)));
    }
    sines[static_cast<std::size_t>(size)] = half ? 0.0f : sines[0];
    cosines[static_cast<std::size_t>(size)] = half ? -1.0f : cosines[0];
}

constexpr long largest_vertex_count = 65535;

}  // namespace

bool build_solid_sphere(double radius_given, int slices, int stacks, SphereMesh& mesh) {
    mesh = SphereMesh{};
    if (slices <= 0 || stacks < 2 ||
        2L + static_cast<long>(slices) * (stacks - 1) > largest_vertex_count) {
        return false;
    }
    const float radius = static_cast<float>(radius_given);
    std::vector<float> slice_sines, slice_cosines, stack_sines, stack_cosines;
    circle_table(slice_sines, slice_cosines, -slices, false);
    circle_table(stack_sines, stack_cosines, stacks, true);

    const auto add = [&mesh, radius](float x, float y, float z) {
        mesh.normals.insert(mesh.normals.end(), {x, y, z});
        mesh.positions.insert(mesh.positions.end(), {x * radius, y * radius, z * radius});
    };
    // The poles' positions are the radius itself, not a product: for a negative radius their
    // zeros keep a positive sign.
    const auto add_pole = [&mesh, radius](float z) {
        mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, z});
        mesh.positions.insert(mesh.positions.end(), {0.0f, 0.0f, z * radius});
    };
    add_pole(1.0f);
    for (int i = 1; i < stacks; ++i) {
        const auto stack = static_cast<std::size_t>(i);
        for (int j = 0; j < slices; ++j) {
            const auto slice = static_cast<std::size_t>(j);
            add(slice_cosines[slice] * stack_sines[stack], slice_sines[slice] * stack_sines[stack],
                stack_cosines[stack]);
        }
    }
    add_pole(-1.0f);
    const int last = static_cast<int>(mesh.positions.size() / 3) - 1;

    mesh.strip_count = stacks;
    mesh.strip_length = 2 * (slices + 1);
    const auto index = [&mesh](int value) {
        mesh.strip_indices.push_back(static_cast<std::uint16_t>(value));
    };
    for (int i = 0; i < stacks; ++i) {
        const int upper = 1 + (i - 1) * slices;  // first vertex of the ring above
        const int lower = 1 + i * slices;        // first vertex of the ring below
        for (int j = 0; j <= slices; ++j) {
            const int k = j % slices;
            if (i == 0) {
                index(lower + k);
                index(0);
            } else if (i == stacks - 1) {
                index(last);
                index(upper + k);
            } else {
                index(lower + k);
                index(upper + k);
            }
        }
    }
    return true;
}
