#include "saver/endings.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

// How long the clean-up may take once a signal has been noted: closing the display waits for the
// X server, and a server that has stopped answering must not keep the saver alive.
constexpr unsigned clean_up_seconds = 2;

volatile std::sig_atomic_t noted_signal = 0;
volatile std::sig_atomic_t deferring = 0;
int wakeup_pipe[2] = {-1, -1};

// Async-signal-safe: the default action back, and the signal again, which ends the process.
[[noreturn]] void end_now_by(int number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(number, &default_action, nullptr);
    // Inside its own handler the signal is held back: pending once raised, taken when let in.
    raise(number);
    sigset_t only_it;
    sigemptyset(&only_it);
    sigaddset(&only_it, number);
    sigprocmask(SIG_UNBLOCK, &only_it, nullptr);
    _exit(128 + number);  // not reached: the default action of each ending signal ends the process
}

void on_ending_signal(int number) {
    if (deferring == 0 || noted_signal != 0) {
        end_now_by(number);
    }
    noted_signal = number;
    const int saved_errno = errno;
    const char byte = 0;
    const ssize_t written = write(wakeup_pipe[1], &byte, 1);
    static_cast<void>(written);
    alarm(clean_up_seconds);
    errno = saved_errno;
}

// The clean-up's timer; one that comes from outside before any ending signal is taken for an
// ending signal of its own, and ends the saver as they do.
void on_alarm(int number) {
    if (noted_signal != 0) {
        end_now_by(noted_signal);
    }
    on_ending_signal(number);
}

void catch_signal(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Xlib and the GL take up their own waits again; the loop's poll returns, which is enough.
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

}  // namespace

void catch_ending_signals() {
    if (pipe2(wakeup_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeup_pipe[0] = wakeup_pipe[1] = -1;
    }
    catch_signal(SIGALRM, on_alarm);
    sigset_t let_in;
    sigemptyset(&let_in);
    sigaddset(&let_in, SIGALRM);
    for (const int number : ending_signals) {
        struct sigaction inherited {};
        sigaction(number, nullptr, &inherited);
        if (inherited.sa_handler != SIG_IGN) {
            catch_signal(number, on_ending_signal);
            sigaddset(&let_in, number);
        }
    }
    // A mask that the parent left holding one back would keep it from ever ending the saver, or
    // a hung clean-up from ever being cut short.
    sigprocmask(SIG_UNBLOCK, &let_in, nullptr);
}

void defer_ending_signals() {
    deferring = 1;
}

int ending_signal() {
    return noted_signal;
}

int ending_wakeup() {
    return wakeup_pipe[0];
}

void end_by_ending_signal() {
    const int number = noted_signal;
    if (number != 0) {
        end_now_by(number);
    }
}
