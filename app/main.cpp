// Tamsel: three ornament rings unfold, spin and fold away while a glowing core climbs from their
// centre. Any key with a character ends it.
#include <GL/glut.h>

#include "app/start_up.h"

int main(int argc, char** argv) {
    start_up(&argc, argv);
    glutMainLoop();  // does not return
    return 0;
}
