// Drawing one frame from the scene.
#pragma once

// Draws the rings, the core and its plume from the scene for the window's current size and
// presents the frame. The toolkit's display callback; it changes nothing in the scene.
void on_display();
