// The shared sphere drawn through the GL against freeglut's own: the same commands, with the
// same arrays and indices, bit for bit.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sphere/solid_sphere.h"

// Defined here, these take the GL's place for freeglut and for the shared sphere alike, and
// write down what each sends, with the arrays' contents as each draw reads them: the test needs
// no context.
namespace {
std::vector<std::string> commands;
const float* vertex_array = nullptr;
const float* normal_array = nullptr;

std::string hex(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

void note(const std::string& command) {
    commands.push_back(command);
}
}  // namespace

extern "C" {
void glEnableClientState(GLenum array) {
    note("glEnableClientState " + std::to_string(array));
}
void glDisableClientState(GLenum array) {
    note("glDisableClientState " + std::to_string(array));
}
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    note("glVertexPointer " + std::to_string(size) + " " + std::to_string(type) + " " +
         std::to_string(stride));
    vertex_array = static_cast<const float*>(pointer);
}
void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    note("glNormalPointer " + std::to_string(type) + " " + std::to_string(stride));
    normal_array = static_cast<const float*>(pointer);
}
void glTexCoordPointer(GLint, GLenum, GLsizei, const void*) {
    note("glTexCoordPointer");
}
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    note("glDrawArrays " + std::to_string(mode) + " " + std::to_string(first) + " " +
         std::to_string(count));
}
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    std::string command = "glDrawElements " + std::to_string(mode) + " " + std::to_string(count) +
                          " " + std::to_string(type) + ":";
    const auto* index = static_cast<const GLushort*>(indices);
    for (GLsizei i = 0; i < count && type == GL_UNSIGNED_SHORT; ++i) {
        command += " " + std::to_string(index[i]) + " (";
        for (int axis = 0; axis < 3; ++axis) {
            command += " " + hex(vertex_array[index[i] * 3 + axis]);
        }
        command += " |";
        for (int axis = 0; axis < 3; ++axis) {
            command += " " + hex(normal_array[index[i] * 3 + axis]);
        }
        command += " )";
    }
    note(command);
}
}  // extern "C"

namespace {

class SharedSphere : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static char name[] = "tamsel-sphere-test";
        char* argv[] = {name, nullptr};
        int argc = 1;
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
        glutInitWindowSize(64, 64);
        window = glutCreateWindow("Tamsel sphere test");
    }
    static void TearDownTestSuite() { glutDestroyWindow(window); }
    static int window;
};
int SharedSphere::window = 0;

TEST_F(SharedSphere, SendsTheToolkitsCommandsArraysAndIndicesBitForBit) {
    // The core's sphere, the smallest, fine ones up to the 16-bit indices' reach, a negative
    // radius, and those the toolkit draws nothing for. (Beyond the indices' reach, and for
    // fewer than no slices, the toolkit ends the process.)
    const struct {
        double radius;
        int slices, stacks;
    } spheres[] = {{26.0, 14, 7},   {1.0, 3, 2}, {0.75, 31, 16}, {-2.5, 5, 3},
                   {1.0, 255, 257}, {1.0, 1, 2}, {1.0, 0, 4},    {1.0, 5, 1}};
    for (const auto& sphere : spheres) {
        SCOPED_TRACE("sphere " + std::to_string(sphere.radius) + ", " +
                     std::to_string(sphere.slices) + " x " + std::to_string(sphere.stacks));
        commands.clear();
        glutSolidSphere(sphere.radius, sphere.slices, sphere.stacks);
        const std::vector<std::string> toolkits = commands;
        commands.clear();
        draw_solid_sphere(sphere.radius, sphere.slices, sphere.stacks);
        ASSERT_EQ(toolkits.size(), commands.size());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(toolkits[i], commands[i]) << "command " << i;
        }
    }
}

}  // namespace
