// The browser page's GL layer against the real libraries that the native program calls: its
// sphere against the vertices that freeglut sends, its matrices against Mesa's.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "web/fixed_function.h"
#include "web/whole_degree_sines.h"

// freeglut draws its solid sphere with client arrays and glDrawElements. Defined here, these
// take the place of the GL's for freeglut and keep what it sends: the test needs no context.
namespace {
// The array freeglut last named through glVertexPointer. It belongs to freeglut, so glDrawElements
// copies the vertices out during the call instead of keeping the pointer for later.
const float* sphere_vertex_array = nullptr;
std::vector<std::vector<float>> sphere_strips;
// Latches: each check is combined with the old value, so one unexpected call leaves it false for
// the rest of the run.
bool sphere_strips_only = true;
}  // namespace

extern "C" {
// Stride 0 means that the floats are tightly packed, three to a vertex. glDrawElements counts on
// that when it multiplies an index by 3.
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    sphere_strips_only = sphere_strips_only && size == 3 && type == GL_FLOAT && stride == 0;
    sphere_vertex_array = static_cast<const float*>(pointer);
}
// Only positions are compared, so the normals and the switching of the arrays are dropped.
void glNormalPointer(GLenum, GLsizei, const void*) {}
void glEnableClientState(GLenum) {}
void glDisableClientState(GLenum) {}
// Resolves the indices at once, in the order they are drawn: indices 0 and 5 append floats 0 to 2
// and then 15 to 17. A vertex that freeglut shares between places in a strip is therefore
// repeated, as in the layer's list, which has no indices.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    sphere_strips_only = sphere_strips_only && mode == GL_TRIANGLE_STRIP &&
                         type == GL_UNSIGNED_SHORT && sphere_vertex_array != nullptr;
    std::vector<float> strip;
    const auto* index = static_cast<const GLushort*>(indices);
    for (GLsizei i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            strip.push_back(sphere_vertex_array[index[i] * 3 + axis]);
        }
    }
    // Keeping each call apart preserves the borders between strips, which the test matches one to
    // one with the layer's draws.
    sphere_strips.push_back(strip);
}
}  // extern "C"

namespace {

// Hexadecimal shows a float exactly, so two values that differ in the last bit never print alike.
// The longest finite result, such as -0x1.fffffep+127, has 16 characters and fits the buffer.
std::string hex(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

class WebLayerAgainstTheRealLibraries : public ::testing::Test {
  protected:
    // Runs once for all the tests of the fixture, because freeglut may be initialised only once in
    // a process. glutCreateWindow also makes the window's context current, and the glMatrixMode
    // and glGetFloatv calls in the matrix tests need that.
    static void SetUpTestSuite() {
        static char name[] = "tamsel-web-layer-test";
        char* argv[] = {name, nullptr};
        int argc = 1;
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
        glutInitWindowSize(64, 64);
        window = glutCreateWindow("Tamsel web layer test");
    }
    static void TearDownTestSuite() { glutDestroyWindow(window); }
    static int window;
};
int WebLayerAgainstTheRealLibraries::window = 0;

// Draws each sphere twice, through freeglut into sphere_strips and through the layer into list 1,
// then walks both strip by strip. The order of strips and of vertices within them must agree too,
// not just the set of points.
TEST_F(WebLayerAgainstTheRealLibraries, TheSphereHasTheToolkitsVerticesAndStripsBitForBit) {
    const struct {
        double radius;
        int slices, stacks;
    } spheres[] = {{26.0, 14, 7}, {1.0, 3, 2}, {0.75, 31, 16}};
    for (const auto& sphere : spheres) {
        SCOPED_TRACE("sphere " + std::to_string(sphere.radius) + ", " +
                     std::to_string(sphere.slices) + " x " + std::to_string(sphere.stacks));
        sphere_strips.clear();
        glutSolidSphere(sphere.radius, sphere.slices, sphere.stacks);
        ASSERT_TRUE(sphere_strips_only) << "freeglut drew its sphere another way";

        fixed_function::reset();
        fixed_function::new_list(1);
        fixed_function::solid_sphere(sphere.radius, sphere.slices, sphere.stacks);
        fixed_function::end_list();
        const fixed_function::DisplayList& list = fixed_function::list(1);

        // Has to be fatal: the loop uses one index for both containers.
        ASSERT_EQ(sphere_strips.size(), list.draws.size());
        for (std::size_t s = 0; s < sphere_strips.size(); ++s) {
            const fixed_function::Draw& draw = list.draws[s];
            ASSERT_EQ(fixed_function::Primitive::TriangleStrip, draw.primitive);
            // The left side counts floats and the right side vertices: a strip of 30 vertices must
            // have 90 floats.
            ASSERT_EQ(sphere_strips[s].size(), draw.count * 3u) << "strip " << s;
            for (std::uint32_t v = 0; v < draw.count; ++v) {
                for (int axis = 0; axis < 3; ++axis) {
                    const float expected = sphere_strips[s][v * 3 + static_cast<unsigned>(axis)];
                    // All draws of a list share one vertex array, so a strip's own index is offset
                    // by draw.first.
                    const float got = list.vertices[draw.first + v].position[axis];
                    // Compares bytes, which is stricter than ==: 0.0 against -0.0 fails here.
                    ASSERT_EQ(0, std::memcmp(&expected, &got, sizeof got))
                        << "strip " << s << ", vertex " << v << ", axis " << axis << ": expected "
                        << hex(expected) << ", got " << hex(got);
                }
            }
        }
    }
}

// One step of a matrix sequence, given to Mesa and to the layer alike.
struct Step {
    // A new kind needs a case in both run_in_mesa and run_in_layer. With a case in neither, the
    // step would change nothing on either side and the comparison would still pass.
    enum Kind { Mode, Identity, Push, Pop, Scale, Rotate, Translate, Frustum, LookAt } kind;
    // Nine values because LookAt takes the most; the other kinds read only the first few, and
    // those left out of an initialiser are zero. They are doubles since Frustum and LookAt take
    // doubles.
    double a[9];
};

// Narrows to float only for the calls that take floats, just as run_in_layer does, so both sides
// start from equal arguments. A value such as 0.999f, widened to double in the step, narrows back
// to the same float.
void run_in_mesa(const Step& step) {
    const double* a = step.a;
    const auto f = [a](int i) { return static_cast<GLfloat>(a[i]); };
    switch (step.kind) {
        case Step::Mode:
            glMatrixMode(static_cast<GLenum>(a[0]));
            break;
        case Step::Identity:
            glLoadIdentity();
            break;
        case Step::Push:
            glPushMatrix();
            break;
        case Step::Pop:
            glPopMatrix();
            break;
        case Step::Scale:
            glScalef(f(0), f(1), f(2));
            break;
        case Step::Rotate:
            glRotatef(f(0), f(1), f(2), f(3));
            break;
        case Step::Translate:
            glTranslatef(f(0), f(1), f(2));
            break;
        case Step::Frustum:
            // This call and gluLookAt take doubles, so the values go in without narrowing.
            glFrustum(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case Step::LookAt:
            gluLookAt(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
            break;
    }
}

// Mirrors run_in_mesa case by case. The casts must stay the same in both, or a difference in the
// input would look like an error in the layer's arithmetic.
void run_in_layer(const Step& step) {
    const double* a = step.a;
    const auto f = [a](int i) { return static_cast<float>(a[i]); };
    switch (step.kind) {
        case Step::Mode:
            fixed_function::matrix_mode(static_cast<unsigned>(a[0]));
            break;
        case Step::Identity:
            fixed_function::load_identity();
            break;
        case Step::Push:
            fixed_function::push_matrix();
            break;
        case Step::Pop:
            fixed_function::pop_matrix();
            break;
        case Step::Scale:
            fixed_function::scale(f(0), f(1), f(2));
            break;
        case Step::Rotate:
            fixed_function::rotate(f(0), f(1), f(2), f(3));
            break;
        case Step::Translate:
            fixed_function::translate(f(0), f(1), f(2));
            break;
        case Step::Frustum:
            fixed_function::frustum(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case Step::LookAt:
            fixed_function::look_at(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
            break;
    }
}

// Equal as the GL's floats compare: a zero's sign, which Mesa's two ways of multiplying leave
// differently, changes no product with a vertex.
void expect_same_matrices(const std::string& where) {
    // Reads both matrices whatever the current mode is, so a step that changes the wrong stack is
    // caught as well. glGetFloatv writes 16 floats, column by column, and the layer's matrices
    // must have the same layout.
    fixed_function::Matrix mesa_modelview{};
    fixed_function::Matrix mesa_projection{};
    glGetFloatv(GL_MODELVIEW_MATRIX, mesa_modelview.data());
    glGetFloatv(GL_PROJECTION_MATRIX, mesa_projection.data());
    for (int i = 0; i < 16; ++i) {
        const auto at = static_cast<std::size_t>(i);
        ASSERT_EQ(mesa_modelview[at], fixed_function::modelview()[at])
            << where << ": modelview element " << i << ", Mesa " << hex(mesa_modelview[at])
            << ", layer " << hex(fixed_function::modelview()[at]);
        ASSERT_EQ(mesa_projection[at], fixed_function::projection()[at])
            << where << ": projection element " << i << ", Mesa " << hex(mesa_projection[at])
            << ", layer " << hex(fixed_function::projection()[at]);
    }
}

// Runs the two sides in lockstep, so the first step that differs is the one reported. Both must
// hold equal matrices beforehand, which is why the tests load the identity into Mesa's two stacks
// first.
void run_both(const std::vector<Step>& steps, const std::string& what) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        run_in_mesa(steps[i]);
        run_in_layer(steps[i]);
        expect_same_matrices(what + ", after step " + std::to_string(i));
        // An ASSERT in expect_same_matrices leaves only that function. Without this check each
        // later step would report the same difference again.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    // GL errors stay recorded until they are read, so one query covers the whole sequence. It
    // catches a step that Mesa refused and that therefore left its matrices as they were.
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError()) << what;
}

// A frame's sequence as the scene makes it, for a window shape, a camera and a ring state.
std::vector<Step> frame_steps(double aspect, const double eye[3], const double target[3],
                              double ring_scale, double spin, double core_height) {
    // Rounded to float twice, first the aspect and then the product, before it is widened again.
    // For 640 / 480 the rounded aspect times 9 is slightly above 12, and the second rounding gives
    // exactly 12.
    const double horizontal = static_cast<float>(9.0 * static_cast<float>(aspect));
    return {
        {Step::Mode, {GL_PROJECTION}},
        {Step::Identity, {}},
        {Step::Frustum, {-horizontal, horizontal, -9.0, 9.0, 5.0, 10000.0}},
        {Step::Mode, {GL_MODELVIEW}},
        {Step::Identity, {}},
        {Step::Scale, {4, 4, 4}},
        {Step::LookAt, {eye[0], eye[1], eye[2], target[0], target[1], target[2], 0, 1, 0}},
        {Step::Push, {}},
        {Step::Scale, {ring_scale, ring_scale, ring_scale}},
        {Step::Push, {}},
        {Step::Rotate, {spin, 0, 0, 1}},
        {Step::Scale, {-1, 1, 1}},
        {Step::Pop, {}},
        {Step::Rotate, {spin, 0, 0, -1}},
        {Step::Pop, {}},
        {Step::Translate, {0, 0, core_height}},
    };
}

// Plays 48 frames, from 4 eyes, 3 targets and 4 aspects, and compares after every step of each.
TEST_F(WebLayerAgainstTheRealLibraries, FramesMatricesEqualMesasAfterEveryCall) {
    fixed_function::reset();
    // Mesa's context is shared by the tests of the fixture and may hold matrices from an earlier
    // one. The current mode need not agree here, since every sequence starts by setting it.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Cameras from above, from the side, along the up axis's neighbourhood and off centre, with
    // the ring scales and core heights of every phase.
    const double eyes[][3] = {
        {0, 0, 256}, {0.0f, 112.58f, -203.7f}, {-141.92f, -35.5f, 61.25f}, {1e-3f, 300.0f, 1e-3f}};
    const double targets[][3] = {{0, 0, 0}, {0.0f, -12.5f, 22.6f}, {15.7f, 3.9f, 160.2f}};
    const double aspects[] = {640.0 / 480.0, 1.0, 1.0 / 8192.0, 1920.0 / 1080.0};
    const double scales[] = {0.0, 0.25f, 0.999f, 1.0};
    const double heights[] = {0.0, 1.0, 523.71f};
    int frame = 0;
    for (const auto& eye : eyes) {
        for (const auto& target : targets) {
            for (const double aspect : aspects) {
                // The scale repeats every 4 frames and the height every 3, so all 12 pairs of them
                // occur within the 48 frames.
                const double ring_scale = scales[frame % 4];
                const double height = heights[frame % 3];
                // Whole degrees scattered over the circle: frame 10 gives 370 % 360 = 10. As 37
                // and 360 share no factor, no angle repeats within the 48 frames.
                const double spin = (frame * 37) % 360;
                // Each sequence pops as often as it pushes and loads the identity in both modes,
                // so neither stack depth nor rounding carries over to the next frame.
                run_both(frame_steps(aspect, eye, target, ring_scale, spin, height),
                         "frame " + std::to_string(frame));
                ASSERT_FALSE(HasFatalFailure());
                ++frame;
            }
        }
    }
}

TEST_F(WebLayerAgainstTheRealLibraries, RotationsByEveryWholeDegreeAndOthersEqualMesas) {
    fixed_function::reset();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The scale makes the matrix under the rotations differ from the identity, so the product is
    // tested and not just the rotation matrix itself.
    run_both({{Step::Mode, {GL_MODELVIEW}}, {Step::Scale, {4, 4, 4}}}, "set-up");
    for (int degrees = 0; degrees < 360; ++degrees) {
        for (const double axis : {1.0, -1.0}) {
            // The push lets each of the 720 rotations start from the same scaled matrix, and the
            // pop below keeps the stack from growing and checks that the saved matrix comes back.
            run_both({{Step::Push, {}}, {Step::Rotate, {static_cast<double>(degrees), 0, 0, axis}}},
                     std::to_string(degrees) + " degrees about " + std::to_string(axis) + " z");
            ASSERT_FALSE(HasFatalFailure());
            run_both({{Step::Pop, {}}}, "pop");
        }
    }
    // Around the other axes and a slanted one, by angles that are not whole.
    run_both({{Step::Rotate, {90, 1, 0, 0}},
              {Step::Rotate, {-45, 0, -1, 0}},
              {Step::Rotate, {720, 0, 0, 1}},
              {Step::Rotate, {30, 1, 2, 3}}},
             "other rotations");
}

// Needs neither a window nor the fixture. It ties the table to the C library in use: one whose
// sinf or cosf rounds differently fails here.
TEST(WebLayerSines, TheTableHoldsThisMachinesSineAndCosineOfEveryWholeDegree) {
    for (int degrees = 0; degrees < 360; ++degrees) {
        // The angle is worked out in double and rounded to float once, and the table's values
        // depend on that. At 90 degrees the float is not quite half of pi, so the cosine is about
        // -4.37e-8 and not 0.
        const auto radians = static_cast<float>(degrees * M_PI / 180.0);
        const float sine = sinf(radians);
        const float cosine = cosf(radians);
        // EXPECT and not ASSERT, so a single run lists every degree that differs.
        EXPECT_EQ(0, std::memcmp(&sine, &whole_degree_sines[degrees][0], sizeof sine))
            << degrees << " degrees: the C library's sine " << hex(sine) << ", the table's "
            << hex(whole_degree_sines[degrees][0]);
        EXPECT_EQ(0, std::memcmp(&cosine, &whole_degree_sines[degrees][1], sizeof cosine))
            << degrees << " degrees: the C library's cosine " << hex(cosine) << ", the table's "
            << hex(whole_degree_sines[degrees][1]);
    }
}

}  // namespace
