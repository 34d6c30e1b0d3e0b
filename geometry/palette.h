// The ornament's three colours. Each makes its colour the GL's current colour; inside a list
// under construction the call is recorded in the list instead.
#pragma once

void colour_white();  // (1, 1, 1, 1)
void colour_ice();    // (0.5, 1, 1, 0.9)
void colour_deep();   // (0.12, 0.6, 0.8, 0.6)
