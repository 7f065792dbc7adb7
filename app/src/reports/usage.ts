// The usage figures the main window reports once the user agreed to share
// them: which fixture profiles the show uses and how many lights it has, with
// the language, graphics adapter and screen; and, while the 3D view could not
// start, that it failed.
import { useCallback, useEffect, useRef } from "react";
import { api, type UsageReport } from "../api";
import type { FixtureProfile } from "../library/profile/types";

export interface UsageFacts {
  language: string;
  gpu: string;
  screenWidth: number;
  screenHeight: number;
}

/** The report of a show's fixtures, looked up in the library, with the window's facts. */
export function usageSummary(
  fixtures: readonly { fixtureId: string }[],
  profileOf: (id: string) => FixtureProfile | undefined,
  facts: UsageFacts,
): UsageReport {
  const ids = [...new Set(fixtures.map((f) => f.fixtureId))].sort();
  return {
    fixtureProfiles: ids,
    customLights: fixtures.filter((f) => f.fixtureId.startsWith("user/")).length,
    movingHeads: fixtures.some((f) => (profileOf(f.fixtureId)?.category ?? "").startsWith("moving-head")),
    lights: fixtures.length,
    language: facts.language,
    gpu: facts.gpu,
    screenWidth: Math.round(facts.screenWidth),
    screenHeight: Math.round(facts.screenHeight),
  };
}

/** The renderer's own name for the graphics adapter, where the browser tells it. */
export function gpuName(gl: WebGLRenderingContext | WebGL2RenderingContext | null | undefined): string {
  if (!gl) return "";
  try {
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    return typeof name === "string" ? name : "";
  } catch {
    return "";
  }
}

/** The screen in device pixels. */
export function screenFacts(): { screenWidth: number; screenHeight: number } {
  if (typeof window === "undefined" || !window.screen) return { screenWidth: 0, screenHeight: 0 };
  const ratio = window.devicePixelRatio || 1;
  return { screenWidth: window.screen.width * ratio, screenHeight: window.screen.height * ratio };
}

/**
 * Sends the summary whenever it, the consent, the loading or the 3D view's
 * failure changes, while the consent is yes and the show has loaded; each
 * time, while the 3D view has failed, followed by "renderer_start_failed".
 * Answers the call that notes fixtures the user added: the summary that
 * counts them goes first, then "fixture_added" with their quantity (nothing
 * without consent). Failures are ignored.
 */
export function useUsageReports(
  consent: boolean | null | undefined,
  loaded: boolean,
  summary: UsageReport,
  rendererFailed: boolean,
): (quantity: number) => void {
  const key = JSON.stringify(summary);
  const added = useRef<number[]>([]);
  useEffect(() => {
    const quantities = added.current.splice(0);
    if (consent !== true || !loaded) return;
    void (async () => {
      try {
        await api.reportUsage(JSON.parse(key) as UsageReport);
        if (rendererFailed) await api.trackUsage({ event: "renderer_start_failed" });
        for (const quantity of quantities) await api.trackUsage({ event: "fixture_added", quantity });
      } catch {
        // usage figures are never worth a message
      }
    })();
  }, [consent, loaded, key, rendererFailed]);
  return useCallback((quantity: number) => {
    if (quantity > 0) added.current.push(quantity);
  }, []);
}
