// The autoloops list of the send dialog: ticks what is new or changed,
// places every ticked autoloop into one of the project's 128 autoloop slots
// (the slot the user clicked, else the one it was sent to, else the lowest
// empty one), draws the slots of a bank, says for each autoloop where it goes
// and what is wrong, and sends.

import { useCallback, useMemo, useState, type ReactNode } from "react";
import { api, type AutoloopSlot } from "../api";
import { translate } from "../shell/i18n";
import { boldMiddle, TickChoice } from "../shell/TickChoice";
import type { Autoloop, SentMark } from "../show/scenes";
import { isReadyLoop } from "../show/sentMarks";
import type { ShowFixture } from "../show/types";
import { useAutoloopBuilds } from "./autoloopBuilds";
import type { AutoloopToSend } from "./autoloopRequest";
import { targetReading, type SendTarget } from "../venue/link";
import { assignAutoloops, autoloopSlotLabel, bankLabel, errorSentence, takesAutoloop, type LoopAssignment, type Standing } from "./sendModel";
import type { SoundSwitchError } from "../venue/link";
import { sendLabel, sendTicked, useTicked, useTicks, type SendList, type TickedItem } from "./sendList";
import { SendListBody, SendRow, SlotBank, SlotCell } from "./SendListParts";

export interface AutoloopSendListInput {
  loops: readonly Autoloop[];
  only: string | null;
  fixtures: readonly ShowFixture[];
  target: SendTarget;
  slots: AutoloopSlot[] | null;
  slotsError: SoundSwitchError | null;
  active: boolean;
  sending: boolean;
  onSent: (marks: Map<string, SentMark>) => void;
}

const NO_LOOPS: readonly Autoloop[] = [];
const NEW: Standing = { state: "new", back: null, taken: false };

/** The state badges of the rows. */
export const LOOP_BADGES = { new: "autoloops\u0004New", changed: "autoloops\u0004Changed", sent: "autoloops\u0004Sent" } as const;
const names = (fixtures: readonly ShowFixture[]) => fixtures.map((f) => f.name ?? f.id).join(", ");
const BANKS = [1, 2, 3, 4];

export function useAutoloopSendList({ loops: given, only, fixtures, target, slots, slotsError, active, sending, onSent }: AutoloopSendListInput): SendList {
  const loops = active ? given : NO_LOOPS;
  const [ticks, setTicks] = useTicks(only);
  const [picked, setPicked] = useState<Map<string, number>>(new Map());
  const [placingId, setPlacingId] = useState<string | null>(null);
  const [shownBank, setShownBank] = useState<number | null>(null);
  const read = slots !== null;
  const { built, standings } = useAutoloopBuilds(loops, fixtures, target, slots);

  const standing = (id: string): Standing => standings?.get(id) ?? NEW;
  const sendable = useMemo(
    () => loops.filter((l) => { const b = built?.get(l.id); return b !== undefined && !b.nothing && !b.problem; }).map((l) => l.id),
    [loops, built],
  );
  const itemsOf = (ids: readonly string[]) => ids.map((id) => ({ id, back: standing(id).back, picked: picked.get(id) ?? null }));
  // the changed and new ones that find a slot
  const pending = useCallback(() => {
    if (!standings || !slots) return null;
    const changed = sendable.filter((id) => standings.get(id)?.state !== "sent");
    const placed = assignAutoloops(itemsOf(changed), slots);
    return changed.filter((id) => placed.get(id)?.slot != null);
    // `itemsOf` reads the standings and picked slots already listed
  }, [sendable, standings, slots, picked]);
  const ticked = useTicked(ticks, sendable, pending);

  const items = itemsOf(ticked);
  const assignment: Map<string, LoopAssignment> | null = slots ? assignAutoloops(items, slots) : null;
  const allPlaced = assignment !== null && items.every((i) => assignment.get(i.id)?.slot != null);
  const ready = read && ticked.length > 0 && allPlaced;
  const placing = (placingId !== null && ticked.includes(placingId) ? placingId : null) ?? items.find((i) => assignment?.get(i.id)?.slot == null)?.id ?? null;
  const slotOf = (n: number) => slots?.find((s) => s.number === n);
  const slotName = (n: number) => {
    const s = slotOf(n);
    return s ? autoloopSlotLabel(s) : String(n);
  };
  const bankOfSlot = (n: number | null | undefined) => (n == null ? null : (slotOf(n)?.bank ?? null));
  const firstEmpty = slots?.filter((s) => s.state === "empty").sort((a, b) => a.number - b.number)[0];
  const bank =
    shownBank ??
    (bankOfSlot(placing ? assignment?.get(placing)?.slot : null) ??
      bankOfSlot(items.map((i) => assignment?.get(i.id)?.slot).find((s) => s != null)) ??
      (firstEmpty ? firstEmpty.bank : null) ??
      0) + 1;

  const loopName = (id: string) => loops.find((l) => l.id === id)?.name ?? "";

  const send = async (path: string, venueId: string): Promise<string> => {
    if (!built || !assignment || !allPlaced) throw { kind: "invalid", message: "nothing to send" };
    const toSend = items.map((i): TickedItem<AutoloopToSend> => {
      const b = built.get(i.id)!;
      return { id: i.id, slot: assignment.get(i.id)!.slot!, request: b.built.autoloop, fingerprint: b.fingerprint };
    });
    const where = (slot: number) => {
      const s = slotOf(slot);
      const mark: Partial<SentMark> = {};
      if (s?.bankName) mark.bank = s.bankName;
      if (s && s.place !== null) {
        mark.bankNumber = s.bank + 1;
        mark.place = s.place;
      }
      return mark;
    };
    const answer = await sendTicked(path, venueId, toSend, api.sendAutoloopsToSoundSwitch, where, onSent);
    setPicked(new Map());
    setPlacingId(null);
    setTicks({ mode: "none", ids: [] });
    const written = answer.map((r) => slotOf(r.slot));
    const banks = new Set(written.map((s) => s?.bank));
    if (answer.length === 1) return translate("Sent as an autoloop to {0}. Open SoundSwitch to play it.", { 0: slotName(answer[0].slot) });
    if (banks.size > 1 || written.some((s) => !s)) return translate("Sent {0} autoloops. Open SoundSwitch to play them.", { 0: answer.length });
    const s = written[0]!;
    return translate("Sent {0} autoloops to {1}. Open SoundSwitch to play them.", { 0: answer.length, 1: bankLabel(s.bank + 1, s.bankName || undefined) });
  };

  // slots that can't be read leave nothing to choose: Send says why
  const title = slotsError
    ? errorSentence(slotsError, "autoloops")
    : read && ticked.length > 0 && !allPlaced
      ? translate("Choose a slot for every ticked autoloop, or untick it.")
      : translate("A backup of the project is kept before every send.");
  const noSlots = slotsError !== null && !read;

  const toggle = (id: string, on: boolean) => {
    const set = new Set(ticked);
    if (on) set.add(id);
    else set.delete(id);
    setTicks({ mode: "custom", ids: loops.filter((l) => set.has(l.id)).map((l) => l.id) });
    if (on) setPlacingId(id);
    else
      setPicked((p) => {
        if (!p.has(id)) return p;
        const next = new Map(p);
        next.delete(id);
        return next;
      });
  };

  /** Whether the slot can take the autoloop: empty, factory, or the one it was sent to. */
  const canTake = (slot: AutoloopSlot, id: string) => slot.state === "empty" || slot.state === "factory" || (slot.state === "own" && standing(id).back === slot.number);

  /** A click on a slot picks it for the autoloop being placed, when the slot can take it. */
  const pick = (slot: AutoloopSlot) => {
    if (!placing || sending || !canTake(slot, placing)) return;
    const next = new Map([...picked].filter(([id, n]) => id === placing || n !== slot.number));
    next.set(placing, slot.number);
    setPicked(next);
    const after = assignAutoloops(itemsOf(ticked).map((i) => ({ ...i, picked: next.get(i.id) ?? null })), slots ?? []);
    setPlacingId(ticked.find((id) => id !== placing && after.get(id)?.slot == null) ?? null);
  };

  const row = (loop: Autoloop) => {
    const b = built?.get(loop.id);
    const s = standing(loop.id);
    const nothing = !b || b.nothing;
    const problem = b?.problem ?? null;
    const on = ticked.includes(loop.id);
    const a = assignment?.get(loop.id);
    const parts: ReactNode[] = [];
    if (!b && targetReading(target)) parts.push(<span key="r" className="note">{translate("Reading the project…")}</span>);
    else if (nothing) parts.push(<span key="n" className="note">{translate("autoloops\u0004None of its fixtures are in this venue")}</span>);
    else if (problem)
      parts.push(
        <span key="p" className="warn" title={problem.what}>
          {problem.step === null ? translate("lumiko can’t send it as it is") : translate("lumiko can’t send it as it is: step {0}", { 0: problem.step + 1 })}
        </span>,
      );
    else if (noSlots) parts.push(<span key="x" className="warn" title={title}>{translate("No slot to choose in this project: the reason is below")}</span>);
    else if (on && (!a || a.slot === null)) {
      if (read)
        parts.push(
          <span key="w" className="warn">
            {s.taken ? translate("Its slot is yours in SoundSwitch now: choose another") : translate("Choose a slot")}
          </span>,
        );
    } else if (on && a && a.slot !== null) {
      parts.push(<span key="s">{"→ " + slotName(a.slot)}</span>);
      if (a.update) parts.push(<span key="u">{translate("updates the one sent before")}</span>);
      else if (a.replaces !== null) parts.push(<span key="r">{translate("replaces {0}", { 0: a.replaces })}</span>);
      if (s.taken && loop.sent)
        parts.push(
          <span key="t" className="warn" title={translate("The autoloop it was sent to is yours in SoundSwitch now")}>
            {translate("autoloops\u0004its slot is taken")}
          </span>,
        );
      const notAimed = b!.built.notAimed;
      if (notAimed.length > 0) parts.push(<span key="a" className="warn">{translate("Not aimed: {0}.", { 0: names(notAimed) })}</span>);
    } else if (!on) {
      if (s.state !== "new" && s.back !== null) parts.push(<span key="b" className="note">{slotName(s.back)}</span>);
      else if (s.taken) parts.push(<span key="k" className="warn">{translate("Its slot is yours in SoundSwitch now")}</span>);
      else parts.push(<span key="c" className="note">{translate("Tick it to choose where it goes")}</span>);
    }
    const badge = !nothing && standings ? s.state : null;
    return (
      <SendRow
        key={loop.id}
        name={loop.name}
        className={nothing || problem ? "ss-send-row off" : placing === loop.id ? "ss-send-row placing" : "ss-send-row"}
        on={on}
        disabled={nothing || problem !== null || sending}
        onToggle={(checked) => toggle(loop.id, checked)}
        badge={badge && { state: badge, text: translate(LOOP_BADGES[badge]) }}
        parts={parts}
      />
    );
  };

  const own = loops.filter((l) => !isReadyLoop(l.id));
  const ready_ = loops.filter((l) => isReadyLoop(l.id));
  const incoming = new Map<number, { id: string; update: boolean; replaces: string | null }>();
  if (assignment)
    for (const i of items) {
      const a = assignment.get(i.id);
      if (a?.slot != null) incoming.set(a.slot, { id: i.id, update: a.update, replaces: a.replaces });
    }

  const cell = (s: AutoloopSlot) => {
    const coming = incoming.get(s.number);
    const clickable = !sending && (coming !== undefined || (!!placing && canTake(s, placing)));
    const kind = coming ? (coming.update ? "update" : "new") : s.state === "empty" || s.state === "emptyNotFilled" ? "empty" : takesAutoloop(s) ? "own" : "kept";
    let name: ReactNode = s.name;
    let title = `${autoloopSlotLabel(s)}: ${s.name}`;
    if (coming) name = loopName(coming.id);
    else if (s.state === "empty") name = translate("Empty");
    else if (s.state === "emptyNotFilled") {
      name = translate("Empty");
      title = translate("lumiko can’t fill this slot yet. In SoundSwitch, Populate Empty Slots fills it first.");
    } else if (!takesAutoloop(s)) {
      name = (
        <>
          <span aria-hidden="true">🔒 </span>
          {s.name}
        </>
      );
      title = translate("{0}: made in SoundSwitch, kept", { 0: s.name });
    }
    const tags: string[] = [];
    if (coming) tags.push(coming.update ? translate("autoloops\u0004update") : translate("autoloops\u0004new"));
    if (coming?.replaces != null) tags.push(translate("replaces {0}", { 0: coming.replaces }));
    if (!coming && !takesAutoloop(s) && s.state !== "emptyNotFilled" && s.state !== "empty") tags.push(translate("autoloops\u0004Kept"));
    const onClick = () => {
      if (coming) setPlacingId(coming.id);
      else pick(s);
    };
    return <SlotCell key={s.number} number={s.number} kind={kind} title={title} place={s.place ?? ""} name={name} tags={tags} onClick={clickable ? onClick : undefined} />;
  };

  const shownSlots = (slots ?? []).filter((s) => s.bank + 1 === bank).sort((a, b) => (a.place ?? 99) - (b.place ?? 99) || a.number - b.number);
  const body = (
    <SendListBody
      ticks={<TickChoice ticks={ticks} pendingLabel={translate("autoloops\u0004Changed and new")} onTicks={(t) => setTicks({ mode: t.mode, ids: [] })} />}
      ownHeading={translate("Your autoloops")}
      readyHeading={translate("autoloops\u0004Ready-made")}
      own={own.map(row)}
      ready={ready_.map(row)}
    >
      {slots && (
        <SlotBank
          tabs={BANKS.map((b) => {
            const plus = items.filter((i) => {
              const n = assignment?.get(i.id)?.slot;
              return n != null && bankOfSlot(n) === b - 1;
            }).length;
            const named = slots.find((s) => s.bank + 1 === b)?.bankName;
            return { bank: b, shown: b === bank, text: bankLabel(b, named || undefined) + (plus > 0 ? ` +${plus}` : "") };
          })}
          onShow={setShownBank}
          hint={
            placing && (
              <>
                {boldMiddle("Click an empty slot or a factory autoloop for {0}.", loopName(placing))}{" "}
                {translate("A factory autoloop is replaced in every venue of the project; the ones you made in SoundSwitch are kept.")}
              </>
            )
          }
          label={bankLabel(bank, slots.find((s) => s.bank + 1 === bank)?.bankName || undefined)}
          legend={[
            ["new", translate("autoloops\u0004new")],
            ["update", translate("autoloops\u0004update")],
            ["empty", translate("empty, or factory: can be replaced")],
            ["kept", translate("made in SoundSwitch, kept")],
          ]}
        >
          {shownSlots.map(cell)}
        </SlotBank>
      )}
    </SendListBody>
  );

  return {
    body,
    read,
    error: slotsError,
    label: sendLabel(sending, ticked.length, translate("Send 1 autoloop"), translate("Send {0} autoloops", { 0: ticked.length })),
    ready,
    title,
    send,
    reset: () => {
      setPicked(new Map());
      setPlacingId(null);
      setShownBank(null);
    },
  };
}
