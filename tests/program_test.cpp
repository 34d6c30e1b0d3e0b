// The real program on a real X server: its window, the keys that end it and the input that
// does not, its command line, and a missing display.
#include "tests/real_program.h"

#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

// Docks and task switchers tie the window to the desktop entry (StartupWMClass=Tamsel) and its
// icon by its class.
TEST_F(RealProgram, OpensOne640x480WindowTitledTamselWhateverTheArguments) {
    const std::vector<std::vector<std::string>> command_lines = {
        {},
        {"extra", "--option=value", "-x", "42", ""},
    };
    for (const auto& arguments : command_lines) {
        const Window window = start(arguments);
        ASSERT_NE(window, None) << "no window titled Tamsel";
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
        EXPECT_EQ(attributes.width, 640);
        EXPECT_EQ(attributes.height, 480);
        EXPECT_EQ(window_title(display, window), "Tamsel");
        EXPECT_EQ(window_class_of(display, window), "tamsel/Tamsel");
        EXPECT_EQ(utf8_window_name(display, window), "Tamsel");
        EXPECT_TRUE(wait_for_new_frames(display, window, 2, window_timeout))
            << "the animation does not run";
        press_key(display, XK_q);
        expect_exit_status_zero("q");
    }
}

// Some window managers read WM_CLASS only as a window is mapped. The toolkit maps its window
// before the program can name it, so the program withdraws it and maps it again, named; the X
// server's record of the requests shows the class that such a manager saw at the last map.
TEST_F(RealProgram, ItsWindowIsMappedWithItsClassForWindowManagersThatReadItThen) {
    MapWatch watch;
    ASSERT_TRUE(start_map_watch(display, watch)) << "the X server has no RECORD extension";
    const Window window = start();
    ASSERT_NE(window, None) << "no window titled Tamsel";
    EXPECT_EQ(class_when_mapped(watch, window), "tamsel/Tamsel");
    stop_map_watch(watch);
    press_key(display, XK_q);
    expect_exit_status_zero("q");
}

TEST_F(RealProgram, EveryKeyWithACharacterEndsItWithStatusZero) {
    struct Key {
        unsigned long keysym;
        unsigned long modifier;
        const char* name;
    };
    const Key keys[] = {
        {XK_a, NoSymbol, "a"},
        {XK_7, NoSymbol, "7"},
        {XK_space, NoSymbol, "Space"},
        {XK_Return, NoSymbol, "Enter"},
        {XK_Escape, NoSymbol, "Escape"},
        {XK_z, XK_Shift_L, "Shift+z (Z)"},
        {XK_Tab, NoSymbol, "Tab"},
        {XK_BackSpace, NoSymbol, "BackSpace (8)"},
        {XK_Delete, NoSymbol, "Delete (127)"},
        {XK_c, XK_Control_L, "Control+c (3)"},
        {XK_space, XK_Control_L, "Control+Space (0)"},
        {XK_KP_Multiply, NoSymbol, "keypad *"},
        {XK_nobreakspace, NoSymbol, "no-break space (160)"},
        {XK_eacute, NoSymbol, "e acute (233)"},
        {XK_ydiaeresis, NoSymbol, "y diaeresis (255)"},
        // Without an input method a dead key gives its accent as a character.
        {XK_dead_acute, NoSymbol, "dead acute"},
    };
    for (const Key& key : keys) {
        ASSERT_NE(start(), None);
        press_key(display, key.keysym, key.modifier);
        expect_exit_status_zero(key.name);
    }
}

// Users switch layouts while it runs: the toolkit takes the new keymap, and a key with a character
// in the new layout ends it. A key without one comes first, so that the keymap has been read
// before it changes.
TEST_F(RealProgram, AKeyWithACharacterEndsItAfterTheKeyboardLayoutChanges) {
    for (const LayoutChange& change : layout_changes) {
        const Window window = start();
        ASSERT_NE(window, None) << change.what;
        press_key(display, XK_F1);
        EXPECT_TRUE(wait_for_new_frames(display, window, 2, window_timeout)) << change.what;
        ASSERT_TRUE(is_running(program)) << change.what << ": F1 ended it";
        std::string error;
        const bool pressed = press_after_layout_change(display, change, error);
        if (pressed) {
            expect_exit_status_zero(change.what);
        }
        restore_keyboard_layout(display);
        ASSERT_TRUE(pressed) << change.what << ": " << error;
    }
}

TEST_F(RealProgram, KeysWithoutACharacterAndTheMouseChangeNothing) {
    const Window window = start();
    ASSERT_NE(window, None);
    press_key(display, XK_Left);
    press_key(display, XK_F1);
    press_key(display, XK_Shift_L);
    click_button(display, 1);
    click_button(display, 3);
    XWarpPointer(display, None, window, 0, 0, 0, 0, 10, 10);
    XSync(display, False);
    // New frames after the input show that it was taken and the animation went on.
    EXPECT_TRUE(wait_for_new_frames(display, window, 3, window_timeout));
    EXPECT_TRUE(is_running(program));
    point_into(display, window);
    press_key(display, XK_x);
    expect_exit_status_zero("x after the other input");
}

TEST_F(RealProgram, WithoutADisplayTheToolkitReportsItAndEndsWithAFailureStatus) {
    Launch launch;
    launch.unset_display = true;
    program = start_program_process(launch);
    const int status = exit_status();
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(error_output().find("failed to open display"), std::string::npos);
}

}  // namespace
