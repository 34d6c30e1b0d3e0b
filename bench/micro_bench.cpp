// The program's own work, with the GL, GLU and the toolkit replaced by the recording stand-in of
// the tests: no GL work is timed, only the program's and the stand-in's recording of each command.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/frame.h"
#include "app/scene_state.h"
#include "app/start_up.h"
#include "choreography/clock.h"
#include "choreography/timeline.h"
#include "tests/recording_gl.h"

namespace {

void start_program() {
    recording::reset();
    scene = SceneState{};
    static char program_name[] = "tamsel";
    char* argv[] = {program_name, nullptr};
    int argc = 1;
    start_up(&argc, argv);
}

void run_idle_calls(benchmark::State& state) {
    start_program();
    for (auto _ : state) {
        on_idle();
        recording::clear_calls();  // only the redisplay request is recorded
    }
}

// One frame's work, on the system's clock as the program runs it: three clock readings among it.
void idle_call(benchmark::State& state) {
    use_tick_source(steady_ticks);
    run_idle_calls(state);
}
BENCHMARK(idle_call);

// The same without the system's clock: a stand-in that advances 1 us a reading, so that the
// cycle still runs through its phases.
std::uint64_t stand_in_ticks = 0;
std::uint64_t stand_in_clock() {
    return stand_in_ticks += 10;
}

void idle_call_stand_in_clock(benchmark::State& state) {
    use_tick_source(stand_in_clock);
    run_idle_calls(state);
    use_tick_source(steady_ticks);
}
BENCHMARK(idle_call_stand_in_clock);

// The heaviest frame: the rings at full size and the core with its plume aloft.
void frame_issue(benchmark::State& state) {
    start_program();
    scene.ring_scale = 1.0f;
    scene.spin_degrees = 37.0f;
    scene.core_height = 420.0f;
    for (auto _ : state) {
        on_display();
        recording::clear_calls();
    }
}
BENCHMARK(frame_issue);

// The whole of start-up, which is all but a few commands the six lists.
void start_up_lists(benchmark::State& state) {
    for (auto _ : state) {
        start_program();
    }
}
BENCHMARK(start_up_lists)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
