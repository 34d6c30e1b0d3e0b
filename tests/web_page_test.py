#!/usr/bin/python3
"""The built page in headless Chromium: served from 127.0.0.1 and opened from file://.

Each test starts a browser of its own with a new profile. Run one with
    web_page_test.py WebPage.test_the_animation_moves
Settings (environment), besides web_browser.py's: TAMSEL_CAPTURE the capture tool, whose frames
the page's frame mode must match, TAMSEL_SCRATCH_DIR a folder for pictures and tables.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

from web_browser import Browser, PageServer, compare, page_dir, read_png, write_png  # noqa: E402

DATASET = "document.documentElement.dataset"


def scratch_dir():
    folder = os.environ.get("TAMSEL_SCRATCH_DIR") or tempfile.gettempdir()
    folder = os.path.join(folder, "web")
    os.makedirs(folder, exist_ok=True)
    return folder


def full_size_ring_radius(height):
    # In the first cycle the camera looks straight down, so at full size the rings show as a disc
    # around the centre whose radius is (165 / 256) * (5 / 9) of half the picture's height.
    return 165.0 / 256.0 * 5.0 / 9.0 * height / 2.0


class WebPage(unittest.TestCase):
    rasteriser = "swiftshader"

    @classmethod
    def setUpClass(cls):
        cls.folder = page_dir()
        cls.server = PageServer(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.browser = Browser(self.rasteriser)
        self.addCleanup(self.browser.close)

    def url(self, how, query=""):
        if how == "served":
            return self.server.url("index.html" + query)
        if how == "served as one file":
            return self.server.url("tamsel.html" + query)
        if how == "from disk":
            return "file://" + os.path.join(self.folder, "tamsel.html") + query
        raise ValueError(how)

    def start(self, how="served", query=""):
        """Opens the page and waits for its first frames."""
        self.browser.open(self.url(how, query))
        self.browser.wait_for(DATASET + ".firstFrame && " + DATASET + ".frames >= 2 || "
                              + DATASET + ".error", what="the first frames")
        state = self.browser.dataset()
        self.assertNotIn("error", state, how + query)
        return state

    def frames(self):
        return int(self.browser.dataset()["frames"])

    def canvas_size(self):
        return self.browser.run("const c = document.getElementById('tamsel');"
                                "return [c.width, c.height]")

    def press(self, key):
        ActionChains(self.browser.driver).send_keys(key).perform()

    def test_the_animation_moves(self):
        for how, width, height in (("served", 640, 480), ("served as one file", 640, 480),
                                   ("from disk", 960, 540)):
            with self.subTest(how=how):
                self.browser.viewport(width, height)
                self.start(how, "?seed=1")
                self.assertEqual(self.canvas_size(), [width, height], how)
                first = self.browser.screenshot()
                frames = self.frames()
                time.sleep(0.5)
                second = self.browser.screenshot()
                self.assertGreater(self.frames(), frames, how + ": no steps in half a second")
                self.assertIsNotNone(second.lit_box(), how + ": nothing drawn")
                self.assertNotEqual(first.rows, second.rows, how + ": the picture stood still")

    def test_the_rings_stay_centred_after_a_resize(self):
        # Shapes in which the whole disc fits, each a real resize of the browser's window; the
        # last, as on a high-density screen, at two device pixels a CSS pixel.
        shapes = [(640, 480, 1), (1200, 240, 1), (420, 560, 1), (1000, 1000, 1), (641, 479, 1),
                  (500, 300, 2)]
        for css_width, css_height, scale in shapes:
            what = "%d x %d at %d device pixels a pixel" % (css_width, css_height, scale)
            with self.subTest(shape=what):
                self.browser.driver.set_window_size(800, 600)
                self.start("served")
                if scale == 1:
                    # The window is the page's viewport and the browser's frame around it.
                    frame_width, frame_height = self.browser.run(
                        "return [outerWidth - innerWidth, outerHeight - innerHeight]")
                    self.browser.driver.set_window_size(css_width + frame_width,
                                                        css_height + frame_height)
                else:
                    self.browser.viewport(css_width, css_height, scale)
                width, height = css_width * scale, css_height * scale
                self.browser.wait_for("document.getElementById('tamsel').width == %d && "
                                      "document.getElementById('tamsel').height == %d"
                                      % (width, height), what="the canvas at " + what)
                box = self.wait_for_full_size_rings()
                self.assertIsNotNone(box, what + ": the rings never held still at full size")
                left, top, right, bottom = box
                box_width, box_height = right - left + 1, bottom - top + 1
                self.assertAlmostEqual(box_height / 2.0, full_size_ring_radius(height), delta=3.0,
                                       msg=what + ": lit box %r" % (box,))
                self.assertAlmostEqual(box_width, box_height, delta=3.0,
                                       msg=what + ": the disc is not round, %r" % (box,))
                self.assertAlmostEqual((left + right + 1) / 2.0, width / 2.0, delta=2.0,
                                       msg=what + ": lit box %r" % (box,))
                self.assertAlmostEqual((top + bottom + 1) / 2.0, height / 2.0, delta=2.0,
                                       msg=what + ": lit box %r" % (box,))

    def wait_for_full_size_rings(self, timeout=10.0):
        """The lit box of the first screenshot whose disc has kept its size for a fifth of a
        second in the first cycle: the rings at full size."""
        deadline = time.monotonic() + timeout
        steady, since = None, time.monotonic()
        while time.monotonic() < deadline and self.frames() < 240:
            box = self.browser.screenshot().lit_box()
            if box is None or steady is None or abs(box[3] - box[1] - steady[3] + steady[1]) > 1:
                steady, since = box, time.monotonic()
            elif time.monotonic() - since > 0.2:
                return box
            time.sleep(0.02)
        return None

    def test_a_key_with_a_character_ends_it(self):
        keys = [("q", "q"), ("Q", "Q"), ("7", "7"), ("Space", " "), ("Enter", Keys.ENTER),
                ("Escape", Keys.ESCAPE)]
        for name, key in keys:
            with self.subTest(key=name):
                self.start()
                self.press(key)
                self.browser.wait_for(DATASET + ".ended == 'key'", timeout=5,
                                      what="the end after " + name)
                message = self.browser.run("return document.getElementById('message').innerText")
                self.assertIn("reload", message.lower(), name + ": " + repr(message))
                frames = self.frames()
                time.sleep(0.3)
                self.assertEqual(self.frames(), frames, name + ": it went on stepping")

    def test_keys_without_a_character_change_nothing(self):
        self.start()
        for key in (Keys.ARROW_LEFT, Keys.ARROW_UP, Keys.F2, Keys.SHIFT, Keys.CONTROL,
                    Keys.PAGE_DOWN):
            self.press(key)
        frames = self.frames()
        time.sleep(0.3)
        state = self.browser.dataset()
        self.assertNotIn("ended", state)
        self.assertGreater(int(state["frames"]), frames, "it stopped stepping")

    def test_f_and_a_double_click_toggle_full_screen(self):
        # Every request goes on record before it reaches the browser's own; in a function of its
        # own, so that its names cannot clash with the page's.
        self.browser.before_each_page("""(() => {
            window.fullScreenCalls = [];
            const request = Element.prototype.requestFullscreen;
            Element.prototype.requestFullscreen = function(...rest) {
                fullScreenCalls.push('request ' + this.tagName);
                return request.apply(this, rest);
            };
            const exit = Document.prototype.exitFullscreen;
            Document.prototype.exitFullscreen = function(...rest) {
                fullScreenCalls.push('exit');
                return exit.apply(this, rest);
            };
        })();""")
        self.start()
        full_screen = "document.fullscreenElement === document.documentElement"
        self.press("f")
        self.browser.wait_for(full_screen, timeout=5, what="full screen after f")
        self.press("f")
        self.browser.wait_for("!document.fullscreenElement", timeout=5,
                              what="the window again after a second f")
        canvas = self.browser.driver.find_element(By.ID, "tamsel")
        ActionChains(self.browser.driver).double_click(canvas).perform()
        self.browser.wait_for(full_screen, timeout=5, what="full screen after a double click")
        self.assertEqual(self.browser.run("return fullScreenCalls"),
                         ["request HTML", "exit", "request HTML"])
        frames = self.frames()
        time.sleep(0.3)
        self.assertNotIn("ended", self.browser.dataset(), "f ended it")
        self.assertGreater(self.frames(), frames, "it stopped stepping")

    def test_bad_parameters_get_a_message_and_no_picture(self):
        # (query, a word that the message must contain)
        cases = [
            ("?seed=-1", "seed"), ("?seed=4294967296", "seed"), ("?seed=abc", "seed"),
            ("?seed=", "seed"), ("?seed=1.5", "seed"), ("?seed=0x10", "seed"),
            ("?fps=0", "fps"), ("?fps=1001", "fps"), ("?fps=sixty", "fps"),
            ("?frame=5", "size"), ("?frame=-1&seed=1&size=640x480", "frame"),
            ("?frame=x&seed=1&size=640x480", "frame"),
            ("?frame=5&seed=1&size=31x480", "size"), ("?frame=5&seed=1&size=640x4097", "size"),
            ("?frame=5&seed=1&size=640", "size"), ("?frame=5&seed=1&size=640x480x2", "size"),
            ("?bench=0", "bench"), ("?bench=601", "bench"), ("?bench=soon", "bench"),
            ("?colour=red", "colour"), ("?seed=1&seed=2", "seed"), ("?size=640x480", "size"),
            ("?frame=1&size=640x480&bench=5", "bench"), ("?fps=30&frame=1&size=640x480", "fps"),
        ]
        for query, word in cases:
            with self.subTest(query=query):
                self.browser.viewport(640, 480)
                self.browser.open(self.url("from disk", query))
                error = self.browser.wait_for(DATASET + ".error", timeout=10,
                                              what="a message for " + query)
                time.sleep(0.2)
                state = self.browser.dataset()
                message = self.browser.run("return document.getElementById('message').innerText")
                self.assertEqual(message.strip(), error.strip(), query)
                self.assertNotIn("\n", error.strip(), query + ": more than one line")
                self.assertIn(word, error, query)
                for drawn in ("firstFrame", "frame", "fps"):
                    self.assertNotIn(drawn, state, query + ": it drew")
                self.assertIn(int(state.get("frames", "0")), (0,), query + ": it stepped")
                # Nothing lit outside the message itself.
                shot = self.browser.screenshot()
                left, top, right, bottom = self.browser.run(
                    "const r = document.getElementById('message').getBoundingClientRect();"
                    "return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right),"
                    " Math.ceil(r.bottom)]")
                box = shot.lit_box()
                if box is not None:
                    self.assertTrue(left <= box[0] and top <= box[1] and box[2] < right
                                    and box[3] < bottom,
                                    "%s: lit %r outside the message %r"
                                    % (query, box, (left, top, right, bottom)))


class FrameMode(unittest.TestCase):
    """Frame N of the page against the capture's frame N: same seed, 640 x 480, 60 a second."""

    seed = 1
    # Two cycles of 240 frames: each phase of both, with the plume's frames among them. In 163 two
    # horizontal edges run through rows of pixel centres, which the rasteriser gives to the
    # capture's side only when the page draws with the capture's clip origin.
    frames = [0, 30, 60, 95, 130, 163, 165, 200, 235, 250, 300, 345, 390, 430, 475]

    @classmethod
    def setUpClass(cls):
        cls.folder = page_dir()
        cls.server = PageServer(cls.folder)
        cls.capture = tempfile.mkdtemp(prefix="capture.", dir=scratch_dir())
        subprocess.run([os.environ["TAMSEL_CAPTURE"], "--out", cls.capture, "--seed",
                        str(cls.seed), "--fps", "60", "--size", "640x480", "--frames", "480",
                        "--quiet"], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.capture, ignore_errors=True)

    def match(self, rasteriser, how, accept, criterion):
        table = ["| Frame | Largest difference | Pixels identical | PSNR |", "|---|---|---|---|"]
        failures = []
        for old in glob.glob(os.path.join(scratch_dir(), rasteriser + "-frame-*.png")):
            os.remove(old)
        with Browser(rasteriser) as browser:
            renderer = browser.renderer()
            self.assertIn({"llvmpipe": "llvmpipe", "swiftshader": "SwiftShader"}[rasteriser],
                          renderer)
            for frame in self.frames:
                query = "?frame=%d&seed=%d&size=640x480" % (frame, self.seed)
                if how == "served":
                    browser.open(self.server.url("index.html" + query))
                else:
                    browser.open("file://" + os.path.join(self.folder, "tamsel.html") + query)
                browser.wait_for(DATASET + ".frame == '%d' || " % frame + DATASET + ".error",
                                 what="frame %d" % frame)
                self.assertNotIn("error", browser.dataset(), query)
                self.assertEqual(browser.run("const c = document.getElementById('tamsel');"
                                             "return [c.width, c.height]"), [640, 480], query)
                got = browser.canvas_picture()
                with open(os.path.join(self.capture, "frame-%05d.png" % frame), "rb") as png:
                    expected = read_png(png.read())
                largest, identical, psnr = compare(expected, got)
                table.append("| %d | %d | %.3f %% | %s |" % (
                    frame, largest, identical, "identical" if psnr == float("inf")
                    else "%.1f dB" % psnr))
                if not accept(frame, largest, identical, psnr):
                    failures.append(frame)
                    write_png(os.path.join(scratch_dir(), "%s-frame-%05d.png"
                                           % (rasteriser, frame)), got)
        report = "\n".join(["Frames of seed %d at 640 x 480 in Chromium through %s (%s), "
                            "against tamsel-capture's:" % (self.seed, rasteriser, renderer), ""]
                           + table)
        print(report, flush=True)
        with open(os.path.join(scratch_dir(), "frames-%s.md" % rasteriser), "w") as out:
            out.write(report + "\n")
        self.assertEqual(failures, [], "frames beyond %s; the page's frames are in %s"
                         % (criterion, scratch_dir()))

    # Where the core fills the view, Mesa's rasteriser draws the capture's blue-first buffer on a
    # path of its own, in fixed point, which the red-first targets that WebGL draws into never
    # take: there the page equals the capture drawn into a red-first target, and the window's
    # frame only within 2 levels. These frames keep the bound on levels and must stay close.
    eight_bit_path_frames = {200, 430}

    def test_frames_match_the_capture_through_llvmpipe(self):
        def accept(frame, largest, identical, psnr):
            if frame in self.eight_bit_path_frames:
                return largest <= 2 and psnr >= 50.0
            return largest <= 2 and identical >= 99.9

        self.match("llvmpipe", "served", accept,
                   "2 levels, or under 99.9 % identical pixels (50 dB on the frames that Mesa"
                   " draws in fixed point)")

    def test_frames_match_the_capture_through_swiftshader(self):
        self.match("swiftshader", "from disk",
                   lambda frame, largest, identical, psnr: psnr >= 40.0, "a PSNR of 40 dB")


if __name__ == "__main__":
    unittest.main()
