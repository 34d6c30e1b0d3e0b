#include <GL/gl.h>

#include "sphere/solid_sphere.h"

void draw_solid_sphere(double radius, int slices, int stacks) {
    SphereMesh mesh;
    if (!build_solid_sphere(radius, slices, stacks, mesh)) {
        return;
    }
    // A display list being compiled takes the arrays' contents at each glDrawElements, so the
    // mesh need live only as long as this call.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data());
    glNormalPointer(GL_FLOAT, 0, mesh.normals.data());
    for (int strip = 0; strip < mesh.strip_count; ++strip) {
        glDrawElements(GL_TRIANGLE_STRIP, mesh.strip_length, GL_UNSIGNED_SHORT,
                       mesh.strip_indices.data() + strip * mesh.strip_length);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}
