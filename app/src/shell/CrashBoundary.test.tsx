// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  getStatus: vi.fn<() => Promise<unknown>>(),
  sendUiCrash: vi.fn<(m: string, s: string, c: string) => Promise<null>>(),
  reportUiError: vi.fn(),
}));
vi.mock("../api", () => ({ api }));

import { CrashBoundary } from "./CrashBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Broken({ message }: { message: string }): never {
  throw new Error(message);
}

let host: HTMLDivElement;
let root: Root;

async function crash(message: string): Promise<void> {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host, { onCaughtError: () => {} });
  await act(async () =>
    root.render(
      <CrashBoundary>
        <Broken message={message} />
      </CrashBoundary>,
    ),
  );
}

const text = () => host.textContent ?? "";
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === label);

beforeEach(() => {
  api.getStatus.mockReset();
  api.sendUiCrash.mockReset();
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("CrashBoundary", () => {
  it("replaces the page with an alert and a Reload button", async () => {
    api.getStatus.mockRejectedValue("Command get_status not found");
    await crash("boom 1");
    const dialog = host.querySelector('[role="alertdialog"]')!;
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)!.textContent).toBe("lumiko hit a problem");
    expect(text()).toContain("Your show is saved as of your last change. Reload to continue.");
    expect(button("Reload")).toBeDefined();
    expect(button("Send Report")).toBeUndefined();
    expect(api.sendUiCrash).not.toHaveBeenCalled();
  });

  it.each([
    ["reports are off", { reportsEnabled: false, crashReportsConsent: true }],
    ["the status fails", null],
  ])("offers no report when %s", async (_, status) => {
    if (status) api.getStatus.mockResolvedValue(status);
    else api.getStatus.mockRejectedValue("offline");
    await crash("boom 2");
    expect(button("Send Report")).toBeUndefined();
    expect(api.sendUiCrash).not.toHaveBeenCalled();
  });

  it("sends at once with consent, with the message, stack and component stack", async () => {
    api.getStatus.mockResolvedValue({ reportsEnabled: true, crashReportsConsent: true });
    api.sendUiCrash.mockResolvedValue(null);
    await crash("boom 3");
    expect(api.sendUiCrash).toHaveBeenCalledTimes(1);
    const [message, stack, componentStack] = api.sendUiCrash.mock.calls[0];
    expect(message).toBe("boom 3");
    expect(stack).toContain("boom 3");
    expect(componentStack).toContain("Broken");
    expect(text()).toContain("A crash report was sent.");
    expect(button("Send Report")).toBeUndefined();
  });

  it("offers the button when the same message was just sent", async () => {
    api.getStatus.mockResolvedValue({ reportsEnabled: true, crashReportsConsent: true });
    api.sendUiCrash.mockResolvedValue(null);
    await crash("boom 4");
    act(() => root.unmount());
    host.remove();
    await crash("boom 4");
    expect(api.sendUiCrash).toHaveBeenCalledTimes(1);
    expect(button("Send Report")).toBeDefined();
  });

  it("without consent offers Send Report: Sending…, then failure and again, then success", async () => {
    api.getStatus.mockResolvedValue({ reportsEnabled: true, crashReportsConsent: false });
    let fail!: (e: unknown) => void;
    api.sendUiCrash.mockReturnValueOnce(new Promise((_, reject) => (fail = reject)));
    await crash("boom 5");
    expect(api.sendUiCrash).not.toHaveBeenCalled();
    await act(async () => button("Send Report")!.click());
    expect(button("Sending…")!.disabled).toBe(true);
    await act(async () => fail("network down"));
    expect(text()).toContain("The report could not be sent.");
    api.sendUiCrash.mockResolvedValueOnce(null);
    await act(async () => button("Send Report")!.click());
    expect(text()).toContain("A crash report was sent.");
    expect(button("Send Report")).toBeUndefined();
    expect(api.sendUiCrash).toHaveBeenCalledTimes(2);
  });
});
