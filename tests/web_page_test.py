#!/usr/bin/python3
"""The built page in headless Chromium: served from 127.0.0.1 and opened from file://.

Each test starts a browser of its own with a new profile. Run one with
    web_page_test.py WebPage.test_the_animation_moves
Settings (environment), besides web_browser.py's: TAMSEL_CAPTURE the capture tool, whose frames
the page's frame mode must match, TAMSEL_SCRATCH_DIR a folder for pictures and tables.
"""

import base64
import glob
import html.parser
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
from web_firefox import Firefox  # noqa: E402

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
        self.assertNotIn("error", state, how + query[:100])
        return state

    def frames(self):
        return int(self.browser.dataset()["frames"])

    def canvas_size(self):
        return self.browser.run("const c = document.getElementById('tamsel');"
                                "return [c.width, c.height]")

    def hide_hint(self):
        """Keeps the controls hint out of the screenshots that measure the picture."""
        self.browser.run("document.getElementById('hint').style.visibility = 'hidden'")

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
        # last, as on a high-density screen, at two device pixels a CSS pixel. A width of None
        # keeps the window's: a change of the height alone.
        shapes = [(640, 480, 1), (1200, 240, 1), (420, 560, 1), (1000, 1000, 1), (641, 479, 1),
                  (None, 360, 1), (500, 300, 2)]
        for css_width, css_height, scale in shapes:
            what = "%s x %d at %d device pixels a pixel" % (css_width or "the same width",
                                                           css_height, scale)
            with self.subTest(shape=what):
                self.browser.driver.set_window_size(800, 600)
                self.start("served")
                self.hide_hint()
                if css_width is None:
                    css_width = self.browser.run("return innerWidth")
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
                ("Escape", Keys.ESCAPE), ("Tab", Keys.TAB)]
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
        # Keys held with Control, Alt or Meta are the browser's: the page leaves their default.
        self.browser.before_each_page("""(() => {
            window.keysLeftToTheBrowser = [];
            addEventListener('keydown', (event) => {
                if (!event.defaultPrevented) keysLeftToTheBrowser.push(event.key);
            });
        })();""")
        self.start()
        for key in (Keys.ARROW_LEFT, Keys.ARROW_UP, Keys.F2, Keys.SHIFT, Keys.PAGE_DOWN):
            self.press(key)
        for modifier, key in ((Keys.CONTROL, "q"), (Keys.CONTROL, "f"), (Keys.ALT, "x")):
            ActionChains(self.browser.driver).key_down(modifier).send_keys(key).key_up(
                modifier).perform()
        frames = self.frames()
        time.sleep(0.3)
        state = self.browser.dataset()
        self.assertNotIn("ended", state)
        self.assertGreater(int(state["frames"]), frames, "it stopped stepping")
        left = self.browser.run("return keysLeftToTheBrowser")
        for key in ("q", "f", "x"):
            self.assertIn(key, left, "the page took %r held with a modifier" % key)
        self.assertIsNone(self.browser.run("return document.fullscreenElement"),
                          "Control-f went to full screen")

    def test_a_key_in_frame_mode_changes_nothing_of_the_frame(self):
        self.browser.open(self.url("served", "?frame=163&seed=1&size=320x240"))
        self.browser.wait_for(DATASET + ".frame == '163'", what="frame 163")
        before = self.browser.canvas_picture()
        for key in ("q", Keys.ENTER, Keys.ESCAPE, Keys.TAB, " "):
            self.press(key)
        time.sleep(0.3)
        self.assertNotIn("ended", self.browser.dataset())
        self.assertEqual(self.browser.run("return document.getElementById('message').innerText")
                         .strip(), "")
        self.assertTrue(self.browser.canvas_picture().rows == before.rows, "the frame changed")

    def test_frame_mode_reads_the_seed_as_given_and_seed_1_without_one(self):
        def picture(query):
            self.browser.open(self.url("served", query))
            self.browser.wait_for(DATASET + ".frame || " + DATASET + ".error", what=query)
            self.assertNotIn("error", self.browser.dataset(), query[:100])
            return self.browser.canvas_picture().rows

        # (query, the query whose picture it must be)
        # Frame 390: the second cycle, whose camera path the seed draws.
        cases = [("?frame=390&size=320x240", "?frame=390&seed=1&size=320x240"),
                 ("?&seed=5&frame=390&size=320x240", "?seed=5&frame=390&size=320x240"),
                 ("?seed=5&&frame=390&size=320x240&", "?seed=5&frame=390&size=320x240"),
                 # Names and values percent-encoded, as share tools write them.
                 ("?se%65d=%35&frame=390&size=320%78240", "?seed=5&frame=390&size=320x240"),
                 # A link as long as some sites make them, with kilobytes of their parameters.
                 ("?seed=5&frame=390&size=320x240&utm_content=" + "x" * 6000
                  + "&fbclid=" + "IwAR0" * 400, "?seed=5&frame=390&size=320x240")]
        for query, same_as in cases:
            with self.subTest(query=query[:100]):
                self.assertTrue(picture(query) == picture(same_as),
                                query[:100] + " drew another frame")
        self.assertFalse(picture("?seed=5&frame=390&size=320x240")
                         == picture("?seed=1&frame=390&size=320x240"),
                         "seeds 1 and 5 drew the same frame: the seed is not read")

    def test_fps_takes_at_most_one_step_a_slot_however_fast_frames_come(self):
        # Animation frames every millisecond or so, far faster than any display's.
        self.browser.before_each_page("""(() => {
            window.requestAnimationFrame = (callback) =>
                setTimeout(() => callback(performance.now()), 1);
        })();""")
        fps = 20
        self.start("served", "?fps=%d" % fps)
        read = "return [performance.now(), Number(%s.frames)]" % DATASET
        start, first = self.browser.run(read)
        time.sleep(2.0)
        end, last = self.browser.run(read)
        slots = (end - start) / 1000.0 * fps
        self.assertLessEqual(last - first, slots + 1, "more steps than slots of 1/%d s" % fps)
        self.assertGreaterEqual(last - first, slots / 4, "it hardly stepped")

    def test_links_as_shared_play_with_one_warning_naming_the_unknown(self):
        self.browser.before_each_page("""(() => {
            window.warnings = [];
            const warn = console.warn;
            console.warn = (...words) => { warnings.push(words.join(' ')); warn(...words); };
        })();""")
        # Long, as links from some sites are, with a space written as a form writes it.
        self.start("served", "?fbclid=IwAR0x&utm_source=mail+list&seed=5&gclid=" + "7" * 2000
                   + "&ref=news&fbclid=2")
        warnings = self.browser.run("return warnings")
        self.assertEqual(len(warnings), 1, warnings)
        for name in ("fbclid", "utm_source", "gclid", "ref"):
            self.assertIn("'%s'" % name, warnings[0])
        self.assertEqual(warnings[0].count("fbclid"), 1, warnings[0])
        self.assertNotIn("'seed'", warnings[0])

    def test_a_page_that_cannot_play_says_what_to_do(self):
        # (how it is opened, the browser's own arguments, words the message must hold)
        cases = [
            ("index.html from the disk",
             "file://" + os.path.join(self.folder, "index.html"), (), ["tamsel.html", "serve"]),
            ("no WebGL", self.url("served"), ("--disable-webgl", "--disable-3d-apis"),
             ["hardware acceleration", "--enable-unsafe-swiftshader"]),
        ]
        for what, url, arguments, words in cases:
            with self.subTest(case=what):
                with Browser(self.rasteriser, arguments) as browser:
                    browser.open(url)
                    error = browser.wait_for(DATASET + ".error", timeout=10, what=what)
                    message = browser.run(
                        "return document.getElementById('message').innerText").strip()
                    self.assertEqual(message, error.strip(), what)
                    self.assertNotIn("\n", message, what)
                    for word in words:
                        self.assertIn(word, message, what)
                    self.assertNotIn("firstFrame", browser.dataset(), what)

    def hint(self):
        return self.browser.run("const hint = document.getElementById('hint');"
                                "return [getComputedStyle(hint).display, hint.innerText,"
                                " document.documentElement.dataset.hint || '']")

    def test_the_controls_hint_shows_as_play_starts_and_fades(self):
        self.start()
        display, text, state = self.hint()
        self.assertEqual((display, state), ("block", "shown"))
        for words in ("Full screen", "f", "double click", "tap", "other key ends"):
            self.assertIn(words, text)
        self.browser.wait_for(DATASET + ".hint == 'faded'", timeout=10, what="the hint to fade")
        self.assertEqual(self.hint()[0], "none")

    def test_no_controls_hint_in_frame_or_bench_mode(self):
        for query, done in (("?frame=10&size=320x240", "frame"), ("?bench=1", "fps")):
            with self.subTest(query=query):
                self.browser.open(self.url("served", query))
                self.browser.wait_for(DATASET + "." + done, timeout=30, what=query)
                display, _, state = self.hint()
                self.assertEqual((display, state), ("none", ""), query)

    def test_the_page_as_a_shared_object(self):
        del self.server.requests[:]
        self.start("served")
        head = self.browser.run("""
            const meta = (key) => {
                const tag = document.querySelector('meta[name="' + key + '"], meta[property="'
                                                   + key + '"]');
                return tag ? tag.content : null;
            };
            const icon = document.querySelector('link[rel="icon"]');
            return {description: meta('description'), title: meta('og:title'),
                    ogDescription: meta('og:description'), image: meta('og:image'),
                    url: meta('og:url'), card: meta('twitter:card'),
                    icon: icon ? icon.href : null};""")
        for key in ("description", "title", "ogDescription", "image"):
            self.assertTrue(head[key], key)
        self.assertEqual(head["title"], "Tamsel")
        # Built without the address where it will live: the image named beside the page, so that
        # it is found wherever the folder goes, and no address of its own.
        self.assertEqual(head["image"], "web-page.png")
        self.assertIsNone(head["url"])
        self.assertEqual(head["card"], "summary_large_image")
        with open(os.path.join(self.folder, "web-page.png"), "rb") as picture:
            self.assertEqual(picture.read(8), b"\x89PNG\r\n\x1a\n")
        # The favicon is the program's icon, inside the page: no request, no 404.
        prefix = "data:image/png;base64,"
        self.assertTrue(head["icon"].startswith(prefix), head["icon"][:40])
        with open(os.path.join(os.path.dirname(__file__), "..", "app", "tamsel.png"), "rb") as icon:
            self.assertEqual(base64.b64decode(head["icon"][len(prefix):]), icon.read())
        time.sleep(0.5)
        self.assertEqual([request for request in self.server.requests if request[1] != 200], [])
        self.assertEqual(sorted({path for path, _ in self.server.requests}),
                         ["/index.html", "/tamsel.js", "/tamsel.wasm"])

    def test_the_bench_runs_its_seconds_in_frames_a_second_and_takes_input(self):
        # Each frame of the scene begins with a clear of the canvas: their times are the frames'.
        self.browser.before_each_page("""(() => {
            window.clears = [];
            const clear = WebGLRenderingContext.prototype.clear;
            WebGLRenderingContext.prototype.clear = function(...rest) {
                clears.push(performance.now());
                return clear.apply(this, rest);
            };
            window.ticks = [];
            const tick = () => {
                ticks.push(performance.now());
                if (!document.documentElement.dataset.fps) setTimeout(tick, 20);
            };
            setTimeout(tick, 20);
        })();""")
        self.browser.viewport(640, 480)
        self.browser.open(self.url("served", "?bench=2"))
        fps = float(self.browser.wait_for(DATASET + ".fps", timeout=60, what="the figure"))
        clears, ticks = self.browser.run("return [clears, ticks]")
        span = (clears[-1] - clears[0]) / 1000.0
        self.assertAlmostEqual(span, 2.0, delta=0.25, msg="the bench drew for %.2f s" % span)
        self.assertAlmostEqual(fps, len(clears) / span, delta=0.05 * fps,
                               msg="%d frames in %.2f s" % (len(clears), span))
        during = [t for t in ticks if clears[0] <= t <= clears[-1]]
        gaps = [later - earlier for earlier, later in zip(during, during[1:])]
        self.assertGreater(len(during), 5, "no timer ran during the bench")
        # Slices of 50 ms; the bound leaves room for a loaded machine.
        self.assertLess(max(gaps), 400, "the page held the browser for %.0f ms" % max(gaps))

        # A key ends a long bench as soon as it is pressed.
        self.browser.open(self.url("served", "?bench=60"))
        self.browser.wait_for("window.clears && clears.length > 10", what="the bench's frames")
        pressed = time.monotonic()
        self.press("q")
        self.browser.wait_for(DATASET + ".ended == 'key'", timeout=10, what="the end by a key")
        self.assertLess(time.monotonic() - pressed, 5.0)
        self.assertNotIn("fps", self.browser.dataset())

    def test_the_bench_counts_no_frames_without_a_context_and_no_figure_if_it_stays_lost(self):
        lose = "(window.loser = window.loser || document.getElementById('tamsel')" \
               ".getContext('webgl').getExtension('WEBGL_lose_context'))"
        self.browser.viewport(640, 480)
        # Lost for a while, then back: nothing counted meanwhile, and a figure at the end.
        self.browser.open(self.url("served", "?bench=4"))
        self.browser.wait_for(DATASET + ".frames > 10", what="the bench's frames")
        self.browser.run(lose + ".loseContext()")
        self.browser.wait_for(DATASET + ".contextLost", timeout=5, what="the loss")
        frames = self.frames()
        time.sleep(0.5)
        self.assertEqual(self.frames(), frames, "the bench counted frames without a context")
        self.browser.run(lose + ".restoreContext()")
        self.browser.wait_for(DATASET + ".contextsRestored == '1'", timeout=10,
                              what="the context back")
        fps = float(self.browser.wait_for(DATASET + ".fps", timeout=30, what="the figure"))
        self.assertGreater(self.frames(), frames, "no frames after the context came back")
        self.assertNotIn("error", self.browser.dataset())
        # Every frame counted was stepped and drawn: the figure is the frames over the bench's
        # span, lost time included.
        self.assertAlmostEqual(fps, self.frames() / 4.0, delta=0.05 * fps + 1)

        # Lost for good: a message, and no figure.
        self.browser.open(self.url("served", "?bench=2"))
        self.browser.wait_for(DATASET + ".frames > 10", what="the bench's frames")
        self.browser.run(lose + ".loseContext()")
        error = self.browser.wait_for(DATASET + ".error", timeout=30, what="the bench's end")
        self.assertIn("no figure", error)
        self.assertNotIn("fps", self.browser.dataset())
        message = self.browser.run("return document.getElementById('message').innerText")
        self.assertEqual(message.strip(), error.strip())

    def test_a_frame_of_another_site_gets_full_screen_only_where_it_allows_it(self):
        # The embedding page on a port of its own: another origin than the page's.
        folder = tempfile.mkdtemp(prefix="embedding.", dir=scratch_dir())
        self.addCleanup(shutil.rmtree, folder, True)
        for name, attributes in (("bare.html", ""), ("allowing.html", ' allow="fullscreen"')):
            with open(os.path.join(folder, name), "w") as page:
                page.write('<!doctype html><title>Embedding</title>'
                           '<iframe src="%s" width="640" height="360"%s></iframe>'
                           % (self.url("served", "?seed=1"), attributes))
        site = PageServer(folder)
        self.addCleanup(site.close)
        self.assertNotEqual(site.url(""), self.server.url(""))
        message = "document.getElementById('message')"
        for name, allowed in (("bare.html", False), ("allowing.html", True)):
            with self.subTest(frame=name):
                self.browser.open(site.url(name))
                self.browser.driver.switch_to.frame(
                    self.browser.driver.find_element(By.TAG_NAME, "iframe"))
                self.browser.wait_for(DATASET + ".frames >= 2", what="the page in the frame")
                # Keys go to the frame once it has the focus, as after a click on it.
                self.browser.run("window.focus()")
                self.press("f")
                if allowed:
                    self.browser.wait_for("document.fullscreenElement", timeout=5,
                                          what="full screen in a frame that allows it")
                    self.assertNotIn("fullScreen", self.browser.dataset())
                else:
                    self.browser.wait_for(DATASET + ".fullScreen == 'refused'", timeout=5,
                                          what="the refusal")
                    text = self.browser.run("return %s.innerText" % message)
                    self.assertIn('allow="fullscreen"', text)
                    self.assertTrue(self.browser.run(
                        "return getComputedStyle(%s).display != 'none'" % message))
                    self.assertIsNone(self.browser.run("return document.fullscreenElement"))
                    # It plays on, and the line goes after a while.
                    self.browser.wait_for("getComputedStyle(%s).display == 'none'" % message,
                                          timeout=15, what="the line to go")
                    self.assertNotIn("ended", self.browser.dataset())
                self.browser.driver.switch_to.default_content()

    def test_a_lost_webgl_context_comes_back_and_plays_on(self):
        # Kept from before the loss, since a lost context gives no extensions.
        lose = "(window.loser = window.loser || document.getElementById('tamsel')" \
               ".getContext('webgl').getExtension('WEBGL_lose_context'))"
        # Frame mode: the same frame, bit for bit, drawn again on the new context.
        self.browser.open(self.url("served", "?frame=163&seed=1&size=320x240"))
        self.browser.wait_for(DATASET + ".frame == '163'", what="frame 163")
        before = self.browser.canvas_picture()
        self.browser.run(lose + ".loseContext()")
        self.browser.wait_for(DATASET + ".contextLost", timeout=5, what="the loss")
        message = self.browser.run("return document.getElementById('message').innerText")
        self.assertIn("reload", message)
        self.browser.run(lose + ".restoreContext()")
        self.browser.wait_for(DATASET + ".contextsRestored == '1'", timeout=10,
                              what="the context back")
        self.assertTrue(self.browser.canvas_picture().rows == before.rows,
                        "another frame after the context came back")
        self.assertFalse(self.browser.run(
            "return getComputedStyle(document.getElementById('message')).display != 'none'"))

        # Played: no steps while it is lost, then steps again and a picture.
        self.start("served", "?seed=1")
        self.hide_hint()
        self.browser.run(lose + ".loseContext()")
        self.browser.wait_for(DATASET + ".contextLost", timeout=5, what="the loss")
        frames = self.frames()
        time.sleep(0.3)
        self.assertEqual(self.frames(), frames, "it stepped without a context")
        self.browser.run(lose + ".restoreContext()")
        self.browser.wait_for(DATASET + ".contextsRestored == '1' && " + DATASET
                              + ".frames > %d" % (frames + 5), timeout=10, what="steps again")
        self.assertIsNotNone(self.browser.screenshot().lit_box(), "black after the restore")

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
            ("?colour=red&seed=x", "seed"), ("?seed=1&seed=2", "seed"),
            ("?size=640x480", "size"),
            ("?frame=1&size=640x480&bench=5", "bench"), ("?fps=30&frame=1&size=640x480", "fps"),
            # Values shown as decoded, and as text, never as markup.
            ("?seed=\u20ac", "seed: '\u20ac'"), ("?seed=%E2%82%AC", "seed: '\u20ac'"),
            ("?seed=%3Cb%3Ebold%3C/b%3E", "'<b>bold</b>'"), ("?seed=1%0A2", "'1\\x0a2'"),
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
                self.assertEqual(self.browser.run(
                    "return document.getElementById('message').children.length"), 0,
                    query + ": markup in the message")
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


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def gzipped_bytes(path):
    """The file's size as a server sends it: gzip -9, as scripts/bench.sh weighs it."""
    return len(subprocess.run(["gzip", "-9", "-c", path], check=True,
                              stdout=subprocess.PIPE).stdout)


class PageBuild(unittest.TestCase):
    """What the build writes, read without a browser."""

    def test_the_docs_give_the_weights_of_the_built_page(self):
        folder = page_dir()
        served = ["index.html", "tamsel.js", "tamsel.wasm"]
        gzipped = {name: gzipped_bytes(os.path.join(folder, name))
                   for name in served + ["tamsel.html"]}
        plain = {name: os.path.getsize(os.path.join(folder, name)) for name in gzipped}

        def kb(size):
            return "%.1f kB" % (size / 1000.0)

        built = ("the page's whole transfer is %s (index.html %s, tamsel.js %s, tamsel.wasm %s; "
                 "%s uncompressed), and tamsel.html, which carries the WebAssembly as text, %s "
                 "(%s uncompressed)" % (
                     kb(sum(gzipped[name] for name in served)), kb(gzipped["index.html"]),
                     kb(gzipped["tamsel.js"]), kb(gzipped["tamsel.wasm"]),
                     kb(sum(plain[name] for name in served)), kb(gzipped["tamsel.html"]),
                     kb(plain["tamsel.html"])))
        docs = os.path.join(SOURCE_DIR, "docs", "browser-page.md")
        with open(docs) as text:
            written = " ".join(text.read().split())
        pattern = built.split("(")[0].split(" is ")[0]
        self.assertTrue(pattern in written, "docs/browser-page.md no longer has its sentence on "
                        "the page's weights, which this test checks: mend the one or the other")
        self.assertTrue(built in written,
                      "docs/browser-page.md gives other weights than those of the page as built "
                      "now (gzip -9 of the files in %s, in kB of 1000 bytes). In its section "
                      "'How it is made', write: %s" % (folder, built))

    def test_the_address_to_live_at_goes_into_the_tags_and_nothing_else_can(self):
        emcmake = os.environ.get("TAMSEL_EMCMAKE") or shutil.which("emcmake")
        self.assertTrue(emcmake, "no emcmake")
        environment = dict(os.environ, NODE_PATH="/usr/share/nodejs")

        def configure(address):
            work = tempfile.mkdtemp(prefix="page-address.", dir=scratch_dir())
            self.addCleanup(shutil.rmtree, work, True)
            out = os.path.join(work, "out")
            run = subprocess.run([emcmake, "cmake", "-S", os.path.join(SOURCE_DIR, "web", "page"),
                                  "-B", os.path.join(work, "build"), "-DTAMSEL_WEB_OUTPUT=" + out,
                                  "-DTAMSEL_WEB_ADDRESS=" + address], env=environment,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            index = os.path.join(out, "index.html")
            if not os.path.isfile(index):
                return run.returncode, run.stdout, None
            with open(index) as page:
                return run.returncode, run.stdout, page.read()

        def tags(page):
            """The page's meta tags, by property or name."""
            found = {}

            class Reader(html.parser.HTMLParser):
                def handle_starttag(self, tag, attributes):
                    attributes = dict(attributes)
                    if tag == "meta" and "content" in attributes:
                        key = attributes.get("property") or attributes.get("name")
                        found[key] = attributes["content"]

            Reader().feed(page)
            return found

        status, log, page = configure("https://example.org/tamsel/")
        self.assertEqual(status, 0, log)
        head = tags(page)
        self.assertEqual(head["og:image"], "https://example.org/tamsel/web-page.png")
        self.assertEqual(head["og:url"], "https://example.org/tamsel/")
        self.assertEqual(head["twitter:card"], "summary_large_image")
        status, log, page = configure("")
        self.assertEqual(status, 0, log)
        self.assertEqual(tags(page)["og:image"], "web-page.png")
        self.assertNotIn("og:url", tags(page))

        # Each refused before anything is written, with a message that names the setting.
        for address in ('https://example.org/"><script>alert(1)</script>/',
                        "https://example.org/a'b/", "https://example.org/a&amp;b/",
                        "https://example.org/a b/", "https://example.org/tamsel",
                        "https://example.org/?x=1/", "javascript:alert(1)//x/", "example.org/",
                        "https://example.org/a;b/", "https://example.org/$(id)/",
                        "https://exa<mple.org/"):
            with self.subTest(address=address):
                status, log, page = configure(address)
                self.assertNotEqual(status, 0, address)
                self.assertIn("TAMSEL_WEB_ADDRESS", log)
                self.assertIsNone(page, address + ": a page was written")


class InFirefox(unittest.TestCase):
    """The page in Firefox ESR, Debian's own browser, on the test's private X server."""

    @classmethod
    def setUpClass(cls):
        cls.folder = page_dir()
        cls.server = PageServer(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.browser = Firefox(800, 600)
        self.addCleanup(self.browser.close)

    def start(self, url):
        self.browser.open(url)
        self.browser.wait_for(DATASET + ".firstFrame && " + DATASET + ".frames >= 2 || "
                              + DATASET + ".error", what="the first frames")
        self.assertNotIn("error", self.browser.dataset(), url[:100])

    def frames(self):
        return int(self.browser.dataset()["frames"])

    def test_it_plays_and_a_key_ends_it(self):
        for how, url in (("served", self.server.url("index.html?seed=1")),
                         ("from disk", "file://" + os.path.join(self.folder, "tamsel.html"))):
            for name in ("q", "Enter", "Escape"):
                with self.subTest(how=how, key=name):
                    self.start(url)
                    self.browser.run("document.getElementById('hint').style.visibility = "
                                     "'hidden'")
                    self.assertIn("llvmpipe", self.browser.renderer())
                    first = self.browser.screenshot()
                    frames = self.frames()
                    time.sleep(0.5)
                    second = self.browser.screenshot()
                    self.assertGreater(self.frames(), frames, how + ": no steps in half a second")
                    self.assertIsNotNone(second.lit_box(), how + ": nothing drawn")
                    self.assertNotEqual(first.rows, second.rows, how + ": the picture stood still")
                    self.browser.press(name)
                    self.browser.wait_for(DATASET + ".ended == 'key'", timeout=5,
                                          what="the end after " + name)
                    message = self.browser.run(
                        "return document.getElementById('message').innerText")
                    self.assertIn("reload", message.lower(), name + ": " + repr(message))
                    frames = self.frames()
                    time.sleep(0.3)
                    self.assertEqual(self.frames(), frames, name + ": it went on stepping")

    def test_in_full_screen_the_first_escape_is_the_browsers_and_the_second_ends_it(self):
        self.start(self.server.url("index.html?seed=1"))
        self.browser.press("f")
        self.browser.wait_for("document.fullscreenElement", timeout=5, what="full screen")
        self.browser.press("Escape")
        self.browser.wait_for("!document.fullscreenElement", timeout=5,
                              what="the window again after Escape")
        frames = self.frames()
        time.sleep(0.5)
        self.assertNotIn("ended", self.browser.dataset(), "the first Escape ended it")
        self.assertGreater(self.frames(), frames, "it stopped stepping")
        self.browser.press("Escape")
        self.browser.wait_for(DATASET + ".ended == 'key'", timeout=5, what="the second Escape")

    def test_a_link_as_shared_plays(self):
        # Long, with the names that sites add, percent-encoded as share tools write it.
        shared = ("?fbclid=IwAR0x&utm_source=mail+list&se%65d=%35&gclid=" + "7" * 3000
                  + "&ref=news")
        self.start(self.server.url("index.html" + shared))
        frames = self.frames()
        time.sleep(0.3)
        self.assertGreater(self.frames(), frames, "no steps")

        # The seed in it is read: frame 390 (of the second cycle, whose path the seed draws) is
        # seed 5's.
        def picture(query):
            self.browser.open(self.server.url("index.html" + query))
            self.browser.wait_for(DATASET + ".frame || " + DATASET + ".error", what=query[:100])
            self.assertNotIn("error", self.browser.dataset(), query[:100])
            return self.browser.canvas_picture().rows

        self.assertTrue(picture(shared + "&frame=390&size=320x240")
                        == picture("?seed=5&frame=390&size=320x240"), "another seed's frame")
        self.assertFalse(picture("?seed=1&frame=390&size=320x240")
                         == picture("?seed=5&frame=390&size=320x240"), "the seed is not read")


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

    def match(self, rasteriser, how, accept, criterion, extensions_withheld=(), in_firefox=False):
        table = ["| Frame | Largest difference | Pixels identical | Pixels differing | PSNR |",
                 "|---|---|---|---|---|"]
        failures = []
        kind = ("firefox-" if in_firefox else "") + rasteriser + "".join(
            "-without-" + name for name in extensions_withheld)
        for old in glob.glob(os.path.join(scratch_dir(), kind + "-frame-*.png")):
            os.remove(old)
        with Firefox() if in_firefox else Browser(rasteriser) as browser:
            if extensions_withheld:
                browser.withhold_webgl_extensions(extensions_withheld)
            renderer = browser.renderer()
            if in_firefox:
                # Firefox names its renderer in general terms only.
                renderer = "Firefox ESR %s, %s" % (browser.version, renderer)
                self.assertEqual(rasteriser, "llvmpipe")
            self.assertIn({"llvmpipe": "llvmpipe", "swiftshader": "SwiftShader"}[rasteriser],
                          renderer)
            if in_firefox:
                # No clip origin in Firefox's WebGL: the page turns clip y over in its shader.
                self.assertFalse(browser.run(
                    "return !!document.createElement('canvas').getContext('webgl')"
                    ".getExtension('EXT_clip_control')"))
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
                differing = round((100.0 - identical) / 100.0 * expected.width * expected.height)
                table.append("| %d | %d | %.3f %% | %d | %s |" % (
                    frame, largest, identical, differing, "identical" if psnr == float("inf")
                    else "%.1f dB" % psnr))
                if not accept(frame, largest, identical, psnr):
                    failures.append(frame)
                    write_png(os.path.join(scratch_dir(), "%s-frame-%05d.png" % (kind, frame)), got)
        withheld = "".join(", without %s" % name for name in extensions_withheld)
        report = "\n".join(["Frames of seed %d at 640 x 480 in %s through %s (%s)%s, "
                            "against tamsel-capture's:"
                            % (self.seed, "Firefox" if in_firefox else "Chromium", rasteriser,
                               renderer, withheld), ""] + table)
        print(report, flush=True)
        with open(os.path.join(scratch_dir(), "frames-%s.md" % kind), "w") as out:
            out.write(report + "\n")
        self.assertEqual(failures, [], "frames beyond %s; the page's frames are in %s"
                         % (criterion, scratch_dir()))

    # Where the core fills the view, Mesa's rasteriser draws the capture's blue-first buffer on a
    # path of its own, in fixed point, which the red-first targets that WebGL draws into never
    # take: there the page equals the capture drawn into a red-first target, and the window's
    # frame only within 2 levels. These frames keep the bound on levels and must stay close.
    eight_bit_path_frames = {200, 430}

    @classmethod
    def accept_through_llvmpipe(cls, frame, largest, identical, psnr):
        if frame in cls.eight_bit_path_frames:
            return largest <= 2 and psnr >= 50.0
        return largest <= 2 and identical >= 99.9

    llvmpipe_criterion = ("2 levels, or under 99.9 % identical pixels (50 dB on the frames that"
                          " Mesa draws in fixed point)")

    def test_frames_match_the_capture_through_llvmpipe(self):
        self.match("llvmpipe", "served", self.accept_through_llvmpipe, self.llvmpipe_criterion)

    # As in a browser whose WebGL cannot set the clip origin (Firefox's): each frame as with it
    # but for pixels centred on horizontal edges, which the rasteriser then gives to the triangle
    # on the other side (44 in frame 163), since WebGL draws into no target whose rule is the
    # capture's without the extension.
    def test_frames_match_the_capture_without_clip_control(self):
        def accept(frame, largest, identical, psnr):
            if frame in self.eight_bit_path_frames:
                return largest <= 2 and psnr >= 50.0
            return largest <= 2 and identical >= 99.9 or identical >= 99.98

        self.match("llvmpipe", "served", accept,
                   self.llvmpipe_criterion + ", or 99.98 % identical pixels",
                   extensions_withheld=("EXT_clip_control",))

    # Firefox, whose WebGL has no EXT_clip_control: held to the bound of the test above.
    def test_frames_match_the_capture_in_firefox(self):
        def accept(frame, largest, identical, psnr):
            if frame in self.eight_bit_path_frames:
                return largest <= 2 and psnr >= 50.0
            return largest <= 2 and identical >= 99.9 or identical >= 99.98

        self.match("llvmpipe", "served", accept,
                   self.llvmpipe_criterion + ", or 99.98 % identical pixels", in_firefox=True)

    def test_frames_match_the_capture_through_swiftshader(self):
        self.match("swiftshader", "from disk",
                   lambda frame, largest, identical, psnr: psnr >= 40.0, "a PSNR of 40 dB")


if __name__ == "__main__":
    unittest.main()
