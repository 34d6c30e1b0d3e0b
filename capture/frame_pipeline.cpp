#include "capture/frame_pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/memory_budget.h"

namespace {

enum class SlotState { Free, Drawn, Prepared };

// Two slots a worker, one it compresses and one done out of turn that waits for the sinks to take
// the frames in order, and two more: one the GL fills while the sinks hold another. Large frames
// get fewer, as the budget of frames in flight allows, but never fewer than those two, which
// keep the GL drawing while a frame is encoded.
constexpr int spare_slots = 2;
constexpr auto poll_interval = std::chrono::milliseconds(50);

struct Ring {
    const PipelineSetup* setup = nullptr;
    std::vector<FrameSlot> slots;
    std::vector<SlotState> states;
    std::vector<int> sinks_left;  // per slot: sinks still to take its frame
    std::mutex lock;
    // Each kind of thread waits on its own condition, so that a change wakes only those that it
    // concerns: a frame drawn one worker, a frame prepared the sinks, a slot freed the caller.
    std::condition_variable frame_drawn;
    std::condition_variable frame_prepared;
    std::condition_variable slot_freed;
    int next_to_prepare = 0;
    int frames_done = 0;
    bool stopping = false;
    bool failed = false;
    std::string error;
};

std::size_t slot_of(const Ring& ring, int frame) {
    return static_cast<std::size_t>(frame) % ring.slots.size();
}

bool holds(const Ring& ring, int frame, SlotState state) {
    const std::size_t slot = slot_of(ring, frame);
    return ring.states[slot] == state && ring.slots[slot].number == frame;
}

void wake_all(Ring& ring) {
    ring.frame_drawn.notify_all();
    ring.frame_prepared.notify_all();
    ring.slot_freed.notify_all();
}

// Called with the lock held.
void fail(Ring& ring, const std::string& error) {
    if (!ring.failed) {
        ring.failed = true;
        ring.error = error;
    }
    ring.stopping = true;
    wake_all(ring);
}

// Called with the lock held: the frame has passed its last stage.
void release(Ring& ring, std::size_t slot) {
    ring.states[slot] = SlotState::Free;
    ++ring.frames_done;
    ring.slot_freed.notify_one();
}

// Called with the lock held.
void mark_prepared(Ring& ring, std::size_t slot) {
    ring.states[slot] = SlotState::Prepared;
    ring.frame_prepared.notify_all();
}

void run_worker(Ring& ring) {
    std::unique_lock<std::mutex> guard(ring.lock);
    for (;;) {
        ring.frame_drawn.wait(guard, [&] {
            return ring.stopping || ring.next_to_prepare >= ring.setup->frames ||
                   holds(ring, ring.next_to_prepare, SlotState::Drawn);
        });
        if (ring.stopping || ring.next_to_prepare >= ring.setup->frames) {
            return;
        }
        const std::size_t slot = slot_of(ring, ring.next_to_prepare++);
        if (ring.next_to_prepare < ring.setup->frames &&
            holds(ring, ring.next_to_prepare, SlotState::Drawn)) {
            ring.frame_drawn.notify_one();  // the next one is there too
        }
        guard.unlock();
        std::string error;
        const bool ok =
            ring.setup->prepare.run(ring.slots[slot], ring.setup->prepare.context, error);
        guard.lock();
        if (!ok) {
            fail(ring, error);
            return;
        }
        if (ring.setup->sinks.empty()) {
            release(ring, slot);
        } else {
            mark_prepared(ring, slot);
        }
    }
}

void run_sink(Ring& ring, const StageCall& sink) {
    std::unique_lock<std::mutex> guard(ring.lock);
    for (int frame = 0; frame < ring.setup->frames; ++frame) {
        ring.frame_prepared.wait(
            guard, [&] { return ring.stopping || holds(ring, frame, SlotState::Prepared); });
        if (ring.stopping) {
            return;
        }
        const std::size_t slot = slot_of(ring, frame);
        guard.unlock();
        std::string error;
        const bool ok = sink.run(ring.slots[slot], sink.context, error);
        guard.lock();
        if (!ok) {
            fail(ring, error);
            return;
        }
        if (--ring.sinks_left[slot] == 0) {
            release(ring, slot);
        }
    }
}

// Waits on the calling thread until `ready`, polling for a stop and showing progress.
template <typename Ready>
void wait_on_caller(Ring& ring, std::unique_lock<std::mutex>& guard, Ready ready) {
    const PipelineSetup& setup = *ring.setup;
    for (;;) {
        if (!ring.stopping && setup.stop_requested != nullptr && setup.stop_requested()) {
            ring.stopping = true;
            wake_all(ring);
        }
        if (setup.show_progress != nullptr) {
            setup.show_progress(ring.frames_done, setup.progress_context);
        }
        if (ring.stopping || ready()) {
            return;
        }
        ring.slot_freed.wait_for(guard, poll_interval);
    }
}

}  // namespace

int pipeline_slots(std::size_t frame_bytes, int jobs, bool prepared) {
    return frames_within(frames_in_flight_budget, frame_bytes, spare_slots,
                         2 * (prepared ? jobs : 0) + spare_slots);
}

PipelineEnd run_pipeline(const PipelineSetup& setup, std::string& error) {
    Ring ring;
    ring.setup = &setup;
    const bool prepared = setup.prepare.run != nullptr;
    const int slots = pipeline_slots(setup.frame_bytes, setup.jobs, prepared);
    // A worker more than there are slots would never find a frame to prepare.
    const int workers = prepared ? std::min(setup.jobs, slots) : 0;
    const std::size_t slot_count = static_cast<std::size_t>(slots);
    ring.slots.resize(slot_count);
    ring.states.assign(slot_count, SlotState::Free);
    ring.sinks_left.assign(slot_count, 0);
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        ring.slots[slot].number = -1;
        ring.slots[slot].bgra.resize(setup.frame_bytes);
    }

    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker) {
        threads.emplace_back(run_worker, std::ref(ring));
    }
    for (const StageCall& sink : setup.sinks) {
        threads.emplace_back(run_sink, std::ref(ring), std::cref(sink));
    }

    std::unique_lock<std::mutex> guard(ring.lock);
    for (int frame = 0; frame < setup.frames && !ring.stopping; ++frame) {
        const std::size_t slot = slot_of(ring, frame);
        wait_on_caller(ring, guard, [&] { return ring.states[slot] == SlotState::Free; });
        if (ring.stopping) {
            break;
        }
        ring.slots[slot].number = frame;
        guard.unlock();
        std::string produce_error;
        const bool ok = setup.produce.run(ring.slots[slot], setup.produce.context, produce_error);
        guard.lock();
        if (!ok) {
            fail(ring, produce_error);
            break;
        }
        ring.sinks_left[slot] = static_cast<int>(setup.sinks.size());
        if (prepared) {
            ring.states[slot] = SlotState::Drawn;
            ring.frame_drawn.notify_one();
        } else if (setup.sinks.empty()) {
            release(ring, slot);
        } else {
            mark_prepared(ring, slot);
        }
    }
    wait_on_caller(ring, guard, [&] { return ring.frames_done == setup.frames; });
    ring.stopping = true;  // the workers and sinks have nothing left; wake them to end
    wake_all(ring);
    const bool failed = ring.failed;
    const bool all_done = ring.frames_done == setup.frames;
    guard.unlock();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failed) {
        error = ring.error;
        return PipelineEnd::Failed;
    }
    return all_done ? PipelineEnd::Done : PipelineEnd::Stopped;
}
