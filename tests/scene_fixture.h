// Start-up through the recording stand-in, so that a test begins from the scene as the program has
// it when its event loop starts.
#pragma once

#include <gtest/gtest.h>

#include "app/scene_state.h"
#include "app/start_up.h"
#include "choreography/random_source.h"
#include "tests/fake_clock.h"
#include "tests/recording_gl.h"

inline void start_program(char* extra_argument = nullptr) {
    recording::reset();
    scene = SceneState{};
    static char program_name[] = "tamsel";
    char* argv[] = {program_name, extra_argument, nullptr};
    int argc = extra_argument ? 2 : 1;
    start_up(&argc, argv);
}

class StartedScene : public ::testing::Test {
  protected:
    void SetUp() override {
        start_program();
        seed_random(1);
        fake_clock::install(0);
        recording::reset();
    }
};
