/*
 * Sets the current GL colour, alpha included; the ring tables hold these functions as pointers.
 */
#include "geometry/palette.h"

#include <GL/gl.h>

void colour_white() {
    glColor4d(1.0, 1.0, 1.0, 1.0);
}

void colour_ice() {
    glColor4d(0.5, 1.0, 1.0, 0.9);
}

void colour_deep() {
    static constexpr GLdouble deep[4] = {0.12, 0.6, 0.8, 0.6};
    glColor4dv(deep);
}
