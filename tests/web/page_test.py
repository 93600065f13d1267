#!/usr/bin/python3
"""The page (make web) in a real browser: Debian's Chromium, headless, driven through
chromium-driver. It reads the canvas's pixels as the X tests read the window's.

Usage: tests/web/page_test.py BUILD_WEB [unittest's arguments]

Each test prints "web test: passed: NAME" or "web test: failed: NAME: WHY" (skipped alike), for
make test's count. The browsers run one at a time, each with the page's five workers: enough
for a machine of two cores.
"""

import gzip
import os
import subprocess
import sys
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

BUILD = None

# Generous: a loaded machine of two cores starts a browser in seconds, not in milliseconds.
BOUND = 20.0

# The canvas as the balls are seen in it: every colour but white and black (the outlines) is a
# ball's, its box in the form's pixels (the canvas's divided by the scale).
READ_BALLS = """
const canvas = document.getElementById('canvas');
const scale = arguments[0];
const w = canvas.width, h = canvas.height;
const out = {width: w, height: h, white: 0, black: 0, balls: {}, blocky: true};
if (w === 0 || h === 0) return out;
const data = canvas.getContext('2d').getImageData(0, 0, w, h).data;
for (let y = 0; y < h; ++y)
  for (let x = 0; x < w; ++x) {
    const i = (y * w + x) * 4;
    const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    if (scale > 1) {
      // Each of the form's pixels a whole block of the screen's.
      const bx = x - x % scale, by = y - y % scale, j = (by * w + bx) * 4;
      if (data[j] !== data[i] || data[j + 1] !== data[i + 1] || data[j + 2] !== data[i + 2])
        out.blocky = false;
    }
    if (rgb === 0xffffff) { ++out.white; continue; }
    if (rgb === 0) { ++out.black; continue; }
    const fx = Math.floor(x / scale), fy = Math.floor(y / scale);
    const b = out.balls[rgb] || (out.balls[rgb] = [fx, fy, fx, fy, 0]);
    b[0] = Math.min(b[0], fx); b[1] = Math.min(b[1], fy);
    b[2] = Math.max(b[2], fx); b[3] = Math.max(b[3], fy); ++b[4];
  }
return out;
"""

# The canvas in the form's pixels (each scale-th of the screen's), a string a row: "." white,
# "#" black, and each other colour a letter of its own, in the order first seen.
READ_GRID = """
const canvas = document.getElementById('canvas');
const scale = arguments[0];
const w = canvas.width, h = canvas.height;
const data = canvas.getContext('2d').getImageData(0, 0, w, h).data;
const letters = {}, rows = [];
let next = 0;
for (let y = 0; y < h; y += scale) {
  let row = '';
  for (let x = 0; x < w; x += scale) {
    const i = (y * w + x) * 4;
    const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    if (rgb === 0xffffff) row += '.';
    else if (rgb === 0) row += '#';
    else {
      if (!(rgb in letters)) letters[rgb] = String.fromCharCode(97 + next++);
      row += letters[rgb];
    }
  }
  rows.push(row);
}
return rows;
"""

# The ellipses the classic platform paints, which the Linux program paints too: for each box
# "W H", then "L IL IR R" for each row (tests/data/ellipse-classic.txt.gz).
def classic_ellipses():
    path = os.path.join(os.path.dirname(__file__), "..", "data", "ellipse-classic.txt.gz")
    boxes = {}
    with gzip.open(path, "rt") as lines:
        for line in lines:
            fields = [int(f) for f in line.split()]
            boxes[tuple(fields[:2])] = [tuple(fields[i:i + 4]) for i in range(2, len(fields), 4)]
    return boxes


def balls_of(seed, width=431, height=338):
    """The colours and radii of the four balls a run seeded with seed draws, with the C
    library the page is built with (musl's rand), in the order the program draws them: three
    channels, the place, the radius, the two directions."""
    state = (seed - 1) % 2**64

    def rand():
        nonlocal state
        state = (6364136223846793005 * state + 1) % 2**64
        return state >> 33
    drawn = []
    for _ in range(4):
        red, green, blue = rand() % 255, rand() % 255, rand() % 255
        rand(), rand()
        drawn.append(((red << 16) | (green << 8) | blue, rand() % 40 + 1))
        rand(), rand()
    return drawn


# The balls' centres at every refresh for Seconds: [time of the refresh, {rgb: [x, y]}].
TRACK_BALLS = """
const done = arguments[arguments.length - 1];
const seconds = arguments[0];
const canvas = document.getElementById('canvas');
const context = canvas.getContext('2d');
const track = [];
let start = null;
function look(now) {
  if (start === null) start = now;
  const w = canvas.width, h = canvas.height;
  const data = context.getImageData(0, 0, w, h).data;
  const boxes = {};
  for (let y = 0; y < h; ++y)
    for (let x = 0; x < w; ++x) {
      const i = (y * w + x) * 4;
      const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
      if (rgb === 0xffffff || rgb === 0) continue;
      const b = boxes[rgb] || (boxes[rgb] = [x, y, x, y]);
      b[0] = Math.min(b[0], x); b[1] = Math.min(b[1], y);
      b[2] = Math.max(b[2], x); b[3] = Math.max(b[3], y);
    }
  const centres = {};
  for (const rgb in boxes)
    centres[rgb] = [(boxes[rgb][0] + boxes[rgb][2]) / 2, (boxes[rgb][1] + boxes[rgb][3]) / 2];
  track.push([now, centres]);
  if (now - start < seconds * 1000) requestAnimationFrame(look); else done(track);
}
requestAnimationFrame(look);
"""


class Server:
    """tools/serve-web on a free port of 127.0.0.1, with the two headers or without."""

    def __init__(self, plain=False):
        serve = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "serve-web")
        self.process = subprocess.Popen(
            [sys.executable, serve, "--port", "0"] + (["--plain"] if plain else []) + [BUILD],
            stdout=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            self.stop()
            raise RuntimeError("serve-web did not start")

    def stop(self):
        self.process.kill()
        self.process.wait()


def browser(scale=1):
    options = webdriver.ChromeOptions()
    # As root Chromium runs only without its sandbox.
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--window-size=1000,800", f"--force-device-scale-factor={scale}",
                     "--disable-extensions", "--mute-audio"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(BOUND)
    driver.set_page_load_timeout(BOUND)
    return driver


def wait_until(what, condition, bound=BOUND, seen=None):
    """condition() until it is true, or fails the test after bound seconds, saying what
    seen() gives then."""
    end = time.monotonic() + bound
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            said = f"; last seen: {seen()}" if seen else ""
            raise AssertionError(f"{what}: not within {bound:.0f} s{said}")
        time.sleep(0.05)


def state(driver):
    return driver.execute_script("return window.pelotas || null")


def drawing(driver):
    """Waits for the page to draw its balls."""
    wait_until("the page draws", lambda: (state(driver) or {}).get("drawn", 0) > 2)


def balls(driver, scale=1):
    return driver.execute_script(READ_BALLS, scale)


class PageTest(unittest.TestCase):
    scale = 1

    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        try:
            cls.driver = browser(cls.scale)
        except Exception:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()

    def open(self):
        self.driver.get(self.server.url)
        drawing(self.driver)


class Form(PageTest):
    """The window as the page shows it, at the screen's densities."""

    def test_form(self):
        d, scale = self.driver, self.scale
        self.open()
        self.assertEqual(d.find_element("id", "title").text, "Ventana principal")
        self.assertTrue(d.find_element("id", "close").is_displayed())
        client = d.execute_script(
            "const r = document.getElementById('client').getBoundingClientRect();"
            "return [r.width, r.height, getComputedStyle(document.getElementById('client'))"
            ".resize, devicePixelRatio]")
        self.assertEqual(client[:3], [431, 338, "both"])
        self.assertEqual(client[3], scale)
        # White, with the balls of the second the page started in, exactly their colours. A
        # ball of radius 1 is all outline: no colour of its own is seen.
        started = d.execute_script("return [performance.timeOrigin, pelotas.firstDrawnAt]")
        seconds = range(int(started[0] // 1000), int(started[1] // 1000) + 1)
        wanted = [{rgb for rgb, radius in balls_of(second) if radius > 1} for second in seconds]
        last = {}

        def all_apart():
            last.update(balls(d, scale))
            return {int(rgb) for rgb in last["balls"]} in wanted and dict(last)
        seen = wait_until("the balls of the second it started in, apart", all_apart,
                          seen=lambda: (last.get("balls"), wanted))
        self.assertEqual((seen["width"], seen["height"]), (431 * scale, 338 * scale))
        canvas = d.execute_script(
            "const r = document.getElementById('canvas').getBoundingClientRect();"
            "return [r.width, r.height]")
        self.assertEqual(canvas, [431, 338], "the canvas is stretched")
        self.assertTrue(seen["blocky"], "a form's pixel is not a whole block")
        self.assertGreater(seen["white"], 0.7 * 431 * 338 * scale * scale)

    def test_ellipse_as_on_linux(self):
        # A ball with white all round it, its box the square its outline spans: each row
        # outline, inside, outline exactly where the Linux program paints them.
        d, scale = self.driver, self.scale
        self.open()
        classic = classic_ellipses()

        def alone():
            rows = d.execute_script(READ_GRID, scale)
            boxes = {}
            for y, row in enumerate(rows):
                for x, c in enumerate(row):
                    if c not in ".#":
                        b = boxes.setdefault(c, [x, y, x, y])
                        b[0], b[1] = min(b[0], x), min(b[1], y)
                        b[2], b[3] = max(b[2], x), max(b[3], y)
            for c, (left, top, right, bottom) in boxes.items():
                # The outline lies one pixel outside the colour; then one of white all round.
                left, top, right, bottom = left - 1, top - 1, right + 2, bottom + 2
                if left < 1 or top < 1 or right + 1 > len(rows[0]) or bottom + 1 > len(rows):
                    continue
                ring = [rows[y][left - 1:right + 1] for y in range(top - 1, bottom + 1)]
                inside = "".join(r[1:-1] for r in ring[1:-1])
                if set(ring[0] + ring[-1] + "".join(r[0] + r[-1] for r in ring)) == {"."} and \
                        set(inside) <= {".", "#", c}:
                    return c, [r[1:-1] for r in ring[1:-1]]
            return None
        c, box = wait_until("a ball alone", alone)
        size = (len(box[0]), len(box))
        self.assertEqual(size[0], size[1], "not a circle's box")
        self.assertIn(size, classic)
        for j, (row, (l, il, ir, r)) in enumerate(zip(box, classic[size])):
            want = "." * l + "#" * (il - l) + c * (ir - il) + "#" * (r - ir) + "." * (size[0] - r)
            self.assertEqual(row, want, f"row {j} of {size[0]} x {size[1]}")


class FormAtTwo(Form):
    """The same on a screen of devicePixelRatio 2: each of the form's pixels a 2 x 2 block."""

    scale = 2


class Balls(PageTest):
    """The balls' motion, their seed, a resize."""

    def test_speed(self):
        self.open()
        # Eight seconds: a ball partly under another shows its box's centre astray, which cuts
        # its run short, and four seconds of a run whose balls crossed often gave three runs.
        track = self.driver.execute_async_script(TRACK_BALLS, 8)
        # A run of refreshes in which a ball goes one way along an axis, long enough that a
        # refresh's jitter does not count; each 5 pixels a step, a step every 10 ms.
        speeds = []
        for axis in (0, 1):
            colours = set().union(*(set(c) for _, c in track))
            for rgb in colours:
                points = [(t, c[rgb][axis]) for t, c in track if rgb in c]
                start = 0
                for i in range(1, len(points) + 1):
                    turned = i == len(points) or i - start >= 2 and (
                        (points[i][1] - points[i - 1][1]) * (points[i - 1][1] - points[start][1])
                        <= 0)
                    if turned:
                        # Less its first and last refreshes, which may hold the turn (a
                        # ball stopped at the edge, and back).
                        t0, x0 = points[min(start + 1, i - 1)]
                        t1, x1 = points[max(i - 2, start)]
                        if t1 - t0 >= 500:
                            speeds.append(abs(x1 - x0) / (t1 - t0) * 1000)
                        start = i - 1 if i < len(points) else i
        self.assertGreaterEqual(len(speeds), 4, f"too few runs to measure: {track[-1:]}")
        speeds.sort()
        median = speeds[len(speeds) // 2]
        # As the matrix bounds them: a sleep of 10 ms runs late on a busy machine of two CPUs
        # (478 px/s seen here beside a CI run), while a pause of 11 ms shows some 450.
        self.assertTrue(470 <= median <= 520, f"{median:.0f} px/s, runs at {speeds}")

    def test_same_second_same_balls(self):
        # Two windows, each loaded in the same second; then every colour each shows for a
        # second (a ball hidden under another a moment is seen the next).
        d = self.driver
        first = d.current_window_handle
        try:
            for _ in range(5):
                while time.time() % 1 > 0.05:
                    time.sleep(0.01)
                windows = []
                for i in range(2):
                    if i:
                        d.switch_to.new_window("window")
                    d.get(self.server.url)
                    drawing(d)
                    windows.append(d.current_window_handle)
                loads = []
                for window in windows:
                    d.switch_to.window(window)
                    origin, drawn = d.execute_script(
                        "return [performance.timeOrigin, pelotas.firstDrawnAt]")
                    colours, end = set(), time.monotonic() + 1
                    while time.monotonic() < end:
                        colours |= set(balls(d)["balls"])
                    loads.append((int(origin // 1000), int(drawn // 1000), colours))
                d.switch_to.window(windows[1])
                d.close()
                d.switch_to.window(first)
                (o1, f1, b1), (o2, f2, b2) = loads
                if o1 == f1 == o2 == f2:
                    self.assertTrue(b1, "no balls")
                    self.assertEqual(b1, b2, "other balls in the same second")
                    return
        finally:
            d.switch_to.window(first)
        raise unittest.SkipTest("no two loads fell in one second")

    def test_resize_moves_the_edges(self):
        d = self.driver
        self.open()
        d.execute_script("const c = document.getElementById('client');"
                         "c.style.width = '640px'; c.style.height = '480px';")
        wait_until("the canvas follows", lambda: balls(d)["width"] == 640)

        def past_the_old_edge():
            seen = balls(d)
            return any(b[2] > 431 + 41 or b[3] > 338 + 41 for b in seen["balls"].values())
        wait_until("a ball past the old edge", past_the_old_edge)
        # Smaller again: every ball within the new edges, once each has come back.
        d.execute_script("const c = document.getElementById('client');"
                         "c.style.width = '200px'; c.style.height = '150px';")
        wait_until("the canvas follows", lambda: balls(d)["width"] == 200)


class Life(PageTest):
    """A hidden tab, and the end of the program."""

    def test_hidden_tab_presents_nothing(self):
        d = self.driver
        self.open()
        d.execute_script(
            "window.seen = []; document.addEventListener('visibilitychange', () => "
            "seen.push([document.visibilityState, pelotas.handed, pelotas.drawn, pelotas.whole]))")
        first = d.current_window_handle
        d.switch_to.new_window("tab")
        time.sleep(1.0)
        d.close()
        d.switch_to.window(first)
        seen = wait_until("hidden, then shown", lambda: (lambda s: len(s) >= 2 and s)(
            d.execute_script("return window.seen")))
        (hidden, handed, drawn, whole), (shown, handed2, drawn2, whole2) = seen[:2]
        self.assertEqual((hidden, shown), ("hidden", "visible"))
        self.assertEqual(drawn2, drawn, "drawn while hidden")
        # One frame may have been on its way as the tab was hidden; no more.
        self.assertLessEqual(handed2 - handed, 1, "frames presented while hidden")
        # Shown again: all of it drawn, then the balls go on.
        wait_until("all of it drawn again", lambda: state(d)["whole"] > whole2)
        wait_until("drawing again", lambda: state(d)["drawn"] > drawn2 + 10)

    def test_close_ends_with_status_zero(self):
        d = self.driver
        self.open()
        d.find_element("id", "close").click()
        ended = wait_until("the program ends",
                           lambda: (lambda s: s["ended"] is not None and s)(state(d)))
        self.assertEqual(ended["ended"], 0)
        self.assertEqual(d.find_element("id", "ended").text, "pelotas ended with status 0")
        drawn = ended["drawn"]
        time.sleep(0.5)
        after = state(d)
        self.assertEqual((after["drawn"], after["handed"]), (drawn, ended["handed"]),
                         "drawn after the end")
        self.assertEqual(after["said"], [])


class Unable(unittest.TestCase):
    """A page the balls' threads cannot run in: its one line, in place of the balls and in the
    console, and no balls."""

    # What the page is served with, what the browser lacks (a script run before the page's
    # own), and the words said.
    CASES = [
        ("without the headers", True, "", "the page is not cross-origin isolated"),
        ("without WebAssembly threads", False,
         "const Made = WebAssembly.Memory; WebAssembly.Memory = function (d) {"
         " if (d && d.shared) throw new TypeError('no shared memory'); return new Made(d); };",
         "this browser has no WebAssembly threads"),
        ("without WebAssembly", False, "delete window.WebAssembly;",
         "this browser runs no WebAssembly"),
    ]

    def test_one_line(self):
        for name, plain, script, words in self.CASES:
            with self.subTest(name):
                server = Server(plain=plain)
                d = None
                try:
                    d = browser()
                    if script:
                        d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                          {"source": script})
                    d.get(server.url)
                    said = wait_until("the line", lambda: (state(d) or {}).get("said"))
                    self.assertEqual(len(said), 1, said)
                    self.assertTrue(said[0].startswith("pelotas: " + words), said[0])
                    self.assertEqual(d.find_element("id", "said").text, said[0])
                    console = [e["message"] for e in d.get_log("browser")
                               if words in e["message"]]
                    self.assertEqual(len(console), 1, "the line in the console")
                    time.sleep(0.5)
                    self.assertEqual(state(d)["drawn"], 0)
                finally:
                    if d:
                        d.quit()
                    server.stop()


class Failing(PageTest):
    """A failure once the window is up: the line, and a dialog with the same words where the
    desktops show a box; its OK ends the program with status 1."""

    def test_no_memory_for_the_window(self):
        d = self.driver
        self.open()
        d.execute_script("const c = document.getElementById('client');"
                         "c.style.width = '12000px'; c.style.height = '12000px';")
        wait_until("the dialog", lambda: d.execute_script(
            "return document.getElementById('box').open"))
        words = d.find_element("id", "box-text").text
        self.assertEqual(words, "not enough memory for a window of 12000 x 12000")
        self.assertEqual(d.find_element("id", "box-title").text, "pelotas")
        self.assertEqual(state(d)["said"], ["pelotas: " + words])
        self.assertEqual(d.find_element("id", "said").text, "pelotas: " + words)
        # Until it is answered, the program waits for it.
        time.sleep(0.3)
        self.assertIsNone(state(d)["ended"])
        d.find_element("css selector", "#box button").click()
        ended = wait_until("the program ends",
                           lambda: (lambda s: s["ended"] is not None and s)(state(d)))
        self.assertEqual(ended["ended"], 1)


class Said(unittest.TextTestResult):
    """Each test's outcome on a line of its own, for make test's count."""

    def line(self, status, test, why=""):
        # A case of a table as "Class.test (case)".
        name = test.id().split(".", 1)[-1].replace(" [", " (", 1).rstrip("]")
        name = name + ")" if " (" in name else name
        why = " ".join(str(why).split())[:300]
        self.stream.write(f"web test: {status}: {name}" + (f": {why}" if why else "") + "\n")
        self.stream.flush()

    def addSuccess(self, test):
        super().addSuccess(test)
        self.line("passed", test)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.line("failed", test, err[1])

    def addError(self, test, err):
        super().addError(test, err)
        self.line("failed", test, f"{err[0].__name__}: {err[1]}")

    def addSubTest(self, test, subtest, err):
        # A case of a table that failed is said on its own; the test is then failed, not passed.
        super().addSubTest(test, subtest, err)
        if err is not None:
            self.line("failed", subtest, f"{err[0].__name__}: {err[1]}")

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.line("skipped", test, reason)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(testRunner=unittest.TextTestRunner(resultclass=Said, verbosity=0))
