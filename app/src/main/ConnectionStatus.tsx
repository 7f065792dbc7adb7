// The connection button of the top bar (or, while the stage previews a scene
// or autoloop, what it previews) and its details: the signal path, the next
// step, the universes of the show's fixtures, the node's errors and the
// technical details, with a text to copy for support.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Status } from "../api";
import { connectionLabel, connectionState, isReplay, type ConnectionState } from "../live/connection";
import { useLatestStatus, type LatestStatus } from "../live/useLiveStatus";
import { artNetAddress, universeLabel } from "../live/universeNames";
import { translate } from "../shell/i18n";
import { Icon, type IconName } from "../shell/icons";
import { closedTitle } from "../shell/popover";
import {
  arrivingUniverses,
  connectionPath,
  countOf,
  timeSince,
  type ConnectionPath,
  type PathStep,
  type StepState,
} from "./connectionPath";
import { currentBar, nameFits, type LoopClock, type Previewing } from "./connectionPreview";
import { useDisplayFrames } from "../scenes/AutoloopTransport";

export interface ConnectionButtonProps {
  status: Status | null;
  connection: ConnectionState;
  open: boolean;
  onToggle: () => void;
  /** The item the stage previews instead of the live show, if any. */
  previewing?: Previewing | null;
}

export function ConnectionButton({ status, connection, open, onToggle, previewing }: ConnectionButtonProps) {
  const label = connectionLabel(connection, status);
  const shown = previewing && label.tone === "live" ? previewing : null;
  return (
    <button
      type="button"
      className={shown ? "conn conn-preview" : `conn conn-${label.tone}`}
      data-coach="connection"
      aria-label={shown ? translate("Previewing · {0}", { 0: shown.name }) : label.text}
      aria-expanded={open}
      aria-haspopup="dialog"
      title={closedTitle(open, shown ? translate("The stage shows “{0}”, not what SoundSwitch sends", { 0: shown.name }) : translate("Connection details"))}
      onClick={onToggle}
    >
      {shown ? (
        <>
          <Icon name="eye" size={14} />
          <span className="conn-short">{translate("Previewing")}</span>
          <PreviewName name={shown.name} />
          {shown.loop && <LoopBar bars={shown.loop.bars} clock={shown.loop.clock} />}
        </>
      ) : (
        <>
          <span className="conn-dot" aria-hidden="true" />
          <span className="conn-short">{label.short}</span>
        </>
      )}
    </button>
  );
}

/** The previewed name, shown only while the bar leaves it room (checked after each resize, on the next frame). */
function PreviewName({ name }: { name: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const span = ref.current;
    if (!span) return;
    let frame = 0;
    const check = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        span.hidden = false;
        const em = parseFloat(getComputedStyle(span).fontSize) || 13;
        span.hidden = !nameFits(span.clientWidth, span.scrollWidth, em);
      });
    };
    check();
    const bar = span.closest(".topbar") ?? span.parentElement;
    const observer = typeof ResizeObserver === "undefined" || !bar ? null : new ResizeObserver(check);
    if (bar) observer?.observe(bar);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
  }, [name]);
  return (
    <span ref={ref} className="conn-name">
      {" · "}
      {name}
    </span>
  );
}

/** " · bar {0} of {1}" of the previewed autoloop, refreshed on every display frame. */
function LoopBar({ bars, clock }: { bars: number; clock: LoopClock }) {
  const ref = useRef<HTMLSpanElement>(null);
  const text = () => " · " + translate("bar {0} of {1}", { 0: currentBar(clock.position(), bars), 1: bars });
  useDisplayFrames(() => {
    // the text node React made keeps the text, so a render after this one still finds its own node
    const node = ref.current?.firstChild;
    const next = text();
    if (node && node.nodeValue !== next) node.nodeValue = next;
  });
  return (
    <span ref={ref} className="conn-bar">
      {text()}
    </span>
  );
}

const NO_FIXTURES: ReadonlyMap<number, number> = new Map();
/** What the fixtures' step says while the show's fixtures aren't known (no text to translate). */
const NOT_KNOWN = "…";

export interface ConnectionDetailsProps {
  status: Status | null;
  /** Every status record as it comes: the details follow its ages and counts while they are open. */
  latest?: LatestStatus;
  connection: ConnectionState;
  /** The port addresses the page's universe store holds, ascending. */
  seen: readonly number[];
  /** Fixtures per port address of the show being edited; null while the show is being read. */
  perUniverse: ReadonlyMap<number, number> | null;
  onRestart: () => void;
  onClose: () => void;
  /** Shows a universe's channels (or, with none, just the monitor) in the dock's DMX tab. */
  onShowDmx: (universe: number | null) => void;
}

const FAST_FRAME_MS = 250;
const SMOOTH_FPS = 25;

function frameRate(status: Status | null, connection: ConnectionState): string | null {
  if (connection.kind !== "receiving" || isReplay(status)) return null;
  const universes = status?.node?.universes ?? [];
  const fastest = universes.reduce<(typeof universes)[number] | null>((best, u) => (best === null || u.fps > best.fps ? u : best), null);
  const rate = translate("{0} fps", { 0: Math.round(connection.fps) });
  if (fastest && fastest.lastSeenMsAgo < FAST_FRAME_MS && fastest.frames > fastest.fps)
    return rate + (connection.fps < SMOOTH_FPS ? translate(" · choppy") : translate(" · smooth"));
  return rate;
}

function Step({ icon, name, step }: { icon: IconName; name: string; step: PathStep }) {
  return (
    <li className={`path-step path-${step.state}`}>
      <Icon name={icon} size={18} />
      <span className="path-name">{name}</span>
      <span className="path-label">{step.label}</span>
    </li>
  );
}

function Link({ state }: { state: StepState }) {
  return <li className={`path-link path-${state}`} aria-hidden="true" />;
}

/** The text "Copy for Support" puts on the clipboard. */
export function supportText(status: Status | null, path: ConnectionPath, fps: number | null): string {
  const lines: string[] = [];
  if (status) lines.push(`lumiko ${status.appVersion ?? ""} · ${status.platform ?? ""}`.trim());
  lines.push(`${path.title} (SoundSwitch: ${path.soundSwitch.label}; lumiko: ${path.lumiko.label}; lights: ${path.lights.label})`);
  if (status?.nodeError) lines.push(`Node error: ${status.nodeError.message}`);
  if (fps !== null) lines.push(`Frame rate: ${fps} fps`);
  const node = status?.node;
  for (const u of node?.universes ?? [])
    lines.push(
      `${universeLabel(u.portAddress)} (${artNetAddress(u.portAddress)}): ${u.fps} fps, ${u.nonZeroChannels} ch on, last ${timeSince(u.lastSeenMsAgo)}, ${u.sequenceGaps} dropped`,
    );
  for (const c of node?.controllers ?? [])
    lines.push(`Controller ${c.name || "Art-Net"} ${c.ip}: ${c.polling ? "polling" : "seen"} ${timeSince(c.lastSeenMsAgo)}`);
  if (status && node)
    lines.push(
      `lumiko: ${status.config?.shortName ?? ""} at ${node.advertisedIp || "?"}, ${node.polls} polls (last ${timeSince(node.lastPollMsAgo)}), ${node.duplicateFrames} duplicates`,
    );
  for (const e of node?.errors ?? []) lines.push(`Error: ${e}`);
  return lines.join("\n");
}

export function ConnectionDetails({ latest, seen, perUniverse: known, onRestart, onClose, onShowDmx, ...props }: ConnectionDetailsProps) {
  const status = useLatestStatus(latest, props.status);
  const connection = status === props.status ? props.connection : connectionState(status);
  const replay = isReplay(status);
  const arriving = arrivingUniverses(status, seen);
  // while the show is read its fixtures aren't known: the details say nothing about them yet
  const reading = known === null;
  const perUniverse = known ?? NO_FIXTURES;
  const read = connectionPath(connection, perUniverse, arriving);
  const path = reading ? { ...read, lights: { state: "off" as const, label: NOT_KNOWN } } : read;
  const rate = frameRate(status, connection);
  const [copied, setCopied] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const controller = connection.kind === "receiving" || connection.kind === "discovered" ? connection.controller : "SoundSwitch";
  const flowing = replay || connection.kind === "receiving";

  useEffect(() => {
    const press = (e: MouseEvent) => {
      const target = e.target as Element | null;
      if (ref.current?.contains(target) || target?.closest?.(".conn")) return;
      onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", press);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", press);
      document.removeEventListener("keydown", key);
    };
  }, [onClose]);

  const node = status?.node;
  const nodeUniverses = new Map((replay ? [] : (node?.universes ?? [])).map((u) => [u.portAddress, u]));
  const allUniverses = [...new Set([...seen, ...nodeUniverses.keys()])].sort((a, b) => a - b);
  const fixtureUniverses = [...perUniverse.keys()].sort((a, b) => a - b);
  const strayUniverses =
    replay || reading ? [] : [...arriving].filter((u) => !perUniverse.has(u) && (nodeUniverses.get(u)?.nonZeroChannels ?? 0) > 0).sort((a, b) => a - b);
  const title = replay ? translate("Playing a recording") : path.title;
  const tone = replay ? "replay" : path.tone;

  const copy = () => {
    const text = supportText(status, path, rate === null || connection.kind !== "receiving" ? null : Math.round(connection.fps));
    navigator.clipboard?.writeText(text).then(
      () => setCopied(true),
      () => {},
    );
  };

  return (
    <div ref={ref} className="popover conn-details ui-chrome glass" role="dialog" aria-label={translate("Connection details")}>
      <header className={`conn-title tone-${tone}`}>
        <strong>{title}</strong>
        {rate && <span className="conn-rate">{rate}</span>}
      </header>

      <section>
        <h3>{translate("Signal path")}</h3>
        <ol className="path">
          <Step icon="deck" name="SoundSwitch" step={path.soundSwitch} />
          <Link state={path.links[0]} />
          <Step icon="monitor" name="lumiko" step={path.lumiko} />
          <Link state={path.links[1]} />
          <Step icon="bulb" name={translate("Your fixtures")} step={path.lights} />
        </ol>
      </section>

      {path.next && !replay && (
        <section className="conn-next">
          <h3>{translate("Next step")}</h3>
          <p>{path.next.text}</p>
          {path.next.more && <p className="conn-more">{path.next.more}</p>}
          {path.next.retry && (
            <button type="button" className="primary" onClick={onRestart}>
              {translate("Try Again")}
            </button>
          )}
        </section>
      )}

      <section>
        <h3>{translate("Your fixtures")}</h3>
        {reading ? (
          <p className="conn-empty">{translate("Opening…")}</p>
        ) : fixtureUniverses.length === 0 ? (
          <p className="conn-empty">{translate("No fixtures in this show yet.")}</p>
        ) : (
          <ul className="conn-universes">
            {fixtureUniverses.map((u) => {
              const on = arriving.has(u);
              const count = countOf(perUniverse.get(u) ?? 0, "fixture");
              let state: string;
              let warn = false;
              if (on) state = replay ? translate("in the recording") : translate("receiving");
              else if (flowing) {
                state = replay ? translate("not in this recording") : translate("{0} isn’t sending this universe", { 0: controller });
                warn = true;
              } else state = translate("no DMX yet");
              return (
                <li key={u} className={warn ? "conn-warn" : undefined} data-universe={u}>
                  <button type="button" className="conn-universe" title={translate("Show its channels in the DMX tab")} onClick={() => onShowDmx(u)}>
                    <strong>
                      {universeLabel(u)}
                      {on ? " ✓" : ""}
                    </strong>{" "}
                    <span>
                      {count} · {state}
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        {strayUniverses.length > 0 && (
          <ul className="conn-universes">
            {strayUniverses.map((u) => (
              <li key={u} data-universe={u}>
                <button type="button" className="conn-universe" title={translate("Show its channels in the DMX tab")} onClick={() => onShowDmx(u)}>
                  <strong>{universeLabel(u)}</strong> <span>{translate("DMX, but none of your fixtures is on it")}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        <button type="button" className="conn-monitor" onClick={() => onShowDmx(null)}>
          {translate("DMX Monitor")}
        </button>
      </section>

      {(node?.errors ?? []).map((e, i) => (
        <p key={i} className="conn-error" role="alert">
          {e}
        </p>
      ))}

      <details className="conn-tech">
        <summary>{translate("Technical details")}</summary>
        <h4>{translate("Universes")}</h4>
        {allUniverses.length === 0 ? (
          <p>{translate("No DMX yet.")}</p>
        ) : (
          <ul className="conn-list" aria-label={translate("Universes")}>
            {allUniverses.map((p) => {
              const u = nodeUniverses.get(p);
              let text = `${universeLabel(p)} · Art-Net ${artNetAddress(p)}`;
              if (u) {
                const activity = u.lastSeenMsAgo > 3000 ? translate("idle {0}", { 0: timeSince(u.lastSeenMsAgo) }) : translate("{0} fps", { 0: u.fps });
                text += ` · ${activity} · ${u.nonZeroChannels} ${translate("ch on")}`;
              }
              if (replay) text += ` · ${translate("replay")}`;
              return (
                <li key={p} className="mono" data-port={p}>
                  {text}
                </li>
              );
            })}
          </ul>
        )}
        <h4>{translate("Controllers")}</h4>
        {(node?.controllers ?? []).length === 0 ? (
          <p>{translate("None seen yet.")}</p>
        ) : (
          <ul className="conn-list">
            {node!.controllers.map((c) => (
              <li key={c.ip + c.name} className="mono">
                {c.name || translate("Art-Net controller")} · {c.ip} · {c.polling ? translate("polling") : translate("seen")} {timeSince(c.lastSeenMsAgo)}
              </li>
            ))}
          </ul>
        )}
        {status && node && (
          <dl className="conn-facts">
            <dt>{translate("Name")}</dt>
            <dd>{status.config.shortName}</dd>
            <dt>{translate("Address")}</dt>
            <dd className="mono">
              {node.advertisedIp || (status.config.bind.mode === "own" ? status.config.bind.address : translate("shared (0.0.0.0)"))}
            </dd>
            <dt>{translate("Advertised universes")}</dt>
            <dd>
              {status.config.portAddresses.map((p) => p + 1).join(", ")} {translate("(every universe is received)")}
            </dd>
            <dt>{translate("Polls")}</dt>
            <dd>
              {node.polls} {translate("· last")} {timeSince(node.lastPollMsAgo)}
            </dd>
            <dt>{translate("Dropped")}</dt>
            <dd>{countOf((node.universes ?? []).reduce((a, u) => a + u.sequenceGaps, 0), "packet")}</dd>
            <dt>{translate("Duplicates")}</dt>
            <dd>
              {countOf(node.duplicateFrames, "frame")} {translate("skipped")}
            </dd>
          </dl>
        )}
      </details>

      <button type="button" className="conn-copy" onClick={copy}>
        {copied ? (
          <>
            <Icon name="check" size={14} /> {translate("Copied")}
          </>
        ) : (
          translate("Copy for Support")
        )}
      </button>
    </div>
  );
}
