"""The browser page's picture for docs/: the page itself in headless Chromium, drawing with its own
SwiftShader, opened from disk at 960 x 540 in frame mode on frame 380 of seed 1 (the second cycle's
camera path, the core aloft), so that every run shows the same frame.

Usage: page-picture.py PAGE_DIR OUT.png (the browser and its driver as tests/web_browser.py finds
them)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from web_browser import Browser, write_png  # noqa: E402

DATASET = "document.documentElement.dataset"
FRAME, SEED, WIDTH, HEIGHT = 380, 1, 960, 540


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: page-picture.py PAGE_DIR OUT.png")
    page = os.path.join(os.path.abspath(sys.argv[1]), "tamsel.html")
    if not os.path.isfile(page):
        sys.exit("page-picture.py: no built page at " + page)
    with Browser("swiftshader") as browser:
        browser.viewport(WIDTH, HEIGHT)
        browser.open("file://%s?frame=%d&seed=%d&size=%dx%d" % (page, FRAME, SEED, WIDTH, HEIGHT))
        browser.wait_for(DATASET + ".frame == '%d' || " % FRAME + DATASET + ".error",
                         what="frame %d" % FRAME)
        error = browser.dataset().get("error")
        if error:
            sys.exit("page-picture.py: the page refused its address: " + error)
        write_png(sys.argv[2], browser.screenshot())


if __name__ == "__main__":
    main()
