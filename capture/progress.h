// Progress on standard error: a bar with the frames done of all, frames a second and the time
// left, redrawn in place on a terminal at most ten times a second, as wide as the terminal is at
// each redraw, and a one-line summary at the end. Written as lines, at most one a second, where
// standard error is not a terminal.
#pragma once

#include <chrono>
#include <string>

struct Progress {
    bool shown = false;
    bool terminal = false;
    int total = 0;        // frames to pass through the pipeline, over all passes
    int done_before = 0;  // in passes already finished
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point last_drawn;
    bool drawn = false;
};

// Shown on a terminal, or anywhere when `forced`, unless `quiet`.
void start_progress(Progress& progress, bool forced, bool quiet, int total);

// Redraws the bar if it is time to; `done` counts the current pass's frames.
void show_progress(int done, void* progress);

// Ends a pass of the pipeline that passed `frames`.
void end_progress_pass(Progress& progress, int frames);

// Seconds since start_progress.
double progress_seconds(const Progress& progress);

// Replaces the bar with the summary line (after "tamsel-capture: ").
void finish_progress(Progress& progress, const std::string& summary);

// Clears the bar, as before a message.
void clear_progress(Progress& progress);
