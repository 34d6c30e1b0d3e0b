// One frame, as the GL receives it.
#include <gtest/gtest.h>

#include <GL/glut.h>

#include <cstring>
#include <vector>

#include "app/frame.h"
#include "tests/scene_fixture.h"

namespace {

class Frame : public StartedScene {
  protected:
    void SetUp() override {
        // The base class starts the scene first, so that the values below are the ones a test
        // draws with.
        StartedScene::SetUp();
        // The camera values all differ, so swapped arguments show up, and several, such as 300.1f,
        // have no exact binary form, so a change of precision shows up too.
        scene.eye_x = 1.5f;
        scene.eye_y = -2.25f;
        scene.eye_z = 300.1f;
        scene.target_x = -0.1f;
        scene.target_y = 0.3f;
        scene.target_z = -33.3f;
        scene.ring_scale = 0.8125f;
        scene.spin_degrees = 37.0f;
        scene.core_height = 123.456f;
        scene.cycle_frames = 7;
    }

    // Clears the recording first, so the result holds the calls of this one frame and none from
    // the set-up or an earlier draw. The window size is not touched here; tests set it beforehand.
    static std::vector<Call> draw() {
        recording::clear_calls();
        on_display();
        return recording::calls();
    }
};

TEST_F(Frame, DrawsTheRingsTheCoreAndThePlumeWithExactArguments) {
    // The float widened to double, which is not the same number as the double 300.1; the
    // comparison is exact.
    const double eye_z = 300.1f;
    // The order of the matrix calls matters. The inner pop undoes the first rotation and the
    // mirroring before the middle ring turns the other way, and the outer pop undoes the ring
    // scale, so that the core's height is not scaled by it. The odd cycle_frames of 7 selects list
    // 5.
    const std::vector<Call> expected = {
        {"glutGet", {GLUT_WINDOW_WIDTH}},
        {"glutGet", {GLUT_WINDOW_HEIGHT}},
        {"glDrawBuffer", {GL_BACK}},
        {"glMatrixMode", {GL_PROJECTION}},
        {"glLoadIdentity", {}},
        {"glClear", {GL_COLOR_BUFFER_BIT}},
        {"glFrustum", {-12.0, 12.0, -9.0, 9.0, 5.0, 10000.0}},
        {"glMatrixMode", {GL_MODELVIEW}},
        {"glLoadIdentity", {}},
        {"glScalef", {4, 4, 4}},
        {"gluLookAt", {1.5, -2.25, eye_z, -0.1f, 0.3f, -33.3f, 0, 1, 0}},
        {"glPushMatrix", {}},
        {"glScalef", {0.8125, 0.8125, 0.8125}},
        {"glPushMatrix", {}},
        {"glRotatef", {37, 0, 0, 1}},
        {"glScalef", {-1, 1, 1}},
        {"glCallList", {2}},
        {"glCallList", {4}},
        {"glPopMatrix", {}},
        {"glRotatef", {37, 0, 0, -1}},
        {"glCallList", {3}},
        {"glPopMatrix", {}},
        {"glTranslatef", {0, 0, 123.456f}},
        {"glCallList", {1}},
        {"glCallList", {5}},
        {"glutSwapBuffers", {}},
        {"glFlush", {}},
    };
    EXPECT_EQ(draw(), expected);
}

TEST_F(Frame, FrustumFollowsTheWindowSizeOfEachFrame) {
    struct Case {
        int width, height;
        double horizontal, vertical;
    };
    // The vertical half stays 9 and the horizontal is 9 * width / height: 480 x 640 gives 6.75.
    // With a side of 0 counted as 1, 640 x 0 gives 9 * 640 = 5760.
    const Case cases[] = {
        {640, 480, 12.0, 9.0},
        {480, 640, 6.75, 9.0},
        {500, 500, 9.0, 9.0},
        {641, 479, 12.043841361999512, 9.0},
        // The aspect factor is rounded to float before it is multiplied by 9, then rounded again:
        // 9 * 123 / 457 rounded once would be 2.4223194122314453.
        {123, 457, 2.4223196506500244, 9.0},
        {4096, 64, 576.0, 9.0},
        {1, 1, 9.0, 9.0},
        // A side of no pixels counts as one: the frustum stays finite and valid.
        {640, 0, 5760.0, 9.0},
        {0, 480, 0.01875000074505806, 9.0},
        {0, 0, 9.0, 9.0},
    };
    for (const Case& c : cases) {
        recording::set_window_size(c.width, c.height);
        draw();
        const std::vector<Call> frustum = recording::calls_named("glFrustum");
        // Must hold before frustum[0] is read.
        ASSERT_EQ(frustum.size(), 1u);
        const double h = c.horizontal;
        EXPECT_EQ(frustum[0], Call("glFrustum", {-h, h, -c.vertical, c.vertical, 5.0, 10000.0}))
            << c.width << " x " << c.height;
    }
}

TEST_F(Frame, CoreAndPlumeOnlyWhileTheCoreIsAloftThePlumeByParity) {
    struct Case {
        float core_height;
        int cycle_frames;
        std::vector<Call> tail;  // what follows the middle ring's glPopMatrix
    };
    const Call swap{"glutSwapBuffers", {}};
    const Call flush{"glFlush", {}};
    // Heights of 0 and below draw neither core nor plume, while 1e-30f, barely above 0, draws
    // both: the limit is zero itself, not some small tolerance. An odd cycle_frames picks list 5
    // and an even one list 6, with 0 counting as even.
    const Case cases[] = {
        {0.0f, 3, {swap, flush}},
        {-5.0f, 3, {swap, flush}},
        {1e-30f,
         0,
         {{"glTranslatef", {0, 0, 1e-30f}}, {"glCallList", {1}}, {"glCallList", {6}}, swap, flush}},
        {1.0f,
         1,
         {{"glTranslatef", {0, 0, 1}}, {"glCallList", {1}}, {"glCallList", {5}}, swap, flush}},
        {900.0f,
         2,
         {{"glTranslatef", {0, 0, 900}}, {"glCallList", {1}}, {"glCallList", {6}}, swap, flush}},
        {900.0f,
         2147483647,
         {{"glTranslatef", {0, 0, 900}}, {"glCallList", {1}}, {"glCallList", {5}}, swap, flush}},
    };
    for (const Case& c : cases) {
        scene.core_height = c.core_height;
        scene.cycle_frames = c.cycle_frames;
        const std::vector<Call> calls = draw();
        // The 22 calls skipped run from the first glutGet to the outer glPopMatrix. A call added
        // to or removed from that part of the frame means changing this number.
        const std::vector<Call> tail(calls.begin() + 22, calls.end());
        EXPECT_EQ(tail, c.tail) << "core at " << c.core_height << ", cycle frame "
                                << c.cycle_frames;
    }
}

// Front ends that draw into a window of their own give its size and present the frame themselves:
// the same commands, without asking the toolkit anything.
TEST_F(Frame, DrawnForAGivenSizeItIsTheDisplayCallbacksFrameWithoutToolkitOrSwap) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{640, 480}, {123, 457}, {1920, 1080}, {0, 0}};
    for (const Case& c : cases) {
        recording::set_window_size(c.width, c.height);
        std::vector<Call> displayed = draw();
        // Two calls are cut from each end below, so there must be at least four.
        ASSERT_GE(displayed.size(), 4u);
        // Drops the two glutGet calls in front and glutSwapBuffers and glFlush at the end. What
        // remains is what draw_frame has to issue by itself, from glDrawBuffer to the last display
        // list.
        displayed = {displayed.begin() + 2, displayed.end() - 2};
        recording::set_window_size(7, 7);  // what the toolkit would say must not matter
        recording::clear_calls();
        draw_frame(c.width, c.height);
        EXPECT_EQ(recording::calls(), displayed) << c.width << " x " << c.height;
    }
}

TEST_F(Frame, ReadsTheSceneWithoutChangingIt) {
    const SceneState before = scene;
    draw();
    // Comparing the whole struct also covers fields added to SceneState later, without a change
    // here.
    EXPECT_EQ(std::memcmp(&before, &scene, sizeof scene), 0);
}

}  // namespace
