// The end-to-end tests' drawing limits, put in place in a page before its own scripts run: animation frames come at
// most `rate` times a second (the page's callbacks wait together for one frame, one interval after the last one at
// the earliest), and scripts read `ratio` as the device pixel ratio. A limit of 0 is left out. The program fills in
// the numbers for its own web views (platform/drawing_limits.cpp), the tests for their Chromium pages (e2e/lib.mjs).
((rate, ratio) => {
  if (rate > 0) {
    const interval = 1000 / rate;
    const request = window.requestAnimationFrame.bind(window);
    // The frames are timed by the page's own timers as they are now: a page clock a test installs later and holds
    // still must not hold the frames as well (a wait that asks on each frame would never be asked again).
    const later = window.setTimeout.bind(window);
    const timeNow = performance.now.bind(performance);
    const callbacks = new Map();
    let nextId = 1;
    let pending = false;
    let last = -Infinity;
    const flush = (now) => {
      pending = false;
      last = now;
      const due = [...callbacks.values()];
      callbacks.clear();
      for (const callback of due) {
        try {
          callback(now);
        } catch (error) {
          later(() => {
            throw error;
          });
        }
      }
    };
    const schedule = () => {
      if (pending) return;
      pending = true;
      const wait = last + interval - timeNow();
      if (wait > 4) later(() => request(flush), wait - 4);
      else request(flush);
    };
    window.requestAnimationFrame = (callback) => {
      const id = nextId++;
      callbacks.set(id, callback);
      schedule();
      return id;
    };
    window.cancelAnimationFrame = (id) => {
      callbacks.delete(id);
    };
  }
  if (ratio > 0) Object.defineProperty(window, "devicePixelRatio", { get: () => ratio, configurable: true });
})(__RATE__, __RATIO__);
