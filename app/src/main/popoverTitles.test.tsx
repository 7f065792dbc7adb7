// @vitest-environment jsdom
// The top bar's buttons that open a popover or menu carry no title while it is open: the tooltip drawn under the
// pointer would lie over what they opened.
import { useState, type ReactElement } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { Status } from "../api";
import { RecordButton } from "../recordings/RecordButton";
import { mount } from "../shell/testing";
import { ConnectionButton } from "./ConnectionStatus";
import { ShowsMenu } from "./ShowsMenu";

// the shows menu brings the active show into view, which the test document can't do
Element.prototype.scrollIntoView ??= () => undefined;

afterEach(() => {
  document.body.innerHTML = "";
});

const status = {
  recording: null,
  playback: null,
  musicSupported: false,
  recordMusic: false,
  activeShow: "a",
  shows: [{ id: "a", name: "My venue" }],
} as unknown as Status;
const nothing = () => undefined;

/** The connection button, opening and shutting its details as the top bar does (a stand-in marks them open). */
function Connection() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <ConnectionButton status={null} connection={{ kind: "waiting" }} open={open} onToggle={() => setOpen(!open)} />
      {open && <div className="conn-details" />}
    </>
  );
}

describe("a button's title while what it opened is open", () => {
  it.each<[string, ReactElement, string, string, string]>([
    ["the connection button", <Connection />, "button.conn", ".conn-details", "Connection details"],
    [
      "the record button",
      <RecordButton status={status} receiving recordings={[]} onStart={nothing} onStop={nothing} onPlay={nothing} onShowAll={nothing} onRecordMusic={nothing} onBusyChange={nothing} />,
      ".record-button",
      ".record-popover",
      "Record the live show",
    ],
    [
      "the shows button",
      <ShowsMenu status={status} reading={false} spaceName="Empty Stage" fixtureCount={0} onChanged={nothing} onRenamed={nothing} saveNow={async () => {}} guarded={async () => undefined} onBusyChange={nothing} />,
      ".shows-button",
      '[role="menu"]',
      "Shows: each has its own fixtures, stage and recordings",
    ],
  ])("%s drops it while open and has it back once shut", (_, element, buttonSelector, opened, title) => {
    const m = mount(element);
    const button = m.find<HTMLButtonElement>(buttonSelector);
    expect(button.title).toBe(title);
    m.click(button);
    expect(m.find(opened)).toBeTruthy();
    expect(button.hasAttribute("title")).toBe(false);
    m.click(button);
    expect(document.querySelector(opened)).toBeNull();
    expect(button.title).toBe(title);
    m.unmount();
  });
});
