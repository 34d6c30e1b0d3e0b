// The fixed-function GL that the scene calls, for a browser that has none: display lists
// recorded into vertex arrays, and the matrix stacks in the GL's own single-precision arithmetic
// (Mesa's, whose software rasteriser draws the native programs). Plain C++ that also builds
// natively, so that the tests can hold it against the real libraries; web/gl_entry_points.cpp
// gives it the GL's names and web/webgl_drawing.cpp draws its lists.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fixed_function {

struct Vertex {
    float position[3];
    float colour[4];  // red, green, blue, alpha
};

enum class Primitive { Triangles, TriangleStrip };

// Vertices first to first + count - 1 of the list, drawn as one primitive. A colour given between
// begin and end is each vertex's own; one given before is, in Mesa's lists, the GL's current
// colour, which its vertex program reads as a constant and the rasteriser does not interpolate.
struct Draw {
    Primitive primitive;
    std::uint32_t first;
    std::uint32_t count;
    bool colour_per_vertex;
};

// A compiled list: quads are split into triangles as Mesa's rasteriser splits them, (0, 1, 3)
// and (1, 2, 3); consecutive triangles with the same kind of colour are one draw; each strip is
// a draw of its own.
struct DisplayList {
    std::vector<Vertex> vertices;
    std::vector<Draw> draws;
    std::uint32_t revision = 0;  // counts the compilations of its name
};

// Column-major, as the GL keeps and reports it.
using Matrix = std::array<float, 16>;

// Draws a list with the product of the projection and the modelview matrix, computed as Mesa
// computes it for its vertex program.
using ListDrawer = void (*)(std::uint32_t name, const DisplayList& list,
                            const Matrix& model_view_projection);

// Forgets every list and sets both matrix stacks back to one identity matrix each.
void reset();

// Display lists, GL_COMPILE only. Vertices outside a list are not drawn: the scene draws only
// from its lists.
std::uint32_t gen_lists(int range);
void new_list(std::uint32_t name);
void end_list();
void begin(unsigned mode);  // GL_TRIANGLES, GL_QUADS or GL_TRIANGLE_STRIP
void end();
void colour(double red, double green, double blue, double alpha);
void vertex(double x, double y, double z);
// The toolkit's solid sphere (sphere/solid_sphere.h), one strip a stack around the z axis.
void solid_sphere(double radius, int slices, int stacks);
// The list as compiled; an empty one for a name never compiled.
const DisplayList& list(std::uint32_t name);
void call_list(std::uint32_t name);
void set_list_drawer(ListDrawer drawer);

// The matrix stacks; each at most 32 deep, as Mesa's.
void matrix_mode(unsigned mode);  // GL_MODELVIEW or GL_PROJECTION
void load_identity();
void push_matrix();
void pop_matrix();
void scale(float x, float y, float z);
void rotate(float degrees, float x, float y, float z);
void translate(float x, float y, float z);
void frustum(double left, double right, double bottom, double top, double near_plane,
             double far_plane);
void multiply(const float* matrix);
// As the GL's utility library computes it, in float, then multiplied in and translated.
void look_at(double eye_x, double eye_y, double eye_z, double centre_x, double centre_y,
             double centre_z, double up_x, double up_y, double up_z);
const Matrix& modelview();
const Matrix& projection();
Matrix model_view_projection();

}  // namespace fixed_function
