// The four-phase cycle: the idle callback that advances the scene by one frame.
#pragma once

// Advances the scene one frame: the phase, the ring scale, the spin, the core's climb and the
// camera, then asks for a redisplay. The toolkit's idle callback.
void on_idle();
