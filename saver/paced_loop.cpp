#include "saver/paced_loop.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <ctime>

#include "choreography/timeline.h"
#include "saver/frame_schedule.h"

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t ending_signal = 0;

void note_ending_signal(int number) {
    ending_signal = number;
}

bool frame_requested = false;

void request_frame() {
    frame_requested = true;
}

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Sleeps until `until_ns`, or less if the X server sends something or an ending signal comes;
// the signals get in only here, so none can slip in between a look at the flag and the sleep.
// Always lets them in once, however late the frame is.
void sleep_until(int x_connection, std::int64_t until_ns, const sigset_t& signals_open) {
    const std::int64_t left = std::max<std::int64_t>(until_ns - monotonic_ns(), 0);
    const timespec timeout = {static_cast<std::time_t>(left / 1'000'000'000),
                              static_cast<long>(left % 1'000'000'000)};
    pollfd input = {x_connection, POLLIN, 0};
    ppoll(&input, 1, &timeout, &signals_open);
}

}  // namespace

void prepare_signals() {
    struct sigaction ending {};
    ending.sa_handler = note_ending_signal;
    sigemptyset(&ending.sa_mask);
    sigset_t held;
    sigemptyset(&held);
    for (const int number : ending_signals) {
        sigaction(number, &ending, nullptr);
        sigaddset(&held, number);
    }
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

void end_by_ending_signal() {
    const int number = ending_signal;
    if (number == 0) {
        return;
    }
    signal(number, SIG_DFL);
    sigset_t only_it;
    sigemptyset(&only_it);
    sigaddset(&only_it, number);
    // Pending for this thread while held back, and taken as soon as it is let in.
    raise(number);
    pthread_sigmask(SIG_UNBLOCK, &only_it, nullptr);
    // Not reached: the default action of each ending signal ends the process.
    _exit(128 + number);
}

sigset_t ending_signals_open() {
    sigset_t signals_open;
    pthread_sigmask(SIG_BLOCK, nullptr, &signals_open);
    for (const int number : ending_signals) {
        sigdelset(&signals_open, number);
    }
    return signals_open;
}

bool ending_signal_came() {
    return ending_signal != 0;
}

int run_paced_loop(HostWindow& host, int fps, std::string& error) {
    const sigset_t signals_open = ending_signals_open();
    const int x_connection = ConnectionNumber(host.display);
    const std::int64_t origin_ns = monotonic_ns();
    for (std::int64_t slot = 0;; slot = next_slot(slot, monotonic_ns() - origin_ns, fps)) {
        const std::int64_t start_ns = origin_ns + slot_start_ns(slot, fps);
        for (bool slept = false;; slept = true) {
            switch (take_host_events(host, error)) {
                case HostEvents::NothingNew:
                    break;
                case HostEvents::Failed:
                    return 1;
                case HostEvents::WindowGone:
                case HostEvents::KeyPressed:
                case HostEvents::CloseRequested:
                    return 0;
            }
            if (ending_signal != 0) {
                return 0;
            }
            if (slept && monotonic_ns() >= start_ns) {
                break;
            }
            sleep_until(x_connection, start_ns, signals_open);
        }
        frame_requested = false;
        advance_scene(request_frame);
        if (frame_requested) {
            show_frame(host);
        }
    }
}
