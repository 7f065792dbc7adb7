// A test page that the end-to-end test serves on the program's origin: it
// keeps the window's universe store current through useLiveStatus, as a
// stage window does, and every animation frame decodes one Generic moving
// head patched at universe 2 (port address 1), address 20, into
// window.__lumikoDecoded.
import { createElement, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { visualState, emptyDecoded } from "../../src/decode";
import { builtInProfiles } from "../../src/library/builtin";
import { compileMode } from "../../src/library/compile/compile";
import { connectionLabel, connectionState, dmxUniverses, fixtureChannels, useLiveStatus } from "../../src/live";

const profile = builtInProfiles.find((p) => p.id === "generic/wash-rgbw")!;
const mode = compileMode(profile.modes.find((m) => m.id === "9ch")!, profile);
const fixture = { id: "head-1", universe: 1, address: 20 };

declare global {
  interface Window {
    __lumikoDecoded?: unknown;
  }
}

function Page() {
  const { status } = useLiveStatus();
  useEffect(() => {
    const decoded = emptyDecoded();
    let frame = 0;
    let last = performance.now();
    const tick = (now: number) => {
      fixtureChannels(fixture, mode, decoded);
      const state = visualState(profile, mode, decoded, now, fixture.address, Math.min(100, now - last));
      last = now;
      window.__lumikoDecoded = { ...state, live: decoded.live, version: dmxUniverses.version };
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, []);
  const label = connectionLabel(connectionState(status), status);
  return createElement("p", { id: "connection", "data-tone": label.tone }, label.text);
}

createRoot(document.getElementById("root")!).render(createElement(Page));
