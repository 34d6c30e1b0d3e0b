#include "app/frame.h"

#include <GL/glu.h>
#include <GL/glut.h>

#include <algorithm>

#include "app/scene_state.h"

namespace {

// A window side of no pixels (a minimised window may report one) counts as one pixel, so that the
// frustum stays finite and valid and the frame is drawn as any other.
float window_side(int pixels) {
    return static_cast<float>(std::max(pixels, 1));
}

}  // namespace

void draw_frame(int width_pixels, int height_pixels) {
    const float width = window_side(width_pixels);
    const float height = window_side(height_pixels);
    glDrawBuffer(GL_BACK);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float horizontal_factor =
        static_cast<float>(static_cast<double>(width) / static_cast<double>(height));
    const float vertical_factor = 1.0f;
    glClear(GL_COLOR_BUFFER_BIT);
    // Half-height 9 at the near plane for every window shape; the width follows the aspect.
    const float horizontal = static_cast<float>(9.0 * static_cast<double>(horizontal_factor));
    const float vertical = static_cast<float>(9.0 * static_cast<double>(vertical_factor));
    glFrustum(-static_cast<double>(horizontal), horizontal, -static_cast<double>(vertical),
              vertical, 5.0, 10000.0);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(4.0f, 4.0f, 4.0f);
    gluLookAt(scene.eye_x, scene.eye_y, scene.eye_z, scene.target_x, scene.target_y, scene.target_z,
              0.0, 1.0, 0.0);

    glPushMatrix();
    glScalef(scene.ring_scale, scene.ring_scale, scene.ring_scale);
    glPushMatrix();
    // The inner and outer rings are mirrored and turn against the middle one.
    glRotatef(scene.spin_degrees, 0.0f, 0.0f, 1.0f);
    glScalef(-1.0f, 1.0f, 1.0f);
    glCallList(scene.inner_ring_list);
    glCallList(scene.outer_ring_list);
    glPopMatrix();
    glRotatef(scene.spin_degrees, 0.0f, 0.0f, -1.0f);
    glCallList(scene.middle_ring_list);
    glPopMatrix();

    if (scene.core_height > 0.0f) {
        glTranslatef(0.0f, 0.0f, scene.core_height);
        glCallList(scene.core_list);
        glCallList(scene.cycle_frames % 2 != 0 ? scene.plume_list_odd : scene.plume_list_even);
    }
}

void on_display() {
    const int width = glutGet(GLUT_WINDOW_WIDTH);
    const int height = glutGet(GLUT_WINDOW_HEIGHT);
    draw_frame(width, height);
    glutSwapBuffers();
    glFlush();
}
