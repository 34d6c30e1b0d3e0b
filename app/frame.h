// Drawing one frame from the scene.
#pragma once

// Draws the rings, the core and its plume from the scene into the back buffer, for a window of
// width x height pixels whose viewport covers it; a side of no pixels counts as one. It changes
// nothing in the scene and leaves presenting the frame to its caller.
void draw_frame(int width, int height);

// The toolkit's display callback: draws the frame for the window's current size and presents it.
void on_display();
