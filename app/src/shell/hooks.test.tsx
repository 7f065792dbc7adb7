// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it } from "vitest";
import { setLanguage, translate, useLanguage } from "./i18n";
import { setUnits, useUnits } from "./units";
import { setZoom, useZoom } from "./zoom";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Probe() {
  const language = useLanguage();
  return (
    <p>
      {language} {translate("Reload")} {useUnits()} {useZoom()}
    </p>
  );
}

afterEach(() => {
  act(() => {
    setLanguage("en");
    setZoom(1);
  });
  localStorage.clear();
});

it("components re-render when the language, units or size change", () => {
  const host = document.createElement("div");
  const root = createRoot(host);
  act(() => {
    setUnits("metric");
    root.render(<Probe />);
  });
  expect(host.textContent).toBe("en Reload metric 1");
  act(() => setLanguage("de"));
  act(() => setUnits("imperial"));
  act(() => setZoom(1.5));
  expect(host.textContent).toBe("de Neu laden imperial 1.5");
  act(() => root.unmount());
});
