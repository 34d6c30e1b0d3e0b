/*
 * Fills the scene record, sets the GL's blending, compiles the display lists and ties them to the
 * toolkit's window and callbacks. start_up follows their dependencies: the toolkit first, then the
 * window, whose creation brings the GL context that compile_scene needs. Start values and lists
 * are kept apart, so a caller can restart the animation without compiling again.
 */
#include "app/start_up.h"

#include <GL/glut.h>

#include <cmath>
#include <cstdlib>

#include "app/frame.h"
#include "app/scene_state.h"
#include "choreography/random_source.h"
#include "choreography/timeline.h"
#include "geometry/plume.h"
#include "geometry/ring.h"

void set_scene_start_values() {
    scene.distance_span = 256;
    scene.half_turn_steps = 512;
    scene.full_turn_steps = 1024;
    scene.pi = static_cast<float>(std::atan2(0.0, -1.0));

    scene.total_frames = 0;
    scene.cycle_frames = 0;
    scene.phase_deadline_ms = 0;
    scene.phase = Grow;
    scene.phase_started_ms = 0;

    scene.rise_step = 0.0f;
    // At height 0 draw_frame leaves out both core and plume.
    scene.core_height = 0.0f;
    scene.spin_degrees = 0.0f;
    scene.ring_scale = 0.0f;

    scene.sweep_frames = 3000;

    const float start_distance = static_cast<float>(scene.distance_span);
    scene.eye_x = 0.0f;
    scene.eye_y = 0.0f;
    scene.eye_z = start_distance;
    scene.target_x = 0.0f;
    scene.target_y = 0.0f;
    scene.target_z = 0.0f;
    scene.azimuth_from = 0.0f;
    scene.azimuth_to = 0.0f;
    scene.elevation_from = 0.0f;
    scene.elevation_to = 0.0f;
    scene.camera_distance = start_distance;
}

void set_scene_blending() {
    // Each fragment adds its colour, weighted by its own alpha, to what is already there.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
}

void compile_scene() {
    compile_scene(glutSolidSphere);
}

void compile_scene(SphereDrawer draw_sphere) {
    // Set before glNewList opens a list, blending takes effect at once and stays on; inside one it
    // would only be recorded.
    set_scene_blending();

    scene.core_list = glGenLists(1);
    glNewList(scene.core_list, GL_COMPILE);
    // Recorded in the list, the colour is set again at each call; weighted by alpha 0.3, one layer
    // adds 0.15 red, 0.24 green and 0.27 blue.
    glColor4d(0.5, 0.8, 0.9, 0.3);
    draw_sphere(26.0, 14, 7);
    glEndList();

    build_ring_list(&scene.inner_ring_list, 60.0f, 75.0f, 2);
    build_ring_list(&scene.middle_ring_list, 100.0f, 110.0f, 3);
    build_ring_list(&scene.outer_ring_list, 155.0f, 165.0f, 8);

    build_plume_list(&scene.plume_list_odd, 20.0f, 8.0f, 28);
    build_plume_list(&scene.plume_list_even, 18.0f, 4.0f, 30);
}

void start_up(int* argc, char** argv) {
    glutInit(argc, argv);
    seed_random(calendar_seed());
    // The scene's fields need only be in place before the event loop runs; the GL's commands
    // below keep their order.
    set_scene_start_values();

    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
    glutInitWindowSize(640, 480);
    glutSetWindow(glutCreateWindow("Tamsel"));
    glutDisplayFunc(on_display);
    glutIdleFunc(on_idle);
    glutKeyboardFunc(on_key);

    compile_scene();
}

void on_key(unsigned char /*key*/, int /*x*/, int /*y*/) {
    // Waits until the GL has carried out all commands issued so far.
    glFinish();
    std::exit(0);
}
