// The cover's lock, which keeps covers of one Wayland display from stacking.
#pragma once

// One cover a session: swayidle starts a cover at every idle timeout, also while one runs, when
// input reached the compositor but not the cover (a key binding of the compositor's, another
// seat). A cover that finds another cover of the same display running leaves at once, so that
// covers never stack. The lock is a file in the user's runtime folder, held as long as the
// process lives: a cover that is killed lets go of it. False when another cover holds it; true
// otherwise, with the lock's descriptor in `lock` (-1 where there is no place for a lock: no
// runtime folder that is the user's alone, or a file there that is not the user's own plain
// file, never followed through a link; the cover then runs unchecked).
bool first_cover_of_display(int& lock);
