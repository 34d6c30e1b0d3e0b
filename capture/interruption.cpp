#include "capture/interruption.h"

#include <signal.h>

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
        sigaction(number, &action, nullptr);
    }
}

int interruption() {
    return caught;
}
