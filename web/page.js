"use strict";
// The page's side of pelotas, on the browser's own thread: it makes sure the program can run
// here, then starts it (pelotas.js), shows its window, tells it what the user does to the
// window, and at each refresh puts the rectangles it presented into the canvas. window.pelotas
// says how it went: the lines said, the frames handed over and drawn (and how many of those
// were the whole canvas), when the first was drawn, the status the program ended with.

const pelotas = { said: [], handed: 0, drawn: 0, whole: 0, firstDrawnAt: null, ended: null };
window.pelotas = pelotas;

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $("canvas");
  const context = canvas.getContext("2d", { alpha: false });
  // As the program counts its window's events.
  const kClosed = 0, kResized = 2, kShown = 4, kHidden = 5;
  let made = false, closed = false, scheduled = false;

  // The program's one line: in place of the balls, and in the console.
  function say(line) {
    console.error(line);
    pelotas.said.push(line);
    $("said").textContent = line;
    $("said").hidden = false;
  }

  // Why the program cannot run in this page, or null.
  function unable() {
    if (typeof WebAssembly !== "object")
      return "this browser runs no WebAssembly";
    if (!self.crossOriginIsolated || typeof SharedArrayBuffer !== "function")
      return "the page is not cross-origin isolated, so the balls' threads cannot run: it must " +
             "be served with Cross-Origin-Opener-Policy: same-origin and " +
             "Cross-Origin-Embedder-Policy: require-corp";
    try {
      new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true });
    } catch (e) {
      return "this browser has no WebAssembly threads";
    }
    return null;
  }

  function post(kind, width, height, scale) {
    if (made && !closed)
      Module._pelotas_event(kind, width || 0, height || 0, scale || 1);
  }

  function scale() {
    return Math.max(1, Math.floor(window.devicePixelRatio || 1));
  }

  // The last frame the program presented, its changed rectangles only.
  function present() {
    scheduled = false;
    const frame = Module._pelotas_frame();
    if (!frame)
      return;
    if (!closed && !document.hidden) {
      const f = Module.HEAP32, bytes = Module.HEAPU8;
      let at = frame >> 2;
      const pixels = f[at], pitch = f[at + 1], width = f[at + 2], height = f[at + 3];
      const count = f[at + 4];
      at += 5;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      // The canvas's pixels are the screen's own, never stretched.
      const ratio = window.devicePixelRatio || 1;
      canvas.style.width = width / ratio + "px";
      canvas.style.height = height / ratio + "px";
      const first = at;
      for (let r = 0; r < count; ++r, at += 4) {
        const left = Math.max(0, f[at]), top = Math.max(0, f[at + 1]);
        const right = Math.min(width, f[at + 2]), bottom = Math.min(height, f[at + 3]);
        if (right <= left || bottom <= top)
          continue;
        const w = right - left, h = bottom - top;
        const image = context.createImageData(w, h);
        for (let y = 0; y < h; ++y) {
          const from = pixels + (top + y) * pitch + left * 4;
          image.data.set(bytes.subarray(from, from + w * 4), y * w * 4);
        }
        context.putImageData(image, left, top);
      }
      ++pelotas.drawn;
      if (pelotas.firstDrawnAt === null)
        pelotas.firstDrawnAt = Date.now();
      if (count > 0 && f[first] <= 0 && f[first + 1] <= 0 && f[first + 2] >= width &&
          f[first + 3] >= height)
        ++pelotas.whole;
    }
    Module._pelotas_frame_done();
  }

  function ended(status) {
    pelotas.ended = status;
    $("window").hidden = true;
    $("ended").textContent = "pelotas ended with status " + status;
    $("ended").hidden = false;
    console.log("pelotas ended with status " + status);
  }

  const why = unable();
  if (why) {
    say("pelotas: " + why);
    return;
  }

  window.Module = {
    print: (line) => console.log(line),
    printErr: (line) => console.error(line),
    onExit: ended,
    onAbort: (what) => say("pelotas: stopped: " + what),
    pelotasSay: say,
    // Returns devicePixelRatio, which the program scales the window by.
    pelotasMakeWindow(caption, left, top, width, height, icon, iconSize, color) {
      $("title").textContent = caption;
      document.title = caption;
      const win = $("window");
      win.style.left = left + "px";
      win.style.top = top + "px";
      $("client").style.width = width + "px";
      $("client").style.height = height + "px";
      $("client").style.background = "#" +
        [color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff]
          .map((c) => c.toString(16).padStart(2, "0")).join("");
      if (icon && iconSize > 0) {
        // 0xAARRGGBB, pixel by pixel.
        const drawn = document.createElement("canvas");
        drawn.width = drawn.height = iconSize;
        const g = drawn.getContext("2d");
        const image = g.createImageData(iconSize, iconSize);
        const words = Module.HEAPU32.subarray(icon >> 2, (icon >> 2) + iconSize * iconSize);
        words.forEach((p, i) => {
          image.data.set([(p >>> 16) & 0xff, (p >>> 8) & 0xff, p & 0xff, p >>> 24], i * 4);
        });
        g.putImageData(image, 0, 0);
        const url = drawn.toDataURL("image/png");
        const link = document.createElement("link");
        link.rel = "icon";
        link.href = url;
        document.head.appendChild(link);
        $("icon").src = url;
        $("icon").hidden = false;
      }
      made = true;
      return window.devicePixelRatio || 1;
    },
    pelotasShowWindow() {
      // The client area's size in the screen's pixels, as the user drags its corner or the
      // browser's zoom changes.
      const observer = new ResizeObserver((entries) => {
        const e = entries[entries.length - 1];
        let width, height;
        if (e.devicePixelContentBoxSize) {
          width = e.devicePixelContentBoxSize[0].inlineSize;
          height = e.devicePixelContentBoxSize[0].blockSize;
        } else {
          const ratio = window.devicePixelRatio || 1;
          width = Math.round(e.contentRect.width * ratio);
          height = Math.round(e.contentRect.height * ratio);
        }
        post(kResized, width, height, scale());
      });
      try {
        observer.observe($("client"), { box: "device-pixel-content-box" });
      } catch (e) {
        observer.observe($("client"));
      }
      document.addEventListener("visibilitychange",
                                () => post(document.hidden ? kHidden : kShown));
      if (!document.hidden)
        post(kShown);
      $("close").addEventListener("click", () => {
        post(kClosed);
        closed = true;
      });
    },
    pelotasWindowGone() {
      closed = true;
    },
    pelotasFrameDue() {
      ++pelotas.handed;
      if (!scheduled) {
        scheduled = true;
        requestAnimationFrame(present);
      }
    },
    pelotasShowDialog(title, message) {
      const box = $("box");
      $("box-text").textContent = message;
      $("box-title").textContent = title;
      box.addEventListener("close", () => Module._pelotas_answered(), { once: true });
      box.showModal();
    },
  };
  // Leaving the page stops the balls, as a close does.
  window.addEventListener("pagehide", () => {
    if (made && !closed && Module._pelotas_leave)
      Module._pelotas_leave();
  });
  const script = document.createElement("script");
  script.src = "pelotas.js";
  script.onerror = () => say("pelotas: cannot load pelotas.js");
  document.body.appendChild(script);
})();
