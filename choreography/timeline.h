// The four-phase cycle: the idle step that advances the scene by one frame.
#pragma once

// How a front end is asked to draw the frame that a step has made.
using RedisplayRequest = void (*)();

// Advances the scene one frame: the phase, the ring scale, the spin, the core's climb and the
// camera; then asks for the frame to be drawn, and counts it.
void advance_scene(RedisplayRequest request_redisplay);

// The toolkit's idle callback: advance_scene with the toolkit's redisplay request.
void on_idle();
