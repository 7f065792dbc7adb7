// The window's glass: frosted while the system allows transparency, solid
// when the user has turned transparency effects off.
import { api, type Appearance } from "../api";

function applyAppearance(appearance: Appearance): void {
  const root = document.documentElement;
  root.setAttribute("data-glass", appearance.reduceTransparency ? "solid" : "tinted");
  if (appearance.macos !== null && appearance.macos !== undefined) {
    root.setAttribute("data-macos", String(appearance.macos));
  } else {
    root.removeAttribute("data-macos");
  }
}

let watching = false;

/** Applies the defaults at once, then follows the back end's appearance. Once per window. */
export function watchAppearance(): void {
  if (watching) return;
  watching = true;
  applyAppearance({ reduceTransparency: false, macos: null });
  api.onAppearance(applyAppearance).catch(() => {});
  api.getAppearance().then(applyAppearance, () => {});
}
