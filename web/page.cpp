// Tamsel in a browser: the scene's own start values, lists, step and frame, driven by the
// browser's animation frames, drawn through WebGL.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/frame.h"
#include "app/scene_state.h"
#include "app/start_up.h"
#include "choreography/clock.h"
#include "choreography/random_source.h"
#include "choreography/timeline.h"
#include "command_line/arguments.h"
#include "web/page_options.h"
#include "web/webgl_drawing.h"

// What the page shows and tells its tests, on the document's root element.
// The address's parameters, however long: links that sites pass on can carry kilobytes of
// tracking parameters, which the page leaves aside.
EM_JS(int, query_length, (), { return lengthBytesUTF8(location.search); });
EM_JS(void, read_query, (char* buffer, int size), { stringToUTF8(location.search, buffer, size); });
EM_JS(void, show_message, (const char* text), {
    var message = document.getElementById("message");
    message.textContent = UTF8ToString(text);
    message.style.display = "block";
});
EM_JS(void, hide_message, (), { document.getElementById("message").style.display = "none"; });
EM_JS(void, warn_in_console, (const char* text), { console.warn(UTF8ToString(text)); });
// The controls, for a first-time visitor: shown as play starts, faded out after a few seconds.
EM_JS(void, show_hint, (), {
    var hint = document.getElementById("hint");
    hint.style.display = "block";
    document.documentElement.dataset.hint = "shown";
    setTimeout(
        function() {
            hint.style.opacity = "0";
            setTimeout(
                function() {
                    hint.style.display = "none";
                    document.documentElement.dataset.hint = "faded";
                },
                1000);
        },
        4000);
});
EM_JS(void, hide_hint, (), { document.getElementById("hint").style.display = "none"; });
EM_JS(void, set_page_data, (const char* name, const char* value),
      { document.documentElement.dataset[UTF8ToString(name)] = UTF8ToString(value); });
EM_JS(void, note_frames, (double frames), { document.documentElement.dataset.frames = frames; });
EM_JS(void, note_first_frame, (),
      { document.documentElement.dataset.firstFrame = performance.now(); });
EM_JS(void, size_canvas, (int width, int height), {
    var canvas = document.getElementById("tamsel");
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = (width / devicePixelRatio) + "px";
    canvas.style.height = (height / devicePixelRatio) + "px";
});
// The canvas's size in device pixels: the window's at its pixel ratio.
EM_JS(int, window_pixels, (int vertical), {
    return Math.max(1, Math.round((vertical ? innerHeight : innerWidth) * devicePixelRatio));
});
EM_JS(void, show_canvas_turned_over, (),
      { document.getElementById("tamsel").style.transform = "scaleY(-1)"; });
EM_JS(void, remove_page_data, (const char* name),
      { delete document.documentElement.dataset[UTF8ToString(name)]; });
// In a frame of another site's page that does not allow full screen (no allow="fullscreen" on
// its iframe), the browser refuses it without a word: the message line says so for a while.
EM_JS(void, toggle_full_screen, (), {
    if (document.fullscreenElement) {
        document.exitFullscreen();
        return;
    }
    var refused = function(text) {
        var message = document.getElementById("message");
        document.documentElement.dataset.fullScreen = "refused";
        if (message.style.display == "block" && message.textContent != message.passingText) {
            return;  // a lasting message, such as the end's, stays
        }
        message.textContent = message.passingText = text;
        message.style.display = "block";
        clearTimeout(message.passingTimer);
        message.passingTimer = setTimeout(
            function() {
                if (message.textContent == text) {
                    message.style.display = "none";
                }
            },
            6000);
    };
    if (!document.fullscreenEnabled) {
        refused('Full screen is not allowed in this frame: open the page on its own, or allow ' +
                'it on the frame (allow="fullscreen").');
        return;
    }
    var request = document.documentElement.requestFullscreen();
    if (request) {
        request.catch(function(reason) { refused("The browser refused full screen: " + reason); });
    }
});

namespace {

PageOptions options;
bool ended = false;
std::uint64_t steps = 0;
bool first_frame_drawn = false;
int canvas_width = 0;
int canvas_height = 0;
// While the browser has taken the WebGL context away, nothing is stepped or drawn.
bool context_lost = false;
int contexts_restored = 0;

// Pacing to ?fps: the slot of the last step, slots counted from the first animation frame.
double pacing_origin_ms = -1.0;
long long last_slot = -1;

// The capture's simulated clock: frame N is N/60 of a second, in 100-ns ticks rounded down.
std::uint64_t simulated_frame = 0;
std::uint64_t simulated_ticks() {
    return simulated_frame * 10'000'000u / 60u;
}

void no_redisplay() {}

void refuse(const std::string& message) {
    show_message(message.c_str());
    set_page_data("error", message.c_str());
}

void step() {
    advance_scene(no_redisplay);
    ++steps;
}

void draw(int width, int height) {
    begin_webgl_frame(width, height);
    draw_frame(width, height);
    finish_webgl_frame(width, height);
    note_frames(static_cast<double>(steps));
    if (!first_frame_drawn) {
        first_frame_drawn = true;
        note_first_frame();
    }
}

// True when the canvas took a new size, which the next frame fills.
bool follow_window() {
    const int width = window_pixels(0);
    const int height = window_pixels(1);
    if (width == canvas_width && height == canvas_height) {
        return false;
    }
    canvas_width = width;
    canvas_height = height;
    size_canvas(width, height);
    return true;
}

// One step for each animation frame; at ?fps, one for each new slot of 1/fps s, and a frame that
// comes late skips the slots it missed. A frame within half a slot of its slot counts as on time,
// so that a display running at the rate asked for steps every frame.
bool step_is_due(double now_ms) {
    if (options.fps == 0) {
        return true;
    }
    if (pacing_origin_ms < 0.0) {
        pacing_origin_ms = now_ms;
    }
    const auto slot = static_cast<long long>(
        std::floor((now_ms - pacing_origin_ms) * options.fps / 1000.0 + 0.5));
    if (slot <= last_slot) {
        return false;
    }
    last_slot = slot;
    return true;
}

EM_BOOL on_animation_frame(double now_ms, void* /*data*/) {
    if (ended) {
        return EM_FALSE;
    }
    if (context_lost) {
        return EM_TRUE;
    }
    const bool resized = follow_window();
    if (step_is_due(now_ms)) {
        step();
    } else if (!resized) {
        return EM_TRUE;
    }
    draw(canvas_width, canvas_height);
    return EM_TRUE;
}

// The bench: steps and frames as fast as they come, each drawn to its end before the next, in
// slices of about a twentieth of a second, so that the browser has control back well within a
// tenth of one. Waiting only every few milliseconds let the GPU process fall behind by up to
// 0.9 s in Chromium through SwiftShader, whose page then took no input meanwhile.
double bench_started_ms = 0.0;
std::uint64_t bench_frames = 0;

void bench_slice(void* /*data*/) {
    constexpr double slice_ms = 50.0;
    const double end_ms = bench_started_ms + options.bench_seconds * 1000.0;
    double now_ms = emscripten_get_now();
    const double slice_end_ms = now_ms + slice_ms;
    while (!ended && !context_lost && now_ms < end_ms && now_ms < slice_end_ms) {
        step();
        draw(canvas_width, canvas_height);
        wait_for_webgl();
        ++bench_frames;
        now_ms = emscripten_get_now();
    }
    if (ended) {
        return;
    }
    if (now_ms < end_ms) {
        // While the context is away, a look every tenth of a second; its time counts in the span.
        emscripten_async_call(bench_slice, nullptr, context_lost ? 100 : 0);
        return;
    }
    if (context_lost) {
        // Frames counted before the loss over a span that ran on without them: no figure.
        refuse(
            "The bench gives no figure: the browser took the page's WebGL away and did not "
            "give it back. Reload the page to run it again.");
        return;
    }
    const double fps = static_cast<double>(bench_frames) / ((now_ms - bench_started_ms) / 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", fps);
    set_page_data("fps", text);
}

void draw_one_capture_frame() {
    use_tick_source(simulated_ticks);
    for (int frame = 0; frame <= options.frame; ++frame) {
        step();
        ++simulated_frame;
    }
    draw(options.width, options.height);
    wait_for_webgl();
    set_page_data("frame", std::to_string(options.frame).c_str());
}

// A key with a character ends it, as it ends the program, but for `f`, which toggles full screen.
// Keys held with Control, Alt or Meta are the browser's.
bool is_character_key(const char* key) {
    const auto first = static_cast<unsigned char>(key[0]);
    const std::size_t length = std::strlen(key);
    const std::size_t character_length = first < 0x80    ? 1
                                         : first >= 0xF0 ? 4
                                         : first >= 0xE0 ? 3
                                         : first >= 0xC0 ? 2
                                                         : 0;
    if (length != 0 && length == character_length) {
        return true;
    }
    for (const char* named : {"Enter", "Escape", "Tab", "Backspace", "Delete"}) {
        if (std::strcmp(key, named) == 0) {
            return true;
        }
    }
    return false;
}

EM_BOOL on_key(int /*type*/, const EmscriptenKeyboardEvent* event, void* /*data*/) {
    if (event->ctrlKey || event->altKey || event->metaKey || !is_character_key(event->key)) {
        return EM_FALSE;
    }
    if (std::strcmp(event->key, "f") == 0) {
        toggle_full_screen();
        return EM_TRUE;
    }
    if (!ended && options.mode != PageMode::Frame) {
        ended = true;
        hide_hint();
        show_message("Ended. Reload the page to play it again.");
        set_page_data("ended", "key");
    }
    return EM_TRUE;
}

EM_BOOL on_double_click(int /*type*/, const EmscriptenMouseEvent* /*event*/, void* /*data*/) {
    toggle_full_screen();
    return EM_TRUE;
}

// A context lost is asked back (by taking the event's default), and the page waits for it, saying
// what to do where the browser never gives it back.
EM_BOOL on_context_lost(int /*type*/, const void* /*reserved*/, void* /*data*/) {
    context_lost = true;
    if (!ended) {
        show_message(
            "The browser took the page's WebGL away; reload the page if it does not come "
            "back.");
    }
    set_page_data("contextLost", "yes");
    return EM_TRUE;
}

EM_BOOL on_context_restored(int /*type*/, const void* /*reserved*/, void* /*data*/) {
    rebuild_webgl();
    set_scene_blending();
    context_lost = false;
    remove_page_data("contextLost");
    set_page_data("contextsRestored", std::to_string(++contexts_restored).c_str());
    if (!ended) {
        hide_message();
    }
    if (options.mode == PageMode::Frame) {
        draw(options.width, options.height);
        wait_for_webgl();
    } else if (options.mode == PageMode::Play) {
        canvas_width = 0;  // the next frame draws whether or not a step is due
    }
    return EM_TRUE;
}

}  // namespace

int main() {
    std::string query(static_cast<std::size_t>(query_length()) + 1, '\0');
    read_query(query.data(), static_cast<int>(query.size()));
    query.pop_back();
    std::string error;
    if (!read_page_options(query, options, error)) {
        refuse(error);
        return 0;
    }
    if (!options.ignored_names.empty()) {
        std::string names;
        for (const std::string& name : options.ignored_names) {
            names += (names.empty() ? "" : ", ") + quoted(name);
        }
        warn_in_console(("Tamsel: left aside what the page does not know in its address: " + names +
                         " (it takes seed, fps, frame, size and bench)")
                            .c_str());
    }

    if (options.width != 0) {
        canvas_width = options.width;
        canvas_height = options.height;
        size_canvas(canvas_width, canvas_height);
    } else {
        follow_window();
    }
    // A captured frame is the canvas's own pixels, for a test to read; played, it is the
    // screen's.
    const bool frame_mode = options.mode == PageMode::Frame;
    if (!open_webgl(frame_mode ? FrameTransfer::Copied : FrameTransfer::TurnedOverOnScreen,
                    frame_mode, error)) {
        refuse(error);
        return 0;
    }
    if (!frame_mode) {
        show_canvas_turned_over();
    }
    set_scene_start_values();
    seed_random(options.seed_given || options.mode == PageMode::Frame ? options.seed
                                                                      : calendar_seed());
    compile_scene();

    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, on_key);
    emscripten_set_dblclick_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE,
                                     on_double_click);
    emscripten_set_webglcontextlost_callback("#tamsel", nullptr, EM_FALSE, on_context_lost);
    emscripten_set_webglcontextrestored_callback("#tamsel", nullptr, EM_FALSE, on_context_restored);
    switch (options.mode) {
        case PageMode::Frame:
            draw_one_capture_frame();
            break;
        case PageMode::Bench:
            if (options.width == 0) {
                follow_window();
            }
            bench_started_ms = emscripten_get_now();
            emscripten_async_call(bench_slice, nullptr, 0);
            break;
        case PageMode::Play:
            show_hint();
            emscripten_request_animation_frame_loop(on_animation_frame, nullptr);
            break;
    }
    return 0;
}
