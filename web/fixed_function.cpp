/*
 * Turns immediate-style drawing calls into stored vertex arrays and keeps the matrices they are
 * drawn with. Between new_list and end_list, begin, vertex and end gather one primitive, which
 * emit_primitive, emit and add_draw expand and append to the open list; solid_sphere appends
 * strips directly. Separately, the matrix functions change the top of the selected stack. The two
 * halves meet in call_list, which hands a finished list and the current matrix product to the
 * registered drawer. Everything lives in one global State without locking, so the calls must come
 * from one thread.
 */
#include "web/fixed_function.h"

#include <GL/gl.h>

#include <cmath>
#include <map>

#include "sphere/solid_sphere.h"
#include "web/whole_degree_sines.h"

// The arithmetic here is the GL's own, in float on purpose: every product and sum rounds to float
// where Mesa's and the utility library's code round it, so that the picture matches the native
// program's bit for bit.

namespace fixed_function {

namespace {

constexpr std::size_t largest_stack_depth = 32;

constexpr Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Colour and matrices belong to the whole state and not to a list, so they carry over from one
// list to the next.
struct State {
    std::map<std::uint32_t, DisplayList> lists;
    std::uint32_t next_list_name = 1;
    std::uint32_t compiling = 0;  // the list between new_list and end_list, 0 outside
    // The open list's entry in lists, null outside a list. std::map leaves its elements in place
    // when others are added, so the pointer holds while the list is open.
    DisplayList* target = nullptr;
    unsigned primitive_mode = 0;
    bool inside_begin = false;
    std::vector<Vertex> primitive;  // the vertices since begin
    float current_colour[4] = {1, 1, 1, 1};
    bool colour_per_vertex = false;  // a colour was given since begin
    ListDrawer drawer = nullptr;

    std::vector<Matrix> modelview_stack{identity};
    std::vector<Matrix> projection_stack{identity};
    std::vector<Matrix>* current_stack = &modelview_stack;
};

State state;

// Mesa's full 4 x 4 product, a * b, row by row; product may be a.
void multiply_into(float* product, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) {
        const float ai0 = a[i], ai1 = a[4 + i], ai2 = a[8 + i], ai3 = a[12 + i];
        for (int j = 0; j < 4; ++j) {
            product[j * 4 + i] =
                ai0 * b[j * 4] + ai1 * b[j * 4 + 1] + ai2 * b[j * 4 + 2] + ai3 * b[j * 4 + 3];
        }
    }
}

Matrix& top() {
    return state.current_stack->back();
}

// Growing the last draw works only because emit has just put the new vertices directly behind that
// draw's own: two quads of 6 vertices each become one draw with first 0 and count 12. Strips are
// never joined, since running one into the next would make triangles between them.
void add_draw(Primitive primitive, std::size_t first, std::size_t count) {
    std::vector<Draw>& draws = state.target->draws;
    if (primitive == Primitive::Triangles && !draws.empty() &&
        draws.back().primitive == Primitive::Triangles &&
        draws.back().colour_per_vertex == state.colour_per_vertex) {
        draws.back().count += static_cast<std::uint32_t>(count);
        return;
    }
    draws.push_back({primitive, static_cast<std::uint32_t>(first),
                     static_cast<std::uint32_t>(count), state.colour_per_vertex});
}

// Copies the primitive's vertices by index into the list, as one draw.
void emit(Primitive primitive, const std::vector<Vertex>& vertices, const int* indices,
          std::size_t count) {
    std::vector<Vertex>& into = state.target->vertices;
    // Taken before anything is appended, so that it is the new draw's first vertex.
    const std::size_t first = into.size();
    for (std::size_t i = 0; i < count; ++i) {
        into.push_back(vertices[static_cast<std::size_t>(indices[i])]);
    }
    add_draw(primitive, first, count);
}

// Turns the gathered vertices into indices. Incomplete shapes at the end are dropped, and a strip
// of fewer than 3 vertices or another mode records nothing.
void emit_primitive(unsigned mode, const std::vector<Vertex>& vertices) {
    std::vector<int> indices;
    const int count = static_cast<int>(vertices.size());
    if (mode == GL_QUADS) {
        // Seven vertices give one quad, the last three being left out; eight give 0 1 3 1 2 3 and
        // 4 5 7 5 6 7.
        for (int i = 0; i + 3 < count; i += 4) {
            for (const int corner : {0, 1, 3, 1, 2, 3}) {
                indices.push_back(i + corner);
            }
        }
    } else if (mode == GL_TRIANGLES) {
        for (int i = 0; i < count - count % 3; ++i) {
            indices.push_back(i);
        }
    } else if (mode == GL_TRIANGLE_STRIP && count >= 3) {
        for (int i = 0; i < count; ++i) {
            indices.push_back(i);
        }
    }
    if (!indices.empty()) {
        emit(mode == GL_TRIANGLE_STRIP ? Primitive::TriangleStrip : Primitive::Triangles, vertices,
             indices.data(), indices.size());
    }
}

// The sum is in float and only the root is taken in double, then rounded back; changing either
// type can change the last bits. A zero vector stays as it is.
void normalise(float v[3]) {
    const float squares = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const auto length = static_cast<float>(std::sqrt(static_cast<double>(squares)));
    if (length == 0.0f) {
        return;
    }
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// The result must be a different array from a and b, because its first elements are written while
// the inputs are still being read.
void cross(const float a[3], const float b[3], float result[3]) {
    result[0] = a[1] * b[2] - a[2] * b[1];
    result[1] = a[2] * b[0] - a[0] * b[2];
    result[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

void reset() {
    // The drawer is registered once from outside and not part of what is recorded, so it is
    // carried over.
    const ListDrawer drawer = state.drawer;
    state = State{};
    state.drawer = drawer;
}

// Reserves consecutive names and makes no lists: from a fresh state, gen_lists(3) returns 1 and
// the next call returns 4. Zero stands for failure, so it is never handed out as a first name
// here.
std::uint32_t gen_lists(int range) {
    if (range <= 0) {
        return 0;
    }
    const std::uint32_t name = state.next_list_name;
    state.next_list_name += static_cast<std::uint32_t>(range);
    return name;
}

void new_list(std::uint32_t name) {
    if (name == 0 || state.compiling != 0) {
        return;
    }
    DisplayList& list = state.lists[name];
    // Read before the old contents are cleared, so that compiling a name again raises its number
    // and a holder of the earlier contents can tell that they changed.
    const std::uint32_t revision = list.revision + 1;
    list = DisplayList{};
    list.revision = revision;
    state.compiling = name;
    state.target = &list;
}

void end_list() {
    state.compiling = 0;
    state.target = nullptr;
}

void begin(unsigned mode) {
    state.inside_begin = true;
    state.colour_per_vertex = false;
    state.primitive_mode = mode;
    state.primitive.clear();
}

void end() {
    // Without an open list the gathered vertices are simply discarded.
    if (state.inside_begin && state.target != nullptr) {
        emit_primitive(state.primitive_mode, state.primitive);
    }
    state.inside_begin = false;
    state.colour_per_vertex = false;
    state.primitive.clear();
}

void colour(double red, double green, double blue, double alpha) {
    state.current_colour[0] = static_cast<float>(red);
    state.current_colour[1] = static_cast<float>(green);
    state.current_colour[2] = static_cast<float>(blue);
    state.current_colour[3] = static_cast<float>(alpha);
    // Once set inside begin, the flag stays until end and covers the whole primitive, including
    // vertices given before the colour.
    state.colour_per_vertex = state.colour_per_vertex || state.inside_begin;
}

void vertex(double x, double y, double z) {
    if (!state.inside_begin) {
        return;
    }
    Vertex v{{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}, {}};
    for (int i = 0; i < 4; ++i) {
        v.colour[i] = state.current_colour[i];
    }
    state.primitive.push_back(v);
}

// Every vertex takes the current colour. Outside begin and end the per-vertex flag is off, so the
// strips are marked as having a constant colour.
void solid_sphere(double radius, int slices, int stacks) {
    SphereMesh mesh;
    if (state.target == nullptr || !build_solid_sphere(radius, slices, stacks, mesh)) {
        return;
    }
    std::vector<Vertex> vertices;
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        Vertex v{{mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]}, {}};
        for (int c = 0; c < 4; ++c) {
            v.colour[c] = state.current_colour[c];
        }
        vertices.push_back(v);
    }
    const auto length = static_cast<std::size_t>(mesh.strip_length);
    std::vector<int> strip(length);
    // The indices of all strips lie end to end, strip_length for each. emit copies vertices by
    // index, so one that two strips use is stored twice.
    for (std::size_t first = 0; first < mesh.strip_indices.size(); first += length) {
        for (std::size_t i = 0; i < length; ++i) {
            strip[i] = mesh.strip_indices[first + i];
        }
        emit(Primitive::TriangleStrip, vertices, strip.data(), length);
    }
}

const DisplayList& list(std::uint32_t name) {
    // Shared by every unknown name, so that the returned reference stays valid after the call.
    static const DisplayList none;
    const auto found = state.lists.find(name);
    return found == state.lists.end() ? none : found->second;
}

void call_list(std::uint32_t name) {
    const auto found = state.lists.find(name);
    // The list being compiled is only partly filled, so it cannot be called until end_list.
    if (found != state.lists.end() && state.drawer != nullptr && name != state.compiling) {
        state.drawer(name, found->second, model_view_projection());
    }
}

void set_list_drawer(ListDrawer drawer) {
    state.drawer = drawer;
}

void matrix_mode(unsigned mode) {
    if (mode == GL_MODELVIEW) {
        state.current_stack = &state.modelview_stack;
    } else if (mode == GL_PROJECTION) {
        state.current_stack = &state.projection_stack;
    }
}

void load_identity() {
    top() = identity;
}

void push_matrix() {
    if (state.current_stack->size() < largest_stack_depth) {
        // The argument is an element of the same vector; push_back copies it correctly even when
        // the vector has to grow.
        state.current_stack->push_back(top());
    }
}

void pop_matrix() {
    // The last matrix stays, so top always has an element to return.
    if (state.current_stack->size() > 1) {
        state.current_stack->pop_back();
    }
}

// Multiplies by a scaling matrix on the right, which touches only the first three columns; the
// translation in the fourth is kept.
void scale(float x, float y, float z) {
    float* m = top().data();
    for (int i = 0; i < 4; ++i) {
        m[i] *= x;
        m[4 + i] *= y;
        m[8 + i] *= z;
    }
}

void rotate(float degrees, float x, float y, float z) {
    if (degrees == 0.0f) {
        return;
    }
    float s = 0.0f;
    float c = 0.0f;
    const float whole = std::floor(degrees);
    // Whole degrees from 0 to 359 come from the table; others, such as -90, 360 or 22.5, are
    // computed. The range check also keeps the index inside those degrees.
    if (whole == degrees && degrees >= 0.0f && degrees < 360.0f) {
        s = whole_degree_sines[static_cast<int>(degrees)][0];
        c = whole_degree_sines[static_cast<int>(degrees)][1];
    } else {
        const auto radians = static_cast<float>(static_cast<double>(degrees) * M_PI / 180.0);
        s = std::sin(radians);
        c = std::cos(radians);
    }

    Matrix m = identity;
    const auto at = [&m](int row, int column) -> float& {
        return m[static_cast<std::size_t>(column * 4 + row)];
    };
    // A turn about a coordinate axis uses only the sign of that component, so (0, 0, -2) acts as
    // (0, 0, -1), and the zeros and the one stay exact with no rounding from normalising.
    if (x == 0.0f && y == 0.0f && z != 0.0f) {
        at(0, 0) = c;
        at(1, 1) = c;
        at(0, 1) = z < 0.0f ? s : -s;
        at(1, 0) = z < 0.0f ? -s : s;
    } else if (x == 0.0f && z == 0.0f && y != 0.0f) {
        at(0, 0) = c;
        at(2, 2) = c;
        at(0, 2) = y < 0.0f ? -s : s;
        at(2, 0) = y < 0.0f ? s : -s;
    } else if (y == 0.0f && z == 0.0f && x != 0.0f) {
        at(1, 1) = c;
        at(2, 2) = c;
        at(1, 2) = x < 0.0f ? s : -s;
        at(2, 1) = x < 0.0f ? -s : s;
    } else {
        const float magnitude = std::sqrt(x * x + y * y + z * z);
        // An axis this short, (0, 0, 0) included, gives no direction, and the matrix is left
        // unchanged.
        if (magnitude <= 1.0e-4f) {
            return;
        }
        x /= magnitude;
        y /= magnitude;
        z /= magnitude;
        const float one_c = 1.0f - c;
        at(0, 0) = (one_c * (x * x)) + c;
        at(0, 1) = (one_c * (x * y)) - (z * s);
        at(0, 2) = (one_c * (z * x)) + (y * s);
        at(1, 0) = (one_c * (x * y)) + (z * s);
        at(1, 1) = (one_c * (y * y)) + c;
        at(1, 2) = (one_c * (y * z)) - (x * s);
        at(2, 0) = (one_c * (z * x)) - (y * s);
        at(2, 1) = (one_c * (y * z)) + (x * s);
        at(2, 2) = (one_c * (z * z)) + c;
    }
    multiply(m.data());
}

void translate(float x, float y, float z) {
    float* m = top().data();
    for (int i = 0; i < 4; ++i) {
        // Only the fourth column changes when a translation is multiplied in on the right. The
        // step is taken in the current axes: after a scale by 2 from the identity, translate(1, 0,
        // 0) puts 2 in m[12].
        m[12 + i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
    }
}

void frustum(double left_given, double right_given, double bottom_given, double top_given,
             double near_given, double far_given) {
    const auto left = static_cast<float>(left_given);
    const auto right = static_cast<float>(right_given);
    const auto bottom = static_cast<float>(bottom_given);
    const auto upper = static_cast<float>(top_given);
    const auto near_plane = static_cast<float>(near_given);
    const auto far_plane = static_cast<float>(far_given);
    // Tested after rounding to float, so that planes which differ only in double are refused too,
    // before they could divide by zero.
    if (near_plane <= 0.0f || far_plane <= 0.0f || near_plane == far_plane || left == right ||
        upper == bottom) {
        return;
    }
    Matrix m{};
    m[0] = (2.0f * near_plane) / (right - left);
    m[5] = (2.0f * near_plane) / (upper - bottom);
    m[8] = (right + left) / (right - left);
    m[9] = (upper + bottom) / (upper - bottom);
    // With near 1 and far 3, m[10] is -2 and m[14] is -3. A point at z = -1 gets depth -1 with w =
    // 1, and one at z = -3 gets 3 with w = 3, so the planes land on -1 and 1.
    m[10] = -(far_plane + near_plane) / (far_plane - near_plane);
    m[11] = -1.0f;
    m[14] = -(2.0f * far_plane * near_plane) / (far_plane - near_plane);
    multiply(m.data());
}

// The new matrix goes on the right, so the transformation given last acts on the vertices first.
void multiply(const float* matrix) {
    multiply_into(top().data(), top().data(), matrix);
}

void look_at(double eye_x, double eye_y, double eye_z, double centre_x, double centre_y,
             double centre_z, double up_x, double up_y, double up_z) {
    // The difference is taken in double and rounded once, not from coordinates already rounded.
    float forward[3] = {static_cast<float>(centre_x - eye_x), static_cast<float>(centre_y - eye_y),
                        static_cast<float>(centre_z - eye_z)};
    float up[3] = {static_cast<float>(up_x), static_cast<float>(up_y), static_cast<float>(up_z)};
    normalise(forward);
    float side[3];
    cross(forward, up, side);
    normalise(side);
    // Replaces the given up vector by one at right angles to both others, so the caller's need
    // only point roughly upwards. It needs no normalising, as side and forward are unit vectors at
    // right angles.
    cross(side, forward, up);

    Matrix m = identity;
    for (int i = 0; i < 3; ++i) {
        m[static_cast<std::size_t>(i * 4)] = side[i];
        m[static_cast<std::size_t>(i * 4 + 1)] = up[i];
        m[static_cast<std::size_t>(i * 4 + 2)] = -forward[i];
    }
    multiply(m.data());
    // The rotation has to be multiplied in first, so that the vertices are moved by the eye's
    // position before they are turned.
    translate(static_cast<float>(-eye_x), static_cast<float>(-eye_y), static_cast<float>(-eye_z));
}

// Independent of the selected stack. The reference follows later changes to this matrix, but a
// push or pop can leave it invalid, so copy the matrix to keep it.
const Matrix& modelview() {
    return state.modelview_stack.back();
}

const Matrix& projection() {
    return state.projection_stack.back();
}

Matrix model_view_projection() {
    Matrix product{};
    // The projection stands on the left, so vertices pass through the modelview matrix first.
    multiply_into(product.data(), projection().data(), modelview().data());
    return product;
}

}  // namespace fixed_function
