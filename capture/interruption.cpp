#include "capture/interruption.h"

#include <signal.h>

#include <cstdlib>
#include <initializer_list>

namespace {

volatile sig_atomic_t caught = 0;

void note_signal(int number) {
    if (caught == 0) {
        caught = number;
    }
}

}  // namespace

void catch_interruptions() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait that the signal breaks returns at once
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction inherited = {};
        sigaction(number, nullptr, &inherited);
        // A signal ignored by whoever started the capture is meant to let it go on: a hangup under
        // nohup, an interrupt for a job that a non-interactive shell put in the background.
        if (inherited.sa_handler != SIG_IGN) {
            sigaction(number, &action, nullptr);
        }
    }
    // Past a file size limit a write fails (EFBIG), and the capture ends as on a full disk,
    // removing what it wrote, instead of being killed half way.
    signal(SIGXFSZ, SIG_IGN);
}

int interruption() {
    return caught;
}

const char* signal_name(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

void end_by_interruption() {
    const int number = caught;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    std::_Exit(128 + number);  // not reached: the default action of the three ends the process
}
