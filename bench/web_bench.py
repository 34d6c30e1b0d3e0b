#!/usr/bin/python3
"""Times the built page in headless Chromium for scripts/bench.sh; prints one figure a line.

Usage: web_bench.py WEB_DIR fps SECONDS llvmpipe|swiftshader
           the page's own bench mode (?bench=SECONDS) at 640 x 480: frames a second
       web_bench.py WEB_DIR paced SECONDS
           ?fps=60 after a second of warm-up: scene steps a second over SECONDS
       web_bench.py WEB_DIR first-frame COUNT served|from-disk
           COUNT loads in a browser that has loaded the page once: ms from navigation to the
           first frame drawn
llvmpipe needs the X server of DISPLAY (bench.sh runs on one).
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from web_browser import Browser, PageServer  # noqa: E402

DATASET = "document.documentElement.dataset"


def page_fps(browser, server, seconds):
    browser.open(server.url("index.html?bench=%d" % seconds))
    fps = browser.wait_for(DATASET + ".fps || " + DATASET + ".error", timeout=seconds + 60,
                           what="the bench's figure")
    if "fps" not in browser.dataset():
        return []  # its error, below
    size = browser.run("const c = document.getElementById('tamsel'); return [c.width, c.height]")
    if size != [640, 480]:
        sys.exit("web_bench.py: the bench drew at %d x %d, not 640 x 480" % tuple(size))
    return [float(fps)]


def paced_rate(browser, server, seconds):
    browser.open(server.url("index.html?fps=60"))
    browser.wait_for(DATASET + ".firstFrame", what="the first frame")
    time.sleep(1.0)
    read = "return [performance.now(), Number(%s.frames)]" % DATASET
    start, first = browser.run(read)
    time.sleep(seconds)
    end, last = browser.run(read)
    return [(last - first) / ((end - start) / 1000.0)]


def first_frames(browser, server, count, how):
    folder = os.environ["TAMSEL_WEB_DIR"]
    url = (server.url("index.html") if how == "served"
           else "file://" + os.path.join(folder, "tamsel.html"))
    figures = []
    for load in range(count + 1):
        browser.open(url)
        figure = float(browser.wait_for(DATASET + ".firstFrame", what="the first frame"))
        if load > 0:
            figures.append(figure)
    return figures


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    folder, mode, amount = os.path.abspath(argv[1]), argv[2], int(argv[3])
    os.environ["TAMSEL_WEB_DIR"] = folder
    rasteriser = argv[4] if mode == "fps" else "llvmpipe"
    server = PageServer(folder)
    try:
        with Browser(rasteriser) as browser:
            browser.viewport(640, 480)
            if mode == "fps":
                figures = page_fps(browser, server, amount)
            elif mode == "paced":
                figures = paced_rate(browser, server, amount)
            elif mode == "first-frame":
                figures = first_frames(browser, server, amount, argv[4])
            else:
                sys.exit(__doc__)
            # A refusal, or a bench whose WebGL context was lost for good and gives no figure.
            error = browser.dataset().get("error")
            if error:
                sys.exit("web_bench.py: the page gave no figure: " + error)
    finally:
        server.close()
    for figure in figures:
        print("%.3f" % figure)


if __name__ == "__main__":
    main(sys.argv)
