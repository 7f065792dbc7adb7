// The scenes list of the send dialog: ticks what is new or changed, places
// every ticked scene into a Static Look slot of the venue (its earlier slot
// first, else the first empty slots of one bank), draws the slots of a bank,
// says for each scene where it goes and what is wrong, and sends.

import { useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { api, type LookSlot } from "../api";
import { translate } from "../shell/i18n";
import { boldMiddle, TickChoice } from "../shell/TickChoice";
import type { Scene, SentMark } from "../show/scenes";
import { isReadyScene } from "../show/sentMarks";
import type { ShowFixture } from "../show/types";
import { targetReading, type SendTarget } from "../venue/link";
import type { LookToSend } from "./looks";
import { useSceneLooks } from "./sceneLooks";
import { sendLabel, sendTicked, useTicked, useTicks, type SendList, type TickedItem } from "./sendList";
import { SendListBody, SendRow, SlotBank, SlotCell } from "./SendListParts";
import { assignLooks, bankForNew, bankLabel, bankNameOf, bankOf, banksOf, placeOf, slotLabel, type Assignment, type Standing } from "./sendModel";

export interface SceneSendListInput {
  scenes: readonly Scene[];
  only: string | null;
  fixtures: readonly ShowFixture[];
  target: SendTarget;
  active: boolean;
  sending: boolean;
  onSent: (marks: Map<string, SentMark>) => void;
}

const NO_SCENES: readonly Scene[] = [];

/** The state badges of the rows. */
export const BADGES = { new: "send state\u0004New", changed: "send state\u0004Changed", sent: "send state\u0004Sent" } as const;
const names = (fixtures: readonly ShowFixture[]) => fixtures.map((f) => f.name ?? f.id).join(", ");

export function useSceneSendList({ scenes: given, only, fixtures, target, active, sending, onSent }: SceneSendListInput): SendList {
  const scenes = active ? given : NO_SCENES;
  const [ticks, setTicks] = useTicks(only);
  const [chosenBank, setChosenBank] = useState<number | null>(null);
  const [shownBank, setShownBank] = useState<number | null>(null);
  // the last slots and bank of the same project and venue stay while new ones load
  const place = JSON.stringify([target.path, target.venueId]);
  const lastSlots = useRef<{ place: string; slots: LookSlot[]; bank: number | null } | null>(null);
  if (target.slots) lastSlots.current = { place, slots: target.slots, bank: lastSlots.current?.place === place ? lastSlots.current.bank : null };
  const slots = target.slots ?? (lastSlots.current?.place === place ? lastSlots.current.slots : null);
  const read = target.slots !== null;
  const { looks, standings } = useSceneLooks(scenes, fixtures, useMemo(() => ({ ...target, slots }), [target.path, target.file, target.venue, slots]));

  const sendable = useMemo(() => scenes.filter((s) => looks?.get(s.id)?.nothing === false).map((s) => s.id), [scenes, looks]);
  const pending = useCallback(() => (standings && read ? sendable.filter((id) => standings.get(id)?.state !== "sent") : null), [sendable, standings, read]);
  const ticked = useTicked(ticks, sendable, pending);

  const standing = (id: string): Standing => standings?.get(id) ?? { state: "new", back: null, taken: false };
  const items = ticked.map((id) => ({ id, back: standing(id).back }));
  const computed = slots ? bankForNew(items, slots) : null;
  const bank = chosenBank ?? computed ?? (lastSlots.current?.place === place ? lastSlots.current.bank : null) ?? 2;
  if (lastSlots.current?.place === place && computed !== null) lastSlots.current.bank = bank;
  const assignment: Map<string, Assignment> | null = slots ? assignLooks(items, slots, bank) : null;
  const allPlaced = assignment !== null && items.every((i) => assignment.get(i.id)?.slot != null);
  const ready = read && ticked.length > 0 && allPlaced;
  const bankName = (b: number) => (slots ? bankNameOf(slots, b) : "");
  const slotName = (n: number) => slotLabel(n, slots?.find((s) => s.number === n)?.bank || undefined);

  const send = async (path: string, venueId: string): Promise<string> => {
    if (!looks || !assignment) throw { kind: "invalid", message: "nothing to send" };
    const toSend = items.map((i): TickedItem<LookToSend> => {
      const look = looks.get(i.id)!;
      return { id: i.id, slot: assignment.get(i.id)!.slot!, request: look.built.look, fingerprint: look.fingerprint };
    });
    const where = (slot: number) => {
      const name = slots?.find((s) => s.number === slot)?.bank ?? "";
      return name ? { bank: name } : {};
    };
    const answer = await sendTicked(path, venueId, toSend, api.sendLooksToSoundSwitch, where, onSent);
    const banks = [...new Set(answer.map((r) => bankOf(r.slot)))];
    if (answer.length === 1) return translate("Sent as a Static Look to {0}. Open SoundSwitch to play it.", { 0: slotName(answer[0].slot) });
    if (banks.length > 1) return translate("Sent {0} scenes. Open SoundSwitch to play them.", { 0: answer.length });
    return translate("Sent {0} scenes to {1}. Open SoundSwitch to play them.", { 0: answer.length, 1: bankLabel(banks[0], bankName(banks[0])) });
  };

  const title =
    read && ticked.length > 0 && !allPlaced
      ? translate("Not every scene fits in {0}. Choose another bank, or untick some.", { 0: bankLabel(bank, bankName(bank)) })
      : translate("lumiko keeps a copy of the project’s venue file first. Undo Last Send puts it back.");

  const toggle = (id: string, on: boolean) =>
    setTicks(() => {
      const set = new Set(ticked);
      if (on) set.add(id);
      else set.delete(id);
      return { mode: "custom", ids: scenes.filter((s) => set.has(s.id)).map((s) => s.id) };
    });

  const row = (scene: Scene) => {
    const look = looks?.get(scene.id);
    const s = standing(scene.id);
    const nothing = !look || look.nothing;
    const on = ticked.includes(scene.id);
    const a = assignment?.get(scene.id);
    const parts: ReactNode[] = [];
    if (!look && targetReading(target)) parts.push(<span key="r" className="note">{translate("Reading the project…")}</span>);
    else if (nothing) {
      const unset = look?.built.notSet ?? [];
      parts.push(
        <span key="n" className="note">
          {unset.length > 0 ? translate("Gobos and prism at Thru: {0}.", { 0: names(unset) }) : translate("None of its fixtures are in this venue")}
        </span>,
      );
    } else if (on && (!a || a.slot === null)) {
      if (read) parts.push(<span key="w" className="warn">{translate("No room in this bank")}</span>);
    } else if (on && a && a.slot !== null) {
      parts.push(<span key="s">{"→ " + slotName(a.slot)}</span>);
      if (s.taken && scene.sent)
        parts.push(
          <span key="t" className="warn" title={translate("{0} holds a look made in SoundSwitch now", { 0: slotName(scene.sent.slot) })}>
            {translate("its slot is taken")}
          </span>,
        );
      const notAimed = look!.built.notAimed;
      if (notAimed.length > 0) parts.push(<span key="a" className="warn">{translate("Not aimed: {0}.", { 0: names(notAimed) })}</span>);
      const notSet = look!.built.notSet;
      if (notSet.length > 0)
        parts.push(
          <span key="g" className="warn" title={translate("SoundSwitch's profile of these fixtures doesn't say which attribute drives their gobos or prism")}>
            {translate("Gobos and prism at Thru: {0}.", { 0: names(notSet) })}
          </span>,
        );
    } else if (!on && s.back !== null) parts.push(<span key="b" className="note">{slotName(s.back)}</span>);
    const badge = !nothing && standings ? s.state : null;
    return (
      <SendRow
        key={scene.id}
        name={scene.name}
        className={nothing ? "ss-send-row off" : "ss-send-row"}
        on={on}
        disabled={nothing || sending}
        onToggle={(checked) => toggle(scene.id, checked)}
        badge={badge && { state: badge, text: translate(BADGES[badge]) }}
        parts={parts}
      />
    );
  };

  const own = scenes.filter((s) => !isReadyScene(s.id));
  const ready_ = scenes.filter((s) => isReadyScene(s.id));
  const banks = slots ? banksOf(slots) : [];
  const shown = shownBank !== null && banks.includes(shownBank) ? shownBank : banks.includes(bank) ? bank : (banks[0] ?? bank);
  const incoming = new Map<number, { scene: Scene; update: boolean }>();
  if (assignment) for (const i of items) {
    const a = assignment.get(i.id);
    const scene = scenes.find((s) => s.id === i.id);
    if (a?.slot != null && scene) incoming.set(a.slot, { scene, update: a.update });
  }
  const emptyIn = (b: number) => (slots ?? []).some((s) => s.empty && bankOf(s.number) === b);

  const body = (
    <SendListBody
      ticks={<TickChoice ticks={ticks} onTicks={(t) => setTicks({ mode: t.mode, ids: [] })} />}
      ownHeading={translate("Your scenes")}
      readyHeading={translate("Ready-made")}
      own={own.map(row)}
      ready={ready_.map(row)}
    >
      {slots && banks.length > 0 && (
        <SlotBank
          tabs={banks.map((b) => {
            const plus = items.filter((i) => { const s = assignment?.get(i.id)?.slot; return s != null && bankOf(s) === b; }).length;
            return { bank: b, shown: b === shown, text: bankLabel(b, bankName(b)) + (plus > 0 ? ` +${plus}` : "") + (emptyIn(b) ? "" : " " + translate("a bank\u0004full")) };
          })}
          onShow={setShownBank}
          hint={
            <>
              {boldMiddle("New scenes go to {0}", bankLabel(bank, bankName(bank)))}
              {shown !== bank && emptyIn(shown) && (
                <>
                  {" · "}
                  <button type="button" className="link-button" onClick={() => setChosenBank(shown)}>
                    {translate("Send new ones here")}
                  </button>
                </>
              )}
            </>
          }
          label={bankLabel(shown, bankName(shown))}
          legend={[
            ["new", translate("slot\u0004new")],
            ["update", translate("slot\u0004update")],
            ["kept", translate("made in SoundSwitch, kept")],
          ]}
        >
          {slots
            .filter((s) => bankOf(s.number) === shown)
            .sort((a, b) => a.number - b.number)
            .map((s) => {
              const coming = incoming.get(s.number);
              const mine = s.own ? scenes.find((x) => x.sent && x.sent.project === target.path && x.sent.venue === target.venueId && x.sent.slot === s.number) : undefined;
              const kind = coming ? (coming.update ? "update" : "new") : s.empty ? "empty" : s.own ? "own" : "kept";
              const name = coming ? coming.scene.name : s.empty ? translate("Empty") : (mine?.name ?? s.name);
              const tags = coming ? [coming.update ? translate("slot\u0004update") : translate("slot\u0004new")] : [];
              return <SlotCell key={s.number} number={s.number} kind={kind} title={`${slotName(s.number)}: ${name}`} place={placeOf(s.number)} name={name} tags={tags} />;
            })}
        </SlotBank>
      )}
    </SendListBody>
  );

  return {
    body,
    read,
    error: null,
    label: sendLabel(sending, ticked.length, translate("Send 1 scene"), translate("Send {0} scenes", { 0: ticked.length })),
    ready,
    title,
    send,
    reset: () => {
      setChosenBank(null);
      setShownBank(null);
    },
  };
}
