// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UsageReport } from "../api";

const fake = vi.hoisted(() => ({
  sendProblemReport: vi.fn<(description: string, email: string | null) => Promise<null>>(),
  reportUsage: vi.fn<(usage: UsageReport) => Promise<null>>(),
  trackUsage: vi.fn<(event: unknown) => Promise<null>>(),
}));
vi.mock("../api", () => ({ api: fake }));

import { mount } from "../shell/testing";
import { ProblemReport } from "./ProblemReport";
import { usageSummary, useUsageReports } from "./usage";

beforeEach(() => {
  for (const f of Object.values(fake)) f.mockReset();
  fake.reportUsage.mockResolvedValue(null);
  fake.trackUsage.mockResolvedValue(null);
});
afterEach(() => {
  document.body.innerHTML = "";
});

const settle = () => act(async () => {});

describe("problem report", () => {
  it("can't be sent blank; a press beside it closes it only while nothing is written", () => {
    const onClose = vi.fn();
    const m = mount(<ProblemReport onSent={() => {}} onClose={onClose} />);
    const send = m.button("Send Report");
    expect(send.disabled).toBe(true);
    m.type("textarea", "   \n ");
    expect(send.disabled).toBe(true);
    m.type("textarea", "The stage stayed dark after I switched shows.");
    expect(send.disabled).toBe(false);
    m.press(".modal-backdrop");
    m.key("textarea", "Escape");
    expect(onClose).not.toHaveBeenCalled();
    expect(m.find<HTMLTextAreaElement>("textarea").value).toBe("The stage stayed dark after I switched shows.");
    m.type("textarea", "");
    m.press(".modal-backdrop");
    expect(onClose).toHaveBeenCalledTimes(1);
    m.unmount();
  });

  it.each([
    ["  dj@example.org ", "dj@example.org"],
    ["   ", null],
  ])("sends the description as typed with the e-mail %j as %j", async (email, sent) => {
    fake.sendProblemReport.mockResolvedValue(null);
    const onSent = vi.fn();
    const m = mount(<ProblemReport onSent={onSent} onClose={() => {}} />);
    m.type("textarea", "  It froze.\n");
    m.type('input[type="email"]', email);
    m.click(m.button("Send Report"));
    await settle();
    expect(fake.sendProblemReport).toHaveBeenCalledWith("  It froze.\n", sent);
    expect(onSent).toHaveBeenCalled();
    m.unmount();
  });

  it("shows a failure in the dialog and allows another try", async () => {
    fake.sendProblemReport.mockRejectedValueOnce("The report service can't be reached.").mockResolvedValueOnce(null);
    const onSent = vi.fn();
    const m = mount(<ProblemReport onSent={onSent} onClose={() => {}} />);
    m.type("textarea", "It froze.");
    m.click(m.button("Send Report"));
    await settle();
    expect(m.find("[role=alert]").textContent).toBe("The report service can't be reached.");
    expect(onSent).not.toHaveBeenCalled();
    m.click(m.button("Send Report"));
    await settle();
    expect(onSent).toHaveBeenCalled();
    m.unmount();
  });
});

describe("usage reports", () => {
  const facts = { language: "de", gpu: "SwiftShader", screenWidth: 3840, screenHeight: 2160 };
  const categories: Record<string, string> = { "generic/spot": "moving-head-spot", "user/par": "uplight", "ofl/x/y": "uplight" };
  const profileOf = (id: string) => (categories[id] ? ({ category: categories[id] } as never) : undefined);

  it.each([
    [[], { fixtureProfiles: [], customLights: 0, movingHeads: false, lights: 0 }],
    [["user/par", "ofl/x/y", "user/par"], { fixtureProfiles: ["ofl/x/y", "user/par"], customLights: 2, movingHeads: false, lights: 3 }],
    [["generic/spot", "unknown/one"], { fixtureProfiles: ["generic/spot", "unknown/one"], customLights: 0, movingHeads: true, lights: 2 }],
  ])("fixtures %j give %j", (ids, expected) => {
    expect(usageSummary(ids.map((fixtureId) => ({ fixtureId })), profileOf, facts)).toEqual({ ...expected, ...facts });
  });

  function Probe(props: { consent: boolean | null; loaded: boolean; summary: UsageReport; failed: boolean }) {
    useUsageReports(props.consent, props.loaded, props.summary, props.failed);
    return null;
  }

  function Adding(props: { consent: boolean; summary: UsageReport; onNote: (note: (quantity: number) => void) => void }) {
    props.onNote(useUsageReports(props.consent, true, props.summary, false));
    return null;
  }

  it("send fixture_added with its quantity after the summary that counts the added fixtures, never without consent", async () => {
    const summary = usageSummary([], profileOf, facts);
    let note: (quantity: number) => void = () => {};
    const onNote = (n: typeof note) => (note = n);
    const m = mount(<Adding consent summary={summary} onNote={onNote} />);
    await settle();
    const sent: string[] = [];
    fake.reportUsage.mockImplementation(async (u: UsageReport) => {
      sent.push(`summary of ${u.lights}`);
      return null;
    });
    fake.trackUsage.mockImplementation(async (e) => {
      const { event, quantity } = e as { event: string; quantity?: number };
      sent.push(`${event} ${quantity}`);
      return null;
    });
    note(3);
    m.rerender(<Adding consent summary={{ ...summary, lights: 3 }} onNote={onNote} />);
    await settle();
    expect(sent).toEqual(["summary of 3", "fixture_added 3"]);
    // added while the answer is no: never sent, not even once it becomes yes
    m.rerender(<Adding consent={false} summary={{ ...summary, lights: 3 }} onNote={onNote} />);
    note(2);
    m.rerender(<Adding consent={false} summary={{ ...summary, lights: 5 }} onNote={onNote} />);
    await settle();
    m.rerender(<Adding consent summary={{ ...summary, lights: 5 }} onNote={onNote} />);
    await settle();
    expect(sent).toEqual(["summary of 3", "fixture_added 3", "summary of 5"]);
    m.unmount();
  });

  it("are sent only with consent and a loaded show, again on a change, with the renderer's failure after each", async () => {
    const summary = usageSummary([], profileOf, facts);
    const m = mount(<Probe consent={null} loaded summary={summary} failed={false} />);
    m.rerender(<Probe consent={true} loaded={false} summary={summary} failed={false} />);
    await settle();
    expect(fake.reportUsage).not.toHaveBeenCalled();
    m.rerender(<Probe consent={true} loaded summary={summary} failed={false} />);
    await settle();
    expect(fake.reportUsage).toHaveBeenCalledTimes(1);
    // the same figures in a new object send nothing new
    m.rerender(<Probe consent={true} loaded summary={{ ...summary }} failed={false} />);
    await settle();
    expect(fake.reportUsage).toHaveBeenCalledTimes(1);
    m.rerender(<Probe consent={true} loaded summary={{ ...summary, lights: 1 }} failed={true} />);
    await settle();
    expect(fake.reportUsage).toHaveBeenCalledTimes(2);
    expect(fake.trackUsage).toHaveBeenCalledWith({ event: "renderer_start_failed" });
    // a refused report is never worth a message
    fake.reportUsage.mockRejectedValue("analytics is off");
    m.rerender(<Probe consent={true} loaded summary={{ ...summary, lights: 2 }} failed={true} />);
    await settle();
    m.rerender(<Probe consent={false} loaded summary={{ ...summary, lights: 3 }} failed={true} />);
    await settle();
    expect(fake.reportUsage).toHaveBeenCalledTimes(3);
    m.unmount();
  });
});
