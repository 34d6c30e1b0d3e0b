// The Wayland host's pace against a compositor's: the rule by which a surface takes the scene's
// newest frame (takes_new_frame), played against a model of a compositor that repaints on a beat
// of its own, as sway's headless output does 16 ms after each repaint, and after each repaint
// tells every frame committed before it that it was shown. The schedule must lose no slot to a
// compositor whose beat is not in step with it, a compositor much slower than the schedule must
// get no more frames than it shows, and a surface that the compositor stops showing must soon
// cost nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "saver/frame_schedule.h"
#include "saver/options.h"
#include "saver/wayland/wayland_host.h"

namespace {

constexpr std::int64_t ms = 1'000'000;

struct Compositor {
    std::int64_t idle_ns;           // from the end of one repaint to the start of the next
    std::int64_t repaint_ns;        // the repaint, after which the frames it took are told so
    std::int64_t stops_showing_ns;  // from then on, no more callbacks (the surface is hidden)
    std::int64_t late_ns = 0;       // every third repaint takes this much longer (a busy machine)
};

struct Played {
    std::int64_t slots = 0;  // the schedule's slots in the window looked at
    std::int64_t frames_drawn = 0;
    std::int64_t frames_drawn_hidden = 0;  // drawn after the compositor stopped showing it
};

// The host's run, event by event: at each slot the scene moves on and the surface takes the new
// frame if it will; when the compositor's callbacks come it takes the frame it missed, if any. A
// frame takes `draw_ns` to draw, during which the host sees nothing else, and is committed at its
// end. Counts the slots and frames from `from_ns` to `to_ns`.
Played play(const Compositor& compositor, std::int64_t draw_ns, int fps, std::int64_t from_ns,
            std::int64_t to_ns) {
    DrawnSurface surface;
    surface.configured = true;
    int stand_in_callback = 0;  // the rule only counts the callbacks awaited
    wl_callback* const callback = reinterpret_cast<wl_callback*>(&stand_in_callback);

    Played played;
    std::uint64_t scene_frame = 0;
    std::int64_t busy_until_ns = 0;
    std::vector<std::int64_t> commits_ns;       // of the frames awaited, in order
    std::int64_t beat_ns = compositor.idle_ns;  // the next repaint's start
    // After a beat with nothing new, a frame committed is repainted at once.
    bool compositor_idle = false;
    int repaints = 0;
    const auto offer_frame = [&](std::int64_t now_ns) {
        if (!takes_new_frame(surface, scene_frame, fps)) {
            return;
        }
        surface.awaited_frames.push_back(callback);
        surface.drawn_frame = scene_frame;
        busy_until_ns = now_ns + draw_ns;
        commits_ns.push_back(busy_until_ns);
        if (compositor_idle) {
            beat_ns = std::min(beat_ns, busy_until_ns);
        }
        if (now_ns >= from_ns && now_ns < to_ns) {
            ++played.frames_drawn;
            played.frames_drawn_hidden += now_ns >= compositor.stops_showing_ns ? 1 : 0;
        }
    };
    std::int64_t slot = 0;
    std::int64_t told_ns = INT64_MAX;  // when the last repaint tells of what it took
    std::size_t taken = 0;
    for (;;) {
        const std::int64_t slot_ns = std::max(slot_start_ns(slot, fps), busy_until_ns);
        const std::int64_t tell_ns =
            told_ns == INT64_MAX ? INT64_MAX : std::max(told_ns, busy_until_ns);
        if (std::min({beat_ns, tell_ns, slot_ns}) >= to_ns) {
            return played;
        }
        if (beat_ns <= tell_ns && beat_ns <= slot_ns) {
            taken = static_cast<std::size_t>(
                std::count_if(commits_ns.begin(), commits_ns.end(),
                              [&](std::int64_t commit_ns) { return commit_ns <= beat_ns; }));
            compositor_idle = taken == 0 || beat_ns >= compositor.stops_showing_ns;
            if (!compositor_idle) {
                told_ns = beat_ns + compositor.repaint_ns +
                          (++repaints % 3 == 0 ? compositor.late_ns : 0);
                beat_ns = told_ns + compositor.idle_ns;
            } else {
                beat_ns += compositor.idle_ns;
            }
        } else if (tell_ns <= slot_ns) {
            const auto told = static_cast<std::ptrdiff_t>(taken);
            surface.awaited_frames.erase(surface.awaited_frames.begin(),
                                         surface.awaited_frames.begin() + told);
            commits_ns.erase(commits_ns.begin(), commits_ns.begin() + told);
            note_frame_shown(surface, static_cast<std::uint32_t>(told_ns / ms));
            told_ns = INT64_MAX;
            offer_frame(tell_ns);
        } else {
            ++scene_frame;
            played.slots += slot_start_ns(slot, fps) >= from_ns ? 1 : 0;
            offer_frame(slot_ns);
            ++slot;
        }
    }
}

constexpr std::int64_t never = INT64_MAX;

TEST(WaylandPacing, ACompositorOnABeatOfItsOwnCostsTheScheduleNoSlot) {
    const struct Case {
        const char* what;
        Compositor compositor;
        std::int64_t draw_ns;
    } cases[] = {
        {"sway's headless output at 640 x 480", {16 * ms, ms / 5, never}, ms},
        {"sway's headless output at 1920 x 1080", {16 * ms, ms, never}, 5 * ms / 2},
        {"a display a little slower than the schedule", {15'700'000, ms, never}, 4 * ms},
        {"a display as fast as the schedule", {15'666'667, ms, never}, 4 * ms},
        {"a display of 59.8 Hz at 1920 x 1080", {15'722'408, ms, never}, 13 * ms / 2},
        {"a slow frame on a fast display", {7 * ms, ms, never}, 12 * ms},
        {"sway's headless output on a busy machine", {16 * ms, ms, never, 3 * ms}, 4 * ms},
    };
    for (const Case& c : cases) {
        const Played played = play(c.compositor, c.draw_ns, 60, 1'000 * ms, 11'000 * ms);
        EXPECT_EQ(played.slots, 600) << c.what;
        EXPECT_GE(played.frames_drawn, played.slots - 1) << c.what;
    }
}

TEST(WaylandPacing, ACompositorMuchSlowerThanTheScheduleSetsThePaceAlone) {
    const struct Case {
        const char* what;
        Compositor compositor;
        std::int64_t shown_a_second;
    } cases[] = {
        {"a display of 50 Hz", {19 * ms, ms, never}, 50},
        {"a display of 30 Hz", {32'333'333, ms, never}, 30},
        {"a display of 25 Hz", {39 * ms, ms, never}, 25},
    };
    for (const Case& c : cases) {
        const Played played = play(c.compositor, 4 * ms, 60, 1'000 * ms, 11'000 * ms);
        EXPECT_EQ(played.slots, 600) << c.what;
        EXPECT_GE(played.frames_drawn, 10 * c.shown_a_second - 1) << c.what;
        EXPECT_LE(played.frames_drawn, 10 * c.shown_a_second + 1) << c.what;
    }
}

TEST(WaylandPacing, ASurfaceNoLongerShownIsDrawnAtMostTwiceMore) {
    const Played played = play({16 * ms, ms, 2'000 * ms}, 4 * ms, 60, 0, 11'000 * ms);
    EXPECT_LE(played.frames_drawn_hidden, 2);
    EXPECT_GE(played.frames_drawn, 110);
}

}  // namespace

namespace {

// The wallpaper's pace is 20 frames a second unless --fps says otherwise, wherever it stands on
// the command line; the other modes keep their 60.
TEST(WaylandPacing, TheWallpapersPaceYieldsToAnFpsGiven) {
    const struct {
        std::vector<std::string> words;
        int fps;
    } cases[] = {
        {{"--wallpaper"}, 20},
        {{"--wallpaper", "--fps", "60"}, 60},
        {{"--fps", "60", "--wallpaper"}, 60},
        {{"--fps", "5", "--wallpaper"}, 5},
        {{"--cover"}, 60},
        {{"--cover", "--fps", "30"}, 30},
        {{}, 60},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"tamsel-saver"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        SaverOptions options;
        std::string error;
        ASSERT_EQ(
            parse_options(static_cast<int>(words.size()), argv.data(), nullptr, options, error),
            ParseResult::Run)
            << error;
        EXPECT_EQ(options.fps, c.fps) << words.size() - 1 << " words, the last " << words.back();
    }
}

}  // namespace
