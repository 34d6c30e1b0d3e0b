"""Firefox ESR on the built page, for the browser tests: on the X server of DISPLAY, not headless,
since headless Firefox has no WebGL there; it draws through Mesa's llvmpipe.

Firefox is driven through its Marionette port with the small client below, over Marionette's own
protocol (length-prefixed JSON on a TCP socket): Debian packages no geckodriver, the WebDriver
server that Selenium would need, and its Python bindings of Marionette are not packaged either.

Settings (environment): TAMSEL_FIREFOX the browser (else `firefox-esr`, then `firefox`, on PATH).
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

from web_browser import read_png

# A fresh profile that starts quietly: no first-run pages, updates, telemetry or checks of the
# network, and Marionette on a free port, which it writes to MarionetteActivePort.
PREFERENCES = {
    "marionette.port": 0,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "extensions.update.enabled": False,
    # Animation frames and timers run on in a window that nobody looks at.
    "dom.min_background_timeout_value": 4,
    "widget.windows.window_occlusion_tracking.enabled": False,
}

# The WebDriver names of the keys that the tests press.
KEYS = {"Enter": "\ue007", "Escape": "\ue00c", "Tab": "\ue004"}


def firefox_path():
    path = os.environ.get("TAMSEL_FIREFOX") or shutil.which("firefox-esr") or shutil.which(
        "firefox")
    if not path:
        raise RuntimeError("no firefox-esr: install it or set TAMSEL_FIREFOX")
    return path


class MarionetteError(Exception):
    pass


class Firefox:
    """One Firefox with a new empty profile on the X server of DISPLAY, driven through
    Marionette. Its methods are those of web_browser.Browser that the tests use."""

    def __init__(self, width=800, height=600):
        if not os.environ.get("DISPLAY"):
            raise RuntimeError("Firefox needs an X server: run through with-xvfb.sh")
        self.profile = tempfile.mkdtemp(prefix="tamsel-firefox.")
        self.process = None
        self.socket = None
        self.next_id = 0
        self.buffer = b""
        try:
            with open(os.path.join(self.profile, "user.js"), "w") as prefs:
                for name, value in PREFERENCES.items():
                    prefs.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
            self.log = open(os.path.join(self.profile, "firefox.log"), "w")
            environment = dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1")
            self.process = subprocess.Popen(
                [firefox_path(), "--marionette", "--no-remote", "--new-instance", "--profile",
                 self.profile, "--width", str(width), "--height", str(height), "about:blank"],
                stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                env=environment)
            self.connect()
            capabilities = {"alwaysMatch": {"pageLoadStrategy": "normal"}}
            session = self.command("WebDriver:NewSession", {"capabilities": capabilities})
            self.version = session["capabilities"].get("browserVersion", "")
            self.command("WebDriver:SetTimeouts", {"script": 120000, "pageLoad": 60000})
        except Exception:
            self.close()
            raise

    def connect(self, timeout=60.0):
        port_file = os.path.join(self.profile, "MarionetteActivePort")
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("Firefox left with status %d before Marionette listened; see %s"
                                   % (self.process.returncode, self.log.name))
            if os.path.isfile(port_file):
                with open(port_file) as text:
                    port = text.read().strip()
                if port.isdigit():
                    try:
                        self.socket = socket.create_connection(("127.0.0.1", int(port)), 10)
                        break
                    except OSError:
                        pass
            if time.monotonic() > deadline:
                raise RuntimeError("Marionette did not listen within %.0f s" % timeout)
            time.sleep(0.1)
        self.socket.settimeout(None)
        hello = self.receive()
        if hello.get("marionetteProtocol") != 3:
            raise RuntimeError("Marionette speaks protocol %r, not 3" % hello)

    # Each message is its length in bytes in decimal, a colon, then that much JSON.
    def receive(self):
        while b":" not in self.buffer:
            self.read_more()
        length, _, rest = self.buffer.partition(b":")
        self.buffer = rest
        while len(self.buffer) < int(length):
            self.read_more()
        message, self.buffer = self.buffer[:int(length)], self.buffer[int(length):]
        return json.loads(message)

    def read_more(self):
        data = self.socket.recv(65536)
        if not data:
            raise MarionetteError("Marionette closed the connection")
        self.buffer += data

    def command(self, name, parameters=None):
        """Sends a command as [0, id, name, parameters]; its answer is [1, id, error, result]."""
        self.next_id += 1
        payload = json.dumps([0, self.next_id, name, parameters or {}]).encode()
        self.socket.sendall(str(len(payload)).encode() + b":" + payload)
        while True:
            answer = self.receive()
            if answer[0] == 1 and answer[1] == self.next_id:
                break
        if answer[2]:
            raise MarionetteError("%s: %s: %s" % (name, answer[2].get("error"),
                                                  answer[2].get("message")))
        return answer[3]

    def close(self):
        try:
            if self.socket is not None:
                try:
                    self.command("Marionette:Quit", {"flags": ["eForceQuit"]})
                except (OSError, MarionetteError):
                    pass
                self.socket.close()
            if self.process is not None:
                try:
                    self.process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
        finally:
            if hasattr(self, "log"):
                self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def open(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def run(self, script, *arguments):
        return self.command("WebDriver:ExecuteScript",
                            {"script": script, "args": list(arguments)}).get("value")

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
                raise AssertionError("waited %.0f s for %s in Firefox; the page's state: %r"
                                     % (timeout, what or condition, self.dataset()))
            time.sleep(0.02)

    def press(self, key):
        """A key pressed and let go, as the user's input: a character, or a name in KEYS."""
        value = KEYS.get(key, key)
        self.command("WebDriver:PerformActions", {"actions": [
            {"type": "key", "id": "keyboard",
             "actions": [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})
        self.command("WebDriver:ReleaseActions")

    def renderer(self):
        """The GL renderer that draws the page's WebGL, as the browser names it."""
        return self.run("""
            const gl = document.createElement('canvas').getContext('webgl');
            if (!gl) return 'no WebGL';
            const info = gl.getExtension('WEBGL_debug_renderer_info');
            return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : 'unnamed';""")

    def screenshot(self):
        """What the browser shows of the page, as an Image of RGB rows."""
        shot = self.command("WebDriver:TakeScreenshot", {"full": False, "hash": False})
        return read_png(base64.b64decode(shot["value"]))

    def canvas_picture(self):
        """The canvas's picture through toDataURL, as an Image of RGB rows."""
        url = self.run("return document.getElementById('tamsel').toDataURL('image/png')")
        prefix = "data:image/png;base64,"
        if not url.startswith(prefix):
            raise AssertionError("toDataURL gave %r" % url[:40])
        return read_png(base64.b64decode(url[len(prefix):]))


__all__ = ["Firefox", "firefox_path"]
