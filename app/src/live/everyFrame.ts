// By default the back end sends this window a universe only when its values changed, so a controller resending a
// still look costs the page nothing. The reveal and the show-mode director count every frame that arrives (their
// hit detector follows the universe store's version), so while one of them runs the window takes every frame.
import { api } from "../api";

let holders = 0;
let told = false;

// Tells the back end once the holds have settled, so a release followed at once by a new hold says nothing.
function settle(): void {
  queueMicrotask(() => {
    const want = holders > 0;
    if (want === told) return;
    told = want;
    api.setDmxEveryFrame(want).catch((error: unknown) => console.warn("lumiko: DMX every frame:", error));
  });
}

/** The window takes every DMX frame until the answered function is called (more than once is harmless). */
export function holdEveryFrame(): () => void {
  holders += 1;
  settle();
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    holders -= 1;
    settle();
  };
}
