// Frames from the GL through a bounded ring of slots: a pool of workers prepares each frame in
// any order (compressing it, for one), and sinks, each on a thread of its own, take the frames in
// order. Memory stays that of the slots, however many frames pass, and the slots stay within a
// budget of bytes (capture/memory_budget.h), however large the frames are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FrameSlot {
    int number = 0;  // of the frame in the capture, from 0
    int phase = 0;
    std::vector<std::uint8_t> bgra;     // as the GL reads it back, the top row first
    std::vector<std::uint8_t> png;      // when the frame is kept as a picture, its file's bytes
    std::vector<std::uint8_t> preview;  // and its preview frame's compressed data
};

// A stage of the pipeline, with a context of its own; false (with `error`) ends the run.
using FrameStage = bool (*)(FrameSlot& slot, void* context, std::string& error);

struct StageCall {
    FrameStage run = nullptr;
    void* context = nullptr;
};

struct PipelineSetup {
    int frames = 0;
    int jobs = 1;                  // worker threads that prepare frames
    std::size_t frame_bytes = 0;   // of a slot's bgra
    StageCall produce;             // on the calling thread, in order: the GL
    StageCall prepare;             // on any worker, in any order; none if run is null
    std::vector<StageCall> sinks;  // each in order, on a thread of its own
    // Polled between frames and at least every 50 ms while waiting, on the calling thread.
    bool (*stop_requested)() = nullptr;
    void (*show_progress)(int frames_done, void* context) = nullptr;
    void* progress_context = nullptr;
};

enum class PipelineEnd { Done, Failed, Stopped };

// The slots of `frame_bytes` each that a run holds with `jobs` workers, if it prepares frames:
// two a worker and two more, within frames_in_flight_budget (capture/memory_budget.h).
int pipeline_slots(std::size_t frame_bytes, int jobs, bool prepared);

// Runs every frame through the stages; returns when all threads have ended. On Failed, `error`
// is the first failure's message.
PipelineEnd run_pipeline(const PipelineSetup& setup, std::string& error);
