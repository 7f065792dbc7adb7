// "Import from SoundSwitch": pick a project and a venue, then review each of
// the venue's lights as a fixture of the show (profile, mode, patch) and add
// them. The project is only read, never changed.
import "./soundswitch.css";
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { api } from "../api";
import { channelCoverage, type Coverage, type HeardChannels, observe } from "../fixtures/coverage";
import type { Seed } from "../fixtures/newFixture";
import { ProfilePicker, type ProfileChoice } from "../fixtures/ProfilePicker";
import { SourceMark } from "../fixtures/SourceMark";
import { useFixtureLibrary, useOpenLibrary } from "../library/shared";
import { dmxUniverses } from "../live";
import { DialogClose, ModalDialog } from "../shell/Dialog";
import { currentLanguage, translate } from "../shell/i18n";
import type { ShowDocument, ShowFixture } from "../show/types";
import { type ProjectListEntry, type ReadProject, readProject, replyError, listProjects, type SoundSwitchError } from "../venue/link";
import { searchTextFor } from "../venue/makers";
import { coveragePill, modeLabel, noLightNote, projectName, readFailure, STATE_LABELS, TESTED_VERSION } from "./importView";
import {
  chooseProfile,
  editRow,
  type ImportRow,
  importedFixtures,
  importNames,
  importOverlaps,
  importRows,
  importSendGaps,
  isAddable,
  type NoLight,
  openProfilesFor,
  type RememberedChoice,
  type RowChange,
  rowState,
  soundSwitchProfileOf,
} from "../venue/pairing";

/** How often the review looks at the DMX that arrives. */
export const COVERAGE_SAMPLE_MS = 250;

export interface ImportFromSoundSwitchProps {
  show: ShowDocument;
  /** The fixtures to add; the host closes the dialog and places them. */
  onAdd: (fixtures: ShowFixture[]) => void;
  /** Create a Fixture in the profile picker: the host opens the fixture editor over the dialog. */
  onCreate: (seed: Seed) => void;
  /** A profile the editor made from `onCreate`, for the row being picked. */
  made?: ProfileChoice | null;
  /** The fixture editor lies over the dialog. */
  covered?: boolean;
  onClose: () => void;
}

type ReadState = { state: "reading" } | { state: "read"; project: ReadProject } | { state: "failed"; error: SoundSwitchError };

export function ImportFromSoundSwitch({ show, onAdd, onCreate, made, covered = false, onClose }: ImportFromSoundSwitchProps) {
  const library = useFixtureLibrary();
  useOpenLibrary();
  const titleId = useId();
  const [screen, setScreen] = useState<"project" | "review">("project");
  const [projects, setProjects] = useState<ProjectListEntry[] | null>(null);
  const [path, setPath] = useState<string | null>(null);
  const [read, setRead] = useState<ReadState | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [venueId, setVenueId] = useState<string | null>(null);
  const [remembered, setRemembered] = useState<RememberedChoice[]>([]);
  const [rows, setRows] = useState<ImportRow[]>([]);
  const [busy, setBusy] = useState(false);
  const [picking, setPicking] = useState<number | null>(null);

  // the projects the back end finds; the first that exists is selected
  useEffect(() => {
    let live = true;
    void listProjects().then((list) => {
      if (!live) return;
      setProjects((held) => [...list, ...(held ?? []).filter((p) => !list.some((l) => l.path === p.path))]);
      setPath((chosen) => chosen ?? list.find((p) => p.exists)?.path ?? null);
    });
    return () => {
      live = false;
    };
  }, []);

  // the selected project is read; after a read the first venue with lights is selected
  useEffect(() => {
    if (path === null) return;
    let live = true;
    setRead({ state: "reading" });
    readProject(path).then(
      (project) => {
        if (!live) return;
        setRead({ state: "read", project });
        setVenueId(project.file.venues.find((v) => v.lights.length > 0)?.id ?? null);
      },
      (error: unknown) => live && setRead({ state: "failed", error: replyError(error) }),
    );
    return () => {
      live = false;
    };
  }, [path, attempt]);

  const chooseFolder = async () => {
    let chosen: string | null;
    try {
      chosen = await api.pickFileToOpen({ directory: true, canCreateDirectories: false, title: translate("Choose a SoundSwitch Project") });
    } catch (error) {
      setRead({ state: "failed", error: replyError(error) });
      return;
    }
    if (chosen === null) return;
    setProjects((list) => ((list ?? []).some((p) => p.path === chosen) ? (list ?? []) : [...(list ?? []), { path: chosen, exists: true }]));
    setPath(chosen);
    setAttempt((a) => a + 1);
  };

  const project = read?.state === "read" ? read.project : null;
  const venue = project?.file.venues.find((v) => v.id === venueId) ?? null;

  const next = async () => {
    if (!project || !venue) return;
    setBusy(true);
    try {
      await library.loadOpen(openProfilesFor(venue, project.file.profiles, library, remembered));
    } catch {
      // a maker file that doesn't load leaves its fixtures to be chosen
    }
    setBusy(false);
    setRows(importRows(venue, project.file.profiles, library, show, remembered));
    setScreen("review");
  };

  const remember = (more: RememberedChoice[]) => {
    if (more.length > 0) setRemembered((list) => [...list, ...more]);
  };
  const edit = (index: number, change: RowChange) => {
    const out = editRow(rows, index, change, library, show);
    setRows(out.rows);
    remember(out.remember);
  };
  const choose = (index: number, choice: ProfileChoice) => {
    const out = chooseProfile(rows, index, choice, library, show);
    setRows(out.rows);
    remember(out.remember);
    setPicking(null);
  };

  // a profile made in the editor goes to the row being picked
  const takenMade = useRef<ProfileChoice | null>(null);
  useEffect(() => {
    if (!made || made === takenMade.current || picking === null) return;
    takenMade.current = made;
    choose(picking, made);
  });

  const names = useMemo(() => importNames(rows, library, show), [rows, library, library.version, show]);
  const overlaps = useMemo(() => importOverlaps(rows, library, show, translate), [rows, library, library.version, show]);
  // a fixture that no light of the venue would play gets nothing from a send: say so where its profile is chosen
  const gaps = useMemo(
    () => (project && venue ? importSendGaps(rows, venue, project.file.profiles, library, show) : new Map<number, NoLight>()),
    [rows, venue, project, library, library.version, show],
  );
  const states = rows.map((r) => rowState(r, library, show));
  const adding = rows.filter((r, i) => r.include && isAddable(states[i])).length;
  const canAdd = rows.some((r) => r.include) && rows.every((r, i) => !r.include || isAddable(states[i]));
  const toChoose = rows.filter((r, i) => r.include && !isAddable(states[i]) && states[i] !== "already-here").length;

  // the channels heard while the review is open
  const heard = useRef<HeardChannels>(new Map());
  const [heardVersion, setHeardVersion] = useState(0);
  useEffect(() => {
    if (screen !== "review") return;
    heard.current = new Map();
    setHeardVersion((v) => v + 1);
    const timer = setInterval(() => {
      if (observe(heard.current, dmxUniverses.universes)) setHeardVersion((v) => v + 1);
    }, COVERAGE_SAMPLE_MS);
    return () => clearInterval(timer);
  }, [screen]);
  const coverage = useMemo(
    (): Coverage => channelCoverage(heard.current, rows, library, show),
    [heardVersion, rows, library, library.version, show],
  );

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== "Escape" || covered || picking !== null) return;
    e.preventDefault();
    e.stopPropagation();
    onClose();
  };

  const row = picking !== null ? rows[picking] : null;
  const pickerFor = row && (() => {
    const guid = row.light.guid.ok ? row.light.guid.value : null;
    const same = rows.map((r, i) => ({ r, i })).filter(({ r, i }) => i === picking || (guid !== null && r.light.guid.ok && r.light.guid.value === guid));
    const ss = project ? soundSwitchProfileOf(row.light, project.file.profiles) : undefined;
    const chosen = row.fixtureId ? library.get(row.fixtureId) : undefined;
    const query = chosen ? searchTextFor(chosen.manufacturer, chosen.model) : searchTextFor(ss?.manufacturer ?? null, ss?.name ?? row.light.name);
    const seed: Seed = { manufacturer: ss?.manufacturer, model: ss?.name ?? row.light.name };
    if (row.channels !== null) seed.channels = row.channels;
    return (
      <ProfilePicker
        lights={same.map(({ r, i }) => names[i] ?? r.light.name)}
        profile={row.profile}
        query={query}
        channels={row.channels}
        current={{ fixtureId: row.fixtureId, modeId: row.modeId }}
        covered={covered}
        onClose={() => setPicking(null)}
        onUse={(choice) => choose(picking!, choice)}
        onCreate={() => onCreate(seed)}
      />
    );
  })();

  return (
    <>
      <ModalDialog labelledBy={titleId} className="soundswitch-import" onBeside={covered || picking !== null ? undefined : onClose} onKeyDown={onKeyDown}>
        {screen === "project" ? (
          <>
            <header className="modal-head">
              <h2 id={titleId}>{translate("Import from SoundSwitch")}</h2>
              <DialogClose onClick={onClose} />
            </header>
            <fieldset className="modal-body ss-first" disabled={busy}>
              <ProjectList
                projects={projects}
                path={path}
                onChoose={(p) => {
                  setPath(p);
                  setAttempt((a) => a + 1);
                }}
                onChooseFolder={() => void chooseFolder()}
              />
              <ProjectRead read={read} onRetry={() => setAttempt((a) => a + 1)} />
              {project && (
                <section className="ss-venues" aria-labelledby={`${titleId}-venue`}>
                  <h3 id={`${titleId}-venue`}>{translate("Venue")}</h3>
                  {project.file.venues.length === 0 ? (
                    <p className="note">{translate("lumiko found no venues in this project.")}</p>
                  ) : (
                    <div role="radiogroup" aria-labelledby={`${titleId}-venue`} className="ss-options">
                      {project.file.venues.map((v) => (
                        <label key={`${v.id}:${v.name}`} className={v.lights.length === 0 ? "ss-option disabled" : "ss-option"}>
                          <input
                            type="radio"
                            name={`${titleId}-venue`}
                            checked={v.id === venueId}
                            disabled={v.lights.length === 0}
                            onChange={() => setVenueId(v.id)}
                          />
                          <span className="ss-option-name">{v.name}</span>
                          <span className="note">
                            {v.lights.length === 1 ? translate("1 fixture") : translate("{0} fixtures", { 0: v.lights.length })}
                          </span>
                        </label>
                      ))}
                    </div>
                  )}
                </section>
              )}
            </fieldset>
            <footer className="modal-foot">
              {busy && (
                <span className="ss-busy" role="status">
                  <span className="busy-spinner" aria-hidden="true" />
                  {translate("Reading the fixture library…")}
                </span>
              )}
              <button type="button" onClick={onClose}>
                {translate("Cancel")}
              </button>
              <button type="button" className="primary" disabled={!venue || venue.lights.length === 0 || busy} onClick={() => void next()}>
                {translate("Next")}
              </button>
            </footer>
          </>
        ) : (
          <>
            <header className="modal-head">
              <h2 id={titleId}>{translate("Import “{0}”", { 0: venue?.name ?? "" })}</h2>
              {toChoose > 0 && (
                <span className="pill pill-attention">{toChoose === 1 ? translate("1 to choose") : translate("{0} to choose", { 0: toChoose })}</span>
              )}
              <DialogClose onClick={onClose} />
            </header>
            <div className="modal-body ss-review">
              <table className="ss-rows">
                <colgroup>
                  <col className="ss-col-tick" />
                  <col className="ss-col-fixture" />
                  <col className="ss-col-profile" />
                  <col className="ss-col-mode" />
                  <col className="ss-col-universe" />
                  <col className="ss-col-address" />
                  <col className="ss-col-state" />
                </colgroup>
                <thead>
                  <tr>
                    <th className="ss-tick" />
                    <th>{translate("Fixture")}</th>
                    <th>{translate("lumiko profile")}</th>
                    <th>{translate("Mode")}</th>
                    <th>{translate("Universe")}</th>
                    <th>{translate("Address")}</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {rows.map((r, i) => (
                    <ReviewRow
                      key={i}
                      row={r}
                      name={names[i] ?? r.light.name}
                      state={states[i]}
                      overlap={overlaps.get(i)}
                      gap={gaps.get(i)}
                      onEdit={(change) => edit(i, change)}
                      onPick={() => setPicking(i)}
                    />
                  ))}
                </tbody>
              </table>
            </div>
            <footer className="modal-foot">
              <CoverageMark coverage={coverage} />
              <button type="button" onClick={() => setScreen("project")}>
                {translate("Back")}
              </button>
              <button
                type="button"
                className="primary"
                disabled={!canAdd}
                title={canAdd ? undefined : translate("Fill in what is marked, or leave those fixtures out")}
                onClick={() => onAdd(importedFixtures(rows, library, show))}
              >
                {adding === 1 ? translate("Add 1 fixture") : translate("Add {0} fixtures", { 0: adding })}
              </button>
            </footer>
          </>
        )}
      </ModalDialog>
      {pickerFor}
    </>
  );
}

function ProjectList({
  projects,
  path,
  onChoose,
  onChooseFolder,
}: {
  projects: ProjectListEntry[] | null;
  path: string | null;
  onChoose: (path: string) => void;
  onChooseFolder: () => void;
}) {
  const id = useId();
  return (
    <section className="ss-projects" aria-labelledby={id}>
      <h3 id={id}>{translate("Project")}</h3>
      {projects === null ? (
        <p className="note">{translate("Looking for SoundSwitch projects…")}</p>
      ) : projects.length === 0 ? (
        <p className="note">{translate("No SoundSwitch project found. Choose its folder: its name ends in .ssproj.")}</p>
      ) : (
        <div role="radiogroup" aria-labelledby={id} className="ss-options">
          {projects.map((p) => (
            <label key={p.path} className={p.exists ? "ss-option" : "ss-option disabled"}>
              <input type="radio" name={id} checked={p.path === path} disabled={!p.exists} onChange={() => onChoose(p.path)} />
              <span className="ss-option-name">{projectName(p.path)}</span>
              {p.source === "openInSoundSwitch" && <span className="pill pill-accent">{translate("Open in SoundSwitch")}</span>}
              {!p.exists && <span className="pill pill-attention">{translate("Not found")}</span>}
              <span className="pill" title={translate("lumiko reads this project and never changes it.")}>
                {translate("Read Only")}
              </span>
              <span className="ss-path mono">{p.path}</span>
            </label>
          ))}
        </div>
      )}
      <button type="button" className="ss-choose" onClick={onChooseFolder}>
        {translate("Choose Another Project…")}
      </button>
    </section>
  );
}

function ProjectRead({ read, onRetry }: { read: ReadState | null; onRetry: () => void }) {
  if (!read) return null;
  if (read.state === "reading") return <p className="note ss-status">{translate("Reading the project…")}</p>;
  if (read.state === "failed") {
    const failure = readFailure(read.error);
    return (
      <div className="ss-failure" role="alert">
        <p>{failure.sentence}</p>
        {failure.retry && (
          <>
            <p className="note mono">{read.error.message}</p>
            <button type="button" onClick={onRetry}>
              {translate("Try Again")}
            </button>
          </>
        )}
      </div>
    );
  }
  const { version, venuesSavedMs } = read.project;
  const saved = new Intl.DateTimeFormat(currentLanguage(), { dateStyle: "medium", timeStyle: "short" }).format(new Date(venuesSavedMs));
  const text = version ? `${version.major}.${version.minor}` : null;
  return (
    <p className="ss-status">
      <span>{translate("Saved {0}", { 0: saved })}</span>
      {text !== null && <span>{` · SoundSwitch ${text}`}</span>}
      {text !== TESTED_VERSION && (
        <span className="pill pill-attention" title={translate("lumiko reads venues the way SoundSwitch 2.11 saves them. Check the addresses in the next step.")}>
          {translate("Not tested with this version")}
        </span>
      )}
    </p>
  );
}

function ReviewRow({
  row,
  name,
  state,
  overlap,
  gap,
  onEdit,
  onPick,
}: {
  row: ImportRow;
  name: string;
  state: ReturnType<typeof rowState>;
  overlap: string | undefined;
  gap: NoLight | undefined;
  onEdit: (change: RowChange) => void;
  onPick: () => void;
}) {
  const library = useFixtureLibrary();
  const profile = row.fixtureId ? library.get(row.fixtureId) : undefined;
  const modes = profile?.modes.map((m) => ({ id: m.id, label: modeLabel(m.name, library.mode(profile.id, m.id)?.footprint ?? 0) })) ?? [];
  const mode = modes.find((m) => m.id === row.modeId);
  const attention = row.include && !isAddable(state);
  const stateText = translate(STATE_LABELS[state]);
  const classes = [attention ? "attention" : "", row.include ? "" : "left-out", gap ? "has-note" : ""].join(" ").trim();
  return (
    <>
      <tr className={classes} data-state={state}>
        <td className="ss-tick">
          <input type="checkbox" checked={row.include} aria-label={translate("Import {0}", { 0: name })} onChange={(e) => onEdit({ include: e.target.checked })} />
        </td>
        <td>
          <div className="ss-name" title={name !== row.light.name ? translate("In SoundSwitch: {0}", { 0: row.light.name }) : undefined}>
            {name}
          </div>
          {row.profile !== null && <div className="note">{translate("SoundSwitch profile: {0}", { 0: row.profile })}</div>}
        </td>
        <td>
          <div className="ss-profile-cell">
            <button
              type="button"
              className={profile ? "ss-profile" : "ss-profile unset"}
              aria-label={translate("Profile for {0}", { 0: name })}
              title={profile ? translate("Change the profile") : undefined}
              onClick={onPick}
            >
              {profile ? `${profile.manufacturer} ${profile.model}` : translate("Choose a profile…")}
            </button>
            {profile && <SourceMark id={profile.id} modeId={row.modeId ?? undefined} />}
          </div>
        </td>
        <td>
          {row.asks.mode && profile ? (
            <select value={row.modeId ?? ""} aria-label={translate("Mode for {0}", { 0: name })} onChange={(e) => onEdit({ modeId: e.target.value === "" ? null : e.target.value })}>
              <option value="">{translate("Choose…")}</option>
              {modes.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.label}
                </option>
              ))}
            </select>
          ) : (
            <span>{mode ? mode.label : profile ? (row.modeId ?? "—") : "—"}</span>
          )}
        </td>
        <td>
          {row.asks.address ? (
            <select
              value={row.universe === null ? "" : String(row.universe)}
              aria-label={translate("Universe for {0}", { 0: name })}
              onChange={(e) => onEdit({ universe: e.target.value === "" ? null : Number(e.target.value) })}
            >
              {row.universe === null && <option value="">?</option>}
              <option value="1">1</option>
              <option value="2">2</option>
            </select>
          ) : (
            <span>{row.universe ?? "?"}</span>
          )}
        </td>
        <td>
          {row.asks.address ? (
            <input
              type="number"
              className="ss-address"
              min={1}
              max={512}
              placeholder="?"
              value={row.address ?? ""}
              aria-label={translate("Address for {0}", { 0: name })}
              onChange={(e) => onEdit({ address: e.target.value.trim() === "" ? null : Number(e.target.value) })}
            />
          ) : (
            <span>{row.address ?? "?"}</span>
          )}
        </td>
        <td className="ss-state">
          {row.include && overlap !== undefined && isAddable(state) ? (
            <span className="pill pill-attention" title={overlap}>
              {translate("Shares channels")}
            </span>
          ) : (
            <span
              className={`pill state-${state}`}
              title={state === "suggested" ? translate("Found by its name in SoundSwitch. Check it's the same fixture.") : undefined}
            >
              {stateText}
            </span>
          )}
        </td>
      </tr>
      {gap && (
        <tr className="ss-row-note">
          <td className="ss-tick" />
          <td colSpan={6}>
            <p className="note">{noLightNote(gap)}</p>
          </td>
        </tr>
      )}
    </>
  );
}

function CoverageMark({ coverage }: { coverage: Coverage }) {
  const pill = coveragePill(coverage);
  return (
    <span className={`pill ss-coverage coverage-${pill.kind}`} title={pill.title} role="status">
      {pill.text}
    </span>
  );
}
