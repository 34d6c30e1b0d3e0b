"""Headless Chromium on the built page, for the browser tests and the bench.

The page is served from 127.0.0.1 or opened from file://; Chromium draws WebGL either with its
own SwiftShader or, on the X server of DISPLAY, through Mesa's llvmpipe as the native programs
do. Pictures come back as rows of RGB bytes, read by the small PNG reader below.

Settings (environment): TAMSEL_WEB_DIR the page's folder, TAMSEL_CHROMIUM and
TAMSEL_CHROMEDRIVER the browser and its driver (else `chromium` and `chromedriver` on PATH).
"""

import base64
import functools
import http.server
import math
import os
import shutil
import struct
import tempfile
import threading
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

def page_dir():
    folder = os.environ.get("TAMSEL_WEB_DIR", "")
    if not folder or not os.path.isfile(os.path.join(folder, "tamsel.html")):
        raise RuntimeError("TAMSEL_WEB_DIR names no folder with the built page: %r" % folder)
    return os.path.abspath(folder)


def tool(setting, name):
    path = os.environ.get(setting) or shutil.which(name)
    if not path:
        raise RuntimeError("no %s: install it or set %s" % (name, setting))
    return path


class PageServer:
    """A static server for the page's folder on a free port of 127.0.0.1, in a thread."""

    def __init__(self, folder):
        self.requests = []  # (path, status) of each request, in order
        requests = self.requests

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript"}

            def log_message(self, *args):
                pass

            def log_request(self, code="-", size="-"):
                requests.append((self.path, int(code)))

        handler = functools.partial(Handler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.server.server_port, name)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def chromium_arguments(rasteriser, profile, extra=()):
    arguments = ["--headless=new", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=800,600",
                 # Animation frames and timers run on in a window that nobody looks at.
                 "--disable-background-timer-throttling", "--disable-renderer-backgrounding"]
    if rasteriser == "llvmpipe":
        # ANGLE over the system's GL on the X server of DISPLAY: Mesa's llvmpipe. Chromium
        # lists llvmpipe among the GPUs it refuses and then has no WebGL at all, hence the last.
        if not os.environ.get("DISPLAY"):
            raise RuntimeError("llvmpipe needs an X server: run through with-xvfb.sh")
        arguments += ["--use-gl=angle", "--use-angle=gl", "--ignore-gpu-blocklist"]
    elif rasteriser == "swiftshader":
        # Named, since Chromium's automatic fall back to it for WebGL is deprecated.
        arguments += ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"]
    else:
        raise ValueError("rasteriser %r" % rasteriser)
    arguments += list(extra)
    if os.geteuid() == 0:
        # Chromium refuses to start its sandbox as root.
        arguments.append("--no-sandbox")
    return arguments


class Browser:
    """One headless Chromium with a new empty profile, driven through chromedriver."""

    def __init__(self, rasteriser="swiftshader", arguments=()):
        self.rasteriser = rasteriser
        self.profile = tempfile.mkdtemp(prefix="tamsel-chromium.")
        options = webdriver.ChromeOptions()
        options.binary_location = tool("TAMSEL_CHROMIUM", "chromium")
        for argument in chromium_arguments(rasteriser, self.profile, arguments):
            options.add_argument(argument)
        service = Service(tool("TAMSEL_CHROMEDRIVER", "chromedriver"))
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_script_timeout(120)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def cdp(self, command, parameters=None):
        return self.driver.execute_cdp_cmd(command, parameters or {})

    def before_each_page(self, script):
        """Runs script in every page opened from now on, before the page's own."""
        self.cdp("Page.addScriptToEvaluateOnNewDocument", {"source": script})

    def withhold_webgl_extensions(self, names):
        """From now on, WebGL in every page acts as if it had none of the extensions named."""
        self.before_each_page("""(() => {
            const withheld = %r.map((name) => name.toLowerCase());
            for (const context of [WebGLRenderingContext, self.WebGL2RenderingContext]) {
                if (!context) continue;
                const get = context.prototype.getExtension;
                context.prototype.getExtension = function(name) {
                    return withheld.includes(String(name).toLowerCase()) ? null
                                                                         : get.call(this, name);
                };
                const list = context.prototype.getSupportedExtensions;
                context.prototype.getSupportedExtensions = function() {
                    const all = list.call(this);
                    return all && all.filter((name) => !withheld.includes(name.toLowerCase()));
                };
            }
        })();""" % [str(name) for name in names])

    def viewport(self, width, height, scale=1):
        """A viewport of width x height CSS pixels at the given device pixel ratio."""
        self.cdp("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": False})

    def open(self, url):
        self.driver.get(url)

    def run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def dataset(self):
        return self.run("return Object.assign({}, document.documentElement.dataset)")

    def wait_for(self, condition, timeout=20.0, what=None):
        """Waits until the script expression is truthy and returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.run("return (" + condition + ")")
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("waited %.0f s for %s; the page's state: %r"
                                     % (timeout, what or condition, self.dataset()))
            time.sleep(0.02)

    def renderer(self):
        """The GL renderer that draws the page's WebGL, as the browser names it."""
        return self.run("""
            const gl = document.createElement('canvas').getContext('webgl');
            if (!gl) return 'no WebGL';
            const info = gl.getExtension('WEBGL_debug_renderer_info');
            return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : 'unnamed';""")

    def screenshot(self):
        """What the browser shows of the page, as an Image of RGB rows."""
        # Fast PNGs filter every line Up, which the reader below undoes a line at a time.
        shot = self.cdp("Page.captureScreenshot", {"format": "png", "optimizeForSpeed": True})
        return read_png(base64.b64decode(shot["data"]))

    def canvas_picture(self):
        """The canvas's picture through toDataURL, as an Image of RGB rows."""
        url = self.run("return document.getElementById('tamsel').toDataURL('image/png')")
        prefix = "data:image/png;base64,"
        if not url.startswith(prefix):
            raise AssertionError("toDataURL gave %r" % url[:40])
        return read_png(base64.b64decode(url[len(prefix):]))


class Image:
    """width x height pixels as rows of RGB bytes, top row first."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def lit_box(self):
        """(left, top, right, bottom) around every pixel that is not black; None if all is."""
        black = bytes(3 * self.width)
        lit = [y for y, row in enumerate(self.rows) if row != black]
        if not lit:
            return None
        left, right = self.width, -1
        for y in lit:
            row = self.rows[y]
            stripped = row.lstrip(b"\0")
            first = (len(row) - len(stripped)) // 3
            last = (len(row.rstrip(b"\0")) - 1) // 3
            left, right = min(left, first), max(right, last)
        return left, lit[0], right, lit[-1]


def _unfilter(kind, line, previous, stride):
    """One PNG scanline back from its filter (the five of PNG's method 0)."""
    if kind == 0:
        return line
    out = bytearray(line)
    n = len(out)
    if kind == 1:
        for i in range(stride, n):
            out[i] = (out[i] + out[i - stride]) & 255
    elif kind == 2:
        # Bytewise sums without carries between bytes, the whole line at once.
        a, b = int.from_bytes(line, "big"), int.from_bytes(previous, "big")
        low = int.from_bytes(b"\x7f" * n, "big")
        total = ((a & low) + (b & low)) ^ ((a ^ b) & ~low & ((1 << 8 * n) - 1))
        return total.to_bytes(n, "big")
    elif kind == 3:
        for i in range(n):
            left = out[i - stride] if i >= stride else 0
            out[i] = (out[i] + ((left + previous[i]) >> 1)) & 255
    elif kind == 4:
        for i in range(n):
            if i >= stride:
                a, c = out[i - stride], previous[i - stride]
            else:
                a = c = 0
            b = previous[i]
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            predictor = a if pa <= pb and pa <= pc else b if pb <= pc else c
            out[i] = (out[i] + predictor) & 255
    else:
        raise ValueError("PNG filter %d" % kind)
    return bytes(out)


def read_png(data):
    """An 8-bit RGB or RGBA PNG (not interlaced) as an Image of RGB rows."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    position, compressed, header = 8, [], None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed.append(body)
        elif kind == b"IEND":
            break
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("PNG of depth %d, colour type %d, interlace %d"
                         % (depth, colour, interlace))
    channels = 3 if colour == 2 else 4
    stride, raw = width * channels, zlib.decompress(b"".join(compressed))
    rows, previous = [], bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        line = _unfilter(raw[start], raw[start + 1:start + 1 + stride], previous, channels)
        previous = line
        if channels == 4:
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[0::4], line[1::4], line[2::4]
            line = bytes(rgb)
        rows.append(line)
    return Image(width, height, rows)


def compare(expected, got):
    """(largest difference of a channel in levels, % of pixels identical, PSNR in dB)."""
    if (expected.width, expected.height) != (got.width, got.height):
        raise AssertionError("%d x %d against %d x %d" % (got.width, got.height,
                                                         expected.width, expected.height))
    largest, differing, squares = 0, 0, 0
    for want, have in zip(expected.rows, got.rows):
        if want == have:
            continue
        for x in range(0, len(want), 3):
            d = [abs(want[x + c] - have[x + c]) for c in range(3)]
            if any(d):
                differing += 1
                largest = max(largest, *d)
                squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2]
    pixels = expected.width * expected.height
    mean_square = squares / (3.0 * pixels)
    psnr = math.inf if mean_square == 0 else 10 * math.log10(255.0 * 255.0 / mean_square)
    return largest, 100.0 * (pixels - differing) / pixels, psnr


def write_png(path, image):
    """The Image as an 8-bit RGB PNG."""
    raw = b"".join(b"\0" + row for row in image.rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                  + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


__all__ = ["Browser", "Image", "PageServer", "compare", "page_dir", "read_png", "write_png"]
