// Tamsel: three ornament rings unfold, spin and fold away while a glowing core climbs from their
// centre. Any key with a character ends it.
#include <GL/glut.h>
#include <GL/glx.h>

#include "app/start_up.h"
#include "desktop/window_identity.h"

int main(int argc, char** argv) {
    start_up(&argc, argv);
    // The toolkit sets no window class, and has no call for one: it is set on the toolkit's own
    // window through its connection, which are current once the window has been created.
    set_mapped_window_identity(glXGetCurrentDisplay(), glXGetCurrentDrawable(), "tamsel");
    glutMainLoop();  // does not return
    return 0;
}
