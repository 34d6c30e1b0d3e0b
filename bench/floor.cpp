// The floor for the frame rate, the start-up and the memory: a window of the same kind as the
// program's that only clears and swaps, as fast as the toolkit's idle loop allows. With
// --triangle it also draws one triangle with the program's blending in each frame: the least
// that makes the GL prepare to draw at all.
#include <GL/glut.h>

#include <cstdlib>
#include <cstring>

namespace {

void clear_and_swap() {
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
}

void clear_draw_one_triangle_and_swap() {
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor4d(0.5, 0.8, 0.9, 0.3);
    glVertex3d(-0.5, -0.5, 0.0);
    glVertex3d(0.5, -0.5, 0.0);
    glVertex3d(0.0, 0.5, 0.0);
    glEnd();
    glutSwapBuffers();
}

void end(unsigned char /*key*/, int /*x*/, int /*y*/) {
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    const bool triangle = argc > 1 && std::strcmp(argv[1], "--triangle") == 0;
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
    glutInitWindowSize(640, 480);
    glutCreateWindow("Tamsel floor");
    glutDisplayFunc(triangle ? clear_draw_one_triangle_and_swap : clear_and_swap);
    glutIdleFunc(glutPostRedisplay);
    glutKeyboardFunc(end);
    if (triangle) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glEnable(GL_BLEND);
    }
    glutMainLoop();
    return 0;
}
