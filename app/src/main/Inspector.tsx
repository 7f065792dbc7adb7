// The inspector: the show overview and the space editor when nothing is
// selected, a fixture's or an object's properties, or the selection's list.

import { ChannelTesterPanel, useChannelTester } from "../fixtures/ChannelTesterPanel";
import { UniverseField } from "../fixtures/UniverseField";
import { addressLabel } from "../fixtures/LightsPanel";
import type { LightProblem } from "../guide/guideModel";
import { useState } from "react";
import type { FixtureProfile } from "../library/profile/types";
import { CATEGORY_LABELS, hasMovingHead, housingOf, USER_PREFIX } from "../library/profile/validate";
import { fixtureLibrary } from "../library/shared";
import { saveValidUserFixture } from "../library/userFixtures";
import { objectDisplayName, patchLabel } from "../plan/items";
import { shownModeName } from "../library/profile/edit";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { LabeledLength, LabeledNumber as NumberField } from "../shell/LengthField";
import { formatFloorPoint, useUnits } from "../shell/units";
import { clearFurniture, editSpace, layoutFurniture, resetSpaceEdit, setSpace } from "../show/furniture";
import { hasSurface, kindLabel, kindOf, normalizeParams } from "../show/objects/kinds";
import { channelsUsed, footprintOf, patchProblems, sharedAddressGroups } from "../show/patch";
import { allowedPlacements, effectivePlacement, isPlaceable, isTiltable, isTrussPlacement, mountOnTruss, moveFixture, moveObject, positionFor, standFixtureOn, standObjectOn, totemRole } from "../show/placement";
import { effectiveSpace, onlyAboveCeiling, outsideRoom, roomBounds } from "../show/room";
import type { Selection } from "../show/selection";
import { depthEdit, depthLimits, roofEdit, shownDepth } from "../show/spaceEditor";
import { spaceRegistry, spaceSize, spaceSummary } from "../show/spaces";
import type { FixturePlacement, Roof, ShowDocument, ShowFixture, StageObject } from "../show/types";
import { ObjectParamFields } from "./ObjectParams";

const NO_PROBLEMS: readonly LightProblem[] = [];

type Commit = (change: (s: ShowDocument) => ShowDocument, key?: string) => void;
const profileOf = (id: string) => fixtureLibrary.get(id);

/** Hovering or focusing these shows the stage's centre lines. */
function centreLinesOn(onCenterLines: (on: boolean) => void) {
  return {
    onPointerEnter: () => onCenterLines(true),
    onPointerLeave: () => onCenterLines(false),
    onFocus: () => onCenterLines(true),
    onBlur: () => onCenterLines(false),
  };
}

export function Inspector(props: {
  show: ShowDocument;
  showName: string;
  selection: Selection;
  commit: Commit;
  onSelect: (id: string) => void;
  onCenterLines: (on: boolean) => void;
  /** Opens the fixture editor on one of the user's fixtures. */
  onEditFixture: (profile: FixtureProfile) => void;
  /** Why fixtures get nothing from the controller, by fixture id. */
  signalProblems?: ReadonlyMap<string, readonly LightProblem[]>;
}) {
  const ids = [props.selection.primary, ...props.selection.also].filter((i): i is string => i !== null);
  const { show } = props;
  if (ids.length === 0) return <Overview {...props} />;
  if (ids.length > 1) return <Several {...props} ids={ids} />;
  const fixture = show.fixtures.find((f) => f.id === ids[0]);
  if (fixture)
    return (
      <FixturePanel
        key={fixture.id}
        fixture={fixture}
        show={show}
        commit={props.commit}
        onCenterLines={props.onCenterLines}
        onEditFixture={props.onEditFixture}
        signal={props.signalProblems?.get(fixture.id) ?? NO_PROBLEMS}
      />
    );
  const object = (show.objects ?? []).find((o) => o.id === ids[0]);
  if (object) return <ObjectPanel object={object} show={show} commit={props.commit} />;
  return null;
}

function Overview(props: { show: ShowDocument; showName: string; commit: Commit; onSelect: (id: string) => void; onCenterLines: (on: boolean) => void }) {
  const { show, commit } = props;
  const units = useUnits();
  const models = new Map<string, number>();
  for (const f of show.fixtures) {
    const p = profileOf(f.fixtureId);
    const name = p ? `${p.manufacturer} ${p.model}` : f.fixtureId;
    models.set(name, (models.get(name) ?? 0) + 1);
  }
  const used = [...channelsUsed(fixtureLibrary, show.fixtures)].sort((a, b) => a[0] - b[0]);
  const problems = patchProblems(fixtureLibrary, show.fixtures, translate);
  const shared = sharedAddressGroups(fixtureLibrary, show.fixtures).map((group) => ({
    ids: group.map((f) => f.id),
    names: group.map((f) => f.name).join(", "),
    where: addressLabel(group[0], footprintOf(fixtureLibrary, group[0])),
  }));
  const n = show.fixtures.length;
  const base = spaceRegistry.get(show.space ?? "generic-stage");
  const space = effectiveSpace(show);
  const bounds = roomBounds(space);
  const outside = outsideRoom(show.fixtures, show.objects ?? [], bounds);
  const hasFurniture = (show.objects ?? []).some((o) => o.group?.startsWith("space:"));
  const edit = (e: Parameters<typeof editSpace>[1], key: string) => commit((s) => editSpace(s, e), key);
  return (
    <div className="inspector-body">
      <h2>{props.showName}</h2>
      <p>
        {n} {translate(n === 1 ? "fixture" : "fixtures")}
      </p>
      {models.size > 0 && (
        <section>
          <h3>{translate("Fixtures")}</h3>
          {[...models].map(([m, c]) => (
            <div key={m} className="row">
              <span className="row-name" title={m}>
                {m}
              </span>
              <span className="count">× {c}</span>
            </div>
          ))}
        </section>
      )}
      {used.length > 0 && (
        <section>
          <h3>{translate("Channels")}</h3>
          {used.map(([u, c]) => (
            <div key={u} className={c > 512 ? "row error" : "row"}>
              <span className="row-name">{translate("Universe {0}", { 0: u + 1 })}</span>
              <span className="count">
                {c} {translate("of 512")}
              </span>
            </div>
          ))}
        </section>
      )}
      {problems.size > 0 && (
        <section>
          <h3>{translate("Check")}</h3>
          {[...problems].map(([id, list]) => {
            const f = show.fixtures.find((x) => x.id === id)!;
            const own = list.filter((p) => p.kind !== "shared-address");
            if (own.length === 0) return null;
            return (
              <div key={id} className="row warning check-item">
                ⚠{" "}
                <button type="button" className="link" onClick={() => props.onSelect(id)}>
                  {f.name}
                </button>
                <ul className="check-problems">
                  {own.map((p) => (
                    <li key={p.kind + p.message}>{p.message}</li>
                  ))}
                </ul>
              </div>
            );
          })}
          {shared.length > 0 && (
            <>
              <h4 title={translate("Fixtures at the same address follow the same channels")}>{translate("Shared addresses")}</h4>
              {shared.map((g) => (
                <div key={g.ids.join(" ")} className="row note shared-address">
                  <Icon name="link" size={12} />
                  <span className="row-name" title={g.names}>
                    {g.names}
                  </span>
                  <span className="count">{g.where}</span>
                </div>
              ))}
            </>
          )}
        </section>
      )}
      <section className="space-editor">
        <h3>{translate("Space")}</h3>
        <select aria-label={translate("Space")} value={show.space ?? "generic-stage"} onChange={(e) => commit((s) => setSpace(s, e.target.value))}>
          {!base && <option value={show.space}>{`${translate("Not in this version of lumiko:")} ${show.space}`}</option>}
          {spaceRegistry.spaces.map((sp) => (
            <option key={sp.id} value={sp.id}>
              {translate(sp.name)}
            </option>
          ))}
        </select>
        {base && show.spaceEdit && (
          <div className="row">
            <span className="tag">{translate("Customized")}</span>
            <button type="button" className="wraps" title={translate("Back to the {0}'s size, walls and ceiling", { 0: translate(base.name) })} onClick={() => commit(resetSpaceEdit)}>
              {translate("Reset to {0}", { 0: translate(base.name) })}
            </button>
          </div>
        )}
        {base ? (
          <>
            <div className="space-size" {...centreLinesOn(props.onCenterLines)}>
            <h4>{translate(units === "metric" ? "Size (m)" : "Size")}</h4>
            <LabeledLength label={translate("Width")} value={space.widthM} min={4} max={50} step={0.1} onChange={(v) => edit({ widthM: v }, "space:widthM")} />
            <LabeledLength
              label={translate("Depth")}
              title={translate("Depth, from the back wall")}
              value={shownDepth(space)}
              min={depthLimits(space)[0]}
              max={depthLimits(space)[1]}
              step={0.1}
              onChange={(v) => edit(depthEdit(space, v), "space:depthM")}
            />
            <LabeledLength
              label={translate("Height")}
              title={translate(space.roof === "pitched" ? "Eaves: the height at the sides" : space.roof === "flat" ? "Ceiling height" : "Wall height")}
              value={space.heightM ?? 4}
              min={2.4}
              max={15}
              step={0.1}
              onChange={(v) => edit({ heightM: v }, "space:heightM")}
            />
            {space.roof === "pitched" && (
              <LabeledLength
                label={translate("Ridge")}
                title={translate("The top of the roof, in the middle")}
                value={space.ridgeM ?? (space.heightM ?? 4) + 0.5}
                min={(space.heightM ?? 4) + 0.5}
                max={20}
                step={0.1}
                onChange={(v) => edit({ ridgeM: v }, "space:ridgeM")}
              />
            )}
            </div>
            <h4>{translate("Walls")}</h4>
            <div className="walls-plan" role="group" aria-label={translate("Walls")}>
              {(["backWall", "leftWall", "rightWall", "frontWall"] as const).map((w) => (
                <button key={w} type="button" className={`wall ${w}`} aria-pressed={space[w]} onClick={() => edit({ [w]: !space[w] }, `space:${w}`)}>
                  <span>{translate({ backWall: "Back wall", leftWall: "Left wall", rightWall: "Right wall", frontWall: "Front wall" }[w])}</span>
                </button>
              ))}
              <div className="walls-floor" aria-hidden="true">
                <span>{translate("Stage")}</span>
                <span>{translate("Audience")}</span>
              </div>
            </div>
            <h4>{translate("Ceiling")}</h4>
            <div className="tool-group" role="radiogroup" aria-label={translate("Ceiling")}>
              {(["none", "flat", "pitched"] as Roof[]).map((r) => (
                <button key={r} type="button" role="radio" aria-checked={space.roof === r} onClick={() => commit((s) => editSpace(s, roofEdit(base, s.spaceEdit, r)))}>
                  {translate({ none: "None", flat: "Flat", pitched: "Tent" }[r])}
                </button>
              ))}
            </div>
          </>
        ) : (
          <p title={spaceSummary(space, translate, units)}>
            {translate("Size")} {spaceSize(space, units)}
          </p>
        )}
        {hasFurniture && (
          <div className="row">
            <button type="button" className="wraps" title={translate("Lay out this space's furniture again")} onClick={() => commit((s) => layoutFurniture(s, s, true))}>
              {translate("Reset Furniture")}
            </button>
            <button type="button" className="wraps" title={translate("Remove all the space's furniture")} onClick={() => commit(clearFurniture)}>
              {translate("Clear Furniture")}
            </button>
          </div>
        )}
        {outside.fixtures.length > 0 && (
          <p className="warning">
            {outside.fixtures.length} {translate(outside.fixtures.length === 1 ? "fixture is" : "fixtures are")} {translate("outside this space.")}
          </p>
        )}
        {outside.objects.length > 1 && <p className="warning">{translate("{0} objects are outside this space.", { 0: outside.objects.length })}</p>}
        {outside.objects.length === 1 && (
          <p className="warning">
            {translate(onlyAboveCeiling(outside.objects[0], bounds) ? "{0} is above the ceiling." : "{0} is outside this space.", {
              0: objectDisplayName(outside.objects[0], translate),
            })}
          </p>
        )}
      </section>
    </div>
  );
}

function Flags(props: { item: { hidden?: boolean; locked?: boolean }; onChange: (flag: "hidden" | "locked", on: boolean) => void }) {
  return (
    <div className="row">
      <label>
        <input type="checkbox" checked={props.item.locked === true} onChange={(e) => props.onChange("locked", e.target.checked)} /> {translate("Locked")}
      </label>
      <label>
        <input type="checkbox" checked={props.item.hidden === true} onChange={(e) => props.onChange("hidden", e.target.checked)} /> {translate("Hidden")}
      </label>
    </div>
  );
}

function withFlag<T extends { hidden?: boolean | true; locked?: boolean | true }>(item: T, flag: "hidden" | "locked", on: boolean): T {
  const { [flag]: _, ...rest } = item;
  return (on ? { ...rest, [flag]: true } : rest) as T;
}

const placementLabels: Record<FixturePlacement, string> = {
  hanging: "Hanging under the truss",
  "truss-top": "Standing on the truss",
  floor: "Standing on the floor",
};

/** A fixture goes inside a totem when its profile says so. */
const goesInside = (f: ShowFixture) => {
  const p = profileOf(f.fixtureId);
  return p !== undefined && totemRole(p) === "inside";
};

/** The "Standing on" choice: "Floor" and every object with a top it may stand on. */
function StandingOn(props: { carriers: StageObject[]; value: string | null; title: string; onChange: (id: string | null) => void }) {
  return (
    <label className="field" title={props.title}>
      <span>{translate("Standing on")}</span>
      <select value={props.value ?? ""} onChange={(e) => props.onChange(e.target.value || null)}>
        <option value="">{translate("Floor")}</option>
        {props.carriers.map((o) => (
          <option key={o.id} value={o.id}>
            {objectDisplayName(o, translate)}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The show's own copy of a profile, for "Add to My Fixtures": kept by the show, not among the user's fixtures. */
function keptByShowOnly(id: string): FixtureProfile | undefined {
  if (!id.startsWith(USER_PREFIX) || fixtureLibrary.inLayer("user", id)) return undefined;
  return fixtureLibrary.inLayer("show", id);
}

/** The user's own profile of a category the editor knows, for "Edit Fixture". */
function editableUserProfile(id: string): FixtureProfile | undefined {
  const profile = fixtureLibrary.inLayer("user", id);
  return profile && Object.hasOwn(CATEGORY_LABELS, profile.category) ? profile : undefined;
}

/** The kept profile as a user fixture: without the mark of an update the user declined. */
function withoutDeclined(profile: FixtureProfile): FixtureProfile {
  if (!profile.user) return profile;
  const { declinedRevision: _, ...user } = profile.user;
  return { ...profile, user };
}

function ProfileActions({ fixtureId, onEditFixture }: { fixtureId: string; onEditFixture: (profile: FixtureProfile) => void }) {
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const kept = keptByShowOnly(fixtureId);
  const editable = kept ? undefined : editableUserProfile(fixtureId);
  if (kept)
    return (
      <div className="profile-actions">
        <p className="note">{translate("This fixture isn't in your fixtures: the show keeps its own copy.")}</p>
        <button
          type="button"
          className="wraps"
          disabled={busy}
          onClick={async () => {
            setBusy(true);
            setFailure(null);
            try {
              const problems = await saveValidUserFixture(withoutDeclined(kept));
              if (problems.length > 0) setFailure(translate("Couldn't add it: {0}", { 0: problems.join("; ") }));
            } catch (error) {
              setFailure(translate("Couldn't add it: {0}", { 0: error instanceof Error ? error.message : String(error) }));
            } finally {
              setBusy(false);
            }
          }}
        >
          {translate("Add to My Fixtures")}
        </button>
        {failure && <p className="warning">{failure}</p>}
      </div>
    );
  if (editable)
    return (
      <button type="button" className="wraps" onClick={() => onEditFixture(editable)}>
        {translate("Edit Fixture")}
      </button>
    );
  return null;
}

/** A channel count with its unit ("41 ch", "(41 Kan.)"), its spaces unbreakable: a narrow panel never parts them. */
function channelCount(text: string, footprint: number): string {
  return translate(text, { 0: footprint }).replace(/ /g, "\u00a0");
}

/** The line under a fixture's name: maker and model, its channels and its category. */
function profileLine(profile: FixtureProfile, footprint: number): string {
  const category = (CATEGORY_LABELS as Record<string, string>)[profile.category] ?? profile.category;
  return [`${profile.manufacturer} ${profile.model}`, channelCount("{0} ch", footprint), translate(category)].join(" · ");
}

function FixturePanel({
  fixture,
  show,
  commit,
  onCenterLines,
  onEditFixture,
  signal,
}: {
  fixture: ShowFixture;
  show: ShowDocument;
  commit: Commit;
  onCenterLines: (on: boolean) => void;
  onEditFixture: (profile: FixtureProfile) => void;
  signal: readonly LightProblem[];
}) {
  const profile = profileOf(fixture.fixtureId);
  const mode = fixtureLibrary.mode(fixture.fixtureId, fixture.modeId);
  const tested = useChannelTester().has(fixture.id);
  const units = useUnits();
  const footprint = footprintOf(fixtureLibrary, fixture);
  const problems = patchProblems(fixtureLibrary, show.fixtures, translate).get(fixture.id) ?? [];
  const id = fixture.id;
  const patch = (changes: Partial<ShowFixture>, key?: string) =>
    commit((s) => ({ ...s, fixtures: s.fixtures.map((f) => (f.id === id ? { ...f, ...changes } : f)) }), key);
  const move = (position: ShowFixture["position"], rotation: ShowFixture["rotation"], key: string) =>
    commit((s) => moveFixture(s, id, position, rotation, profileOf), key);
  const [x, y, z] = fixture.position;
  const onTrussHead = fixture.attach && (fixture.attach.mount === "under" || fixture.attach.mount === "on-top");
  const placement = effectivePlacement(fixture, profile);
  const trusses = (show.objects ?? []).filter((o) => o.kind === "truss");
  const hasTruss = trusses.length > 0;
  const placements = profile
    ? allowedPlacements(profile).filter((p) => !isTrussPlacement(p) || hasTruss || isTrussPlacement(fixture.placement))
    : [];
  const carriers = (show.objects ?? []).filter((o) => hasSurface(o));
  const standsOn = fixture.attach && (fixture.attach.mount === "top" || fixture.attach.mount === "inside") ? fixture.attach.to : null;
  const movingHead = profile !== undefined && hasMovingHead(profile);
  return (
    <div className="inspector-body fixture-panel">
      <label className="field">
        <span>{translate("Name")}</span>
        <input
          key={fixture.id}
          defaultValue={fixture.name}
          aria-label={translate("Name")}
          onChange={(e) => e.target.value.trim() && patch({ name: e.target.value }, `name:${id}`)}
          onBlur={(e) => (e.target.value = fixture.name)}
          onKeyDown={(e) => e.key === "Enter" && (e.target as HTMLInputElement).blur()}
        />
      </label>
      <p className="muted">
        {profile ? profileLine(profile, footprint) : translate("Unknown fixture “{0}”", { 0: fixture.fixtureId })}
      </p>
      <ProfileActions fixtureId={fixture.fixtureId} onEditFixture={onEditFixture} />
      {tested && profile && mode && <ChannelTesterPanel fixture={fixture} profile={profile} mode={mode} />}
      <section>
        <h3>{translate("Patch")}</h3>
        <UniverseField value={fixture.universe} onChange={(u) => patch({ universe: u }, `uni:${id}`)} />
        <NumberField label={translate("Address")} value={fixture.address} min={1} max={512} stepper onChange={(v) => patch({ address: v }, `addr:${id}`)} />
        {profile && (
          <label className="field">
            <span>{translate("Mode")}</span>
            <select value={fixture.modeId} onChange={(e) => patch({ modeId: e.target.value })}>
              {profile.modes.map((m) => (
                <option key={m.id} value={m.id}>
                  {shownModeName(m.name)}
                </option>
              ))}
            </select>
          </label>
        )}
        <p className="muted">
          {footprint === 1
            ? translate("Channel {0}", { 0: fixture.address })
            : translate("Channels {0}–{1}", { 0: fixture.address, 1: fixture.address + footprint - 1 })}{" "}
          {channelCount("({0}ch)", footprint)} · {patchLabel(fixture)}
        </p>
        {[...problems, ...signal].map((p, i) => (
          <p key={i} className={p.kind === "shared-address" ? "note" : "warning"}>
            {p.message}
          </p>
        ))}
      </section>
      {placements.length > 1 && (
        <label className="field">
          <span>{translate("Placement")}</span>
          <select
            value={placement}
            onChange={(e) => {
              const next = e.target.value as FixturePlacement;
              commit((s) => ({
                ...s,
                fixtures: s.fixtures.map((f) => {
                  if (f.id !== id) return f;
                  const { attach: _, ...rest } = f;
                  return { ...rest, placement: next, position: positionFor(f.position, next, placement) };
                }),
              }));
            }}
          >
            {placements.map((p) => (
              <option key={p} value={p}>
                {translate(placementLabels[p])}
              </option>
            ))}
          </select>
        </label>
      )}
      <section {...centreLinesOn(onCenterLines)}>
        <h3>{translate(units === "metric" ? "Position (m)" : "Position")}</h3>
        <LabeledLength
          label="X"
          title={translate("X: left (−) or right (+) of the middle, seen from the audience")}
          value={x}
          min={-20}
          max={20}
          step={0.05}
          onChange={(v) => move([v, y, z], fixture.rotation, `pos0:${id}`)}
        />
        {profile && !isPlaceable(profile) && (
          <LabeledLength
            label={translate("Height")}
            title={translate(fixture.attach ? "It stands on the top of an object" : "Height above the floor")}
            value={y}
            min={0}
            max={10}
            step={0.05}
            disabled={!!fixture.attach}
            onChange={(v) => move([x, v, z], fixture.rotation, `pos1:${id}`)}
          />
        )}
        <LabeledLength
          label="Z"
          title={translate(onTrussHead ? "Heads on the truss stay on the truss line" : "Z: toward the back (−) or the audience (+) of the line across the floor")}
          value={z}
          min={-20}
          max={20}
          step={0.05}
          disabled={!!onTrussHead}
          onChange={(v) => move([x, y, v], fixture.rotation, `pos2:${id}`)}
        />
        <NumberField
          label={translate("Turn")}
          value={fixture.rotation[1]}
          min={-360}
          max={360}
          step={5}
          unit="°"
          stepper
          strict
          onChange={(v) => move(fixture.position, [fixture.rotation[0], v, fixture.rotation[2]], `rot1:${id}`)}
        />
        {profile && isTiltable(profile) && fixture.attach?.mount !== "inside" && (
          <NumberField
            label={translate("Tilt")}
            value={fixture.rotation[0]}
            min={-90}
            max={90}
            step={5}
            unit="°"
            stepper
            strict
            onChange={(v) => move(fixture.position, [v, fixture.rotation[1], fixture.rotation[2]], `rot0:${id}`)}
          />
        )}
      </section>
      {onTrussHead && trusses.length > 1 && (
        <label className="field" title={translate("Which truss it is on")}>
          <span>{translate("Truss")}</span>
          <select
            value={fixture.attach!.to}
            onChange={(e) => {
              const mount = fixture.attach!.mount as "under" | "on-top";
              commit((s) => mountOnTruss(s, id, mount, e.target.value));
            }}
          >
            {trusses.map((t) => (
              <option key={t.id} value={t.id}>
                {objectDisplayName(t, translate)}
              </option>
            ))}
          </select>
        </label>
      )}
      {placement === "floor" && (standsOn !== null || carriers.length > 0) && (
        <StandingOn
          carriers={carriers}
          value={standsOn}
          title={translate("Put it on top of a box or riser, so it moves with it")}
          onChange={(carrier) => commit((s) => standFixtureOn(s, id, carrier, goesInside))}
        />
      )}
      {movingHead && (
        <div className="row" title={translate("As in the light's own menu, not SoundSwitch's invert")}>
          {(["invertPan", "invertTilt"] as const).map((flag) => (
            <label key={flag}>
              <input
                type="checkbox"
                checked={fixture[flag] === true}
                onChange={(e) =>
                  commit((s) => ({
                    ...s,
                    fixtures: s.fixtures.map((f) => {
                      if (f.id !== id) return f;
                      const { [flag]: _, ...rest } = f;
                      return e.target.checked ? { ...rest, [flag]: true } : rest;
                    }),
                  }))
                }
              />{" "}
              {translate(flag === "invertPan" ? "Invert pan" : "Invert tilt")}
            </label>
          ))}
        </div>
      )}
      {profile && (profile.housings?.length ?? 0) > 1 && <HousingChoice fixture={fixture} profile={profile} show={show} commit={commit} />}
      <Flags item={fixture} onChange={(flag, on) => commit((s) => ({ ...s, fixtures: s.fixtures.map((f) => (f.id === id ? withFlag(f, flag, on) : f)) }))} />
    </div>
  );
}

/** The body colour of a fixture, and of every fixture of its profile with "Use for All". */
function HousingChoice({ fixture, profile, show, commit }: { fixture: ShowFixture; profile: FixtureProfile; show: ShowDocument; commit: Commit }) {
  const current = housingOf(profile, fixture.housing);
  const same = show.fixtures.filter((f) => f.fixtureId === fixture.fixtureId);
  const differ = same.some((f) => housingOf(profile, f.housing).id !== current.id);
  const setHousing = (ids: (f: ShowFixture) => boolean, housing: string, key?: string) =>
    commit((s) => ({ ...s, fixtures: s.fixtures.map((f) => (ids(f) ? { ...f, housing } : f)) }), key);
  return (
    <section>
      <h3>{translate("Look")}</h3>
      <label className="field">
        <span>{translate("Housing")}</span>
        <select value={current.id} onChange={(e) => setHousing((f) => f.id === fixture.id, e.target.value)}>
          {profile.housings!.map((h) => (
            <option key={h.id} value={h.id}>
              {translate(h.label)}
            </option>
          ))}
        </select>
      </label>
      {differ && (
        <div className="row">
          <button
            type="button"
            className="wraps"
            title={translate("Give every {0} a {1} housing", { 0: profile.model, 1: translate(current.label).toLowerCase() })}
            onClick={() => setHousing((f) => f.fixtureId === fixture.fixtureId, current.id, `housing-all:${fixture.fixtureId}`)}
          >
            {translate("Use for All")}
          </button>{" "}
          <span className="count">× {same.length}</span>
        </div>
      )}
    </section>
  );
}

function ObjectPanel({ object, show, commit }: { object: StageObject; show: ShowDocument; commit: Commit }) {
  const kind = kindOf(object.kind);
  const id = object.id;
  const units = useUnits();
  const params = kind ? normalizeParams(kind, object.params) : {};
  const [x, y, z] = object.position;
  const setParams = (key: string, value: number | string) =>
    commit((s) => ({ ...s, objects: (s.objects ?? []).map((o) => (o.id === id ? { ...o, params: normalizeParams(object.kind, { ...params, [key]: value }) } : o)) }), `obj:${id}:${key}`);
  return (
    <div className="inspector-body object-panel">
      <label className="field">
        <span>{translate("Name")}</span>
        <input
          key={id}
          defaultValue={object.name ?? ""}
          aria-label={translate("Name")}
          onChange={(e) => e.target.value.trim() && commit((s) => ({ ...s, objects: (s.objects ?? []).map((o) => (o.id === id ? { ...o, name: e.target.value } : o)) }), `obj:${id}:name`)}
        />
      </label>
      <p className="muted">{kind ? kindLabel(object.kind, translate) : translate("Not in this version of lumiko: {0}", { 0: object.kind })}</p>
      <StandingOn
        carriers={(show.objects ?? []).filter((o) => o.id !== id && hasSurface(o))}
        value={object.attach?.to ?? null}
        title={translate("Standing on")}
        onChange={(carrier) => commit((s) => standObjectOn(s, id, carrier))}
      />
      <section>
        <h3>{translate(units === "metric" ? "Position (m)" : "Position")}</h3>
        <LabeledLength label="X" value={x} min={-30} max={30} step={0.05} onChange={(v) => commit((s) => moveObject(s, id, [v, y, z], object.rotation[1]), `obj:${id}:pos0`)} />
        {kind?.liftable && (
          <LabeledLength
            label={translate("Lift")}
            title={translate(object.attach ? "It stands on the top of another object" : "How high its base is off the floor: a box on a riser")}
            value={y}
            min={0}
            max={10}
            step={0.05}
            disabled={!!object.attach}
            onChange={(v) => commit((s) => moveObject(s, id, [x, v, z], object.rotation[1]), `obj:${id}:pos1`)}
          />
        )}
        <LabeledLength label="Z" value={z} min={-30} max={30} step={0.05} onChange={(v) => commit((s) => moveObject(s, id, [x, y, v], object.rotation[1]), `obj:${id}:pos2`)} />
        <NumberField label={translate("Turn")} value={object.rotation[1]} min={-360} max={360} step={5} unit="°" stepper strict onChange={(v) => commit((s) => moveObject(s, id, object.position, v), `obj:${id}:turn`)} />
      </section>
      <Flags item={object} onChange={(flag, on) => commit((s) => ({ ...s, objects: (s.objects ?? []).map((o) => (o.id === id ? withFlag(o, flag, on) : o)) }))} />
      {kind && kind.params.length > 0 && (
        <section>
          <h3>{kindLabel(object.kind, translate)}</h3>
          <ObjectParamFields kind={kind} params={params} onChange={setParams} />
        </section>
      )}
    </div>
  );
}

function Several(props: { show: ShowDocument; ids: string[]; commit: Commit; onSelect: (id: string) => void }) {
  const { show, ids } = props;
  const units = useUnits();
  const fixtures = show.fixtures.filter((f) => ids.includes(f.id));
  const objects = (show.objects ?? []).filter((o) => ids.includes(o.id));
  const title =
    fixtures.length === 0
      ? `${objects.length} ${translate("objects selected")}`
      : objects.length === 0
        ? translate("{0} fixtures selected", { 0: fixtures.length })
        : translate("{0} selected", { 0: ids.length });
  const items: { id: string; name: string; x: number; z: number; hidden?: boolean; locked?: boolean }[] = [
    ...fixtures.map((f) => ({ id: f.id, name: f.name, x: f.position[0], z: f.position[2], hidden: f.hidden, locked: f.locked })),
    ...objects.map((o) => ({ id: o.id, name: objectDisplayName(o, translate), x: o.position[0], z: o.position[2], hidden: o.hidden, locked: o.locked })),
  ];
  const all = (flag: "hidden" | "locked") => items.every((i) => i[flag] === true);
  const set = (flag: "hidden" | "locked", on: boolean) =>
    props.commit((s) => ({
      ...s,
      fixtures: s.fixtures.map((f) => (ids.includes(f.id) ? withFlag(f, flag, on) : f)),
      ...(s.objects ? { objects: s.objects.map((o) => (ids.includes(o.id) ? withFlag(o, flag, on) : o)) } : {}),
    }));
  return (
    <div className="inspector-body">
      <h2>{title}</h2>
      {items.map((i) => (
        <button key={i.id} type="button" className="row link" title={translate("Select only this one")} onClick={() => props.onSelect(i.id)}>
          {i.name} <span className="muted">{formatFloorPoint(i.x, i.z, units, "m", 2)}</span>
        </button>
      ))}
      <Flags item={{ hidden: all("hidden"), locked: all("locked") }} onChange={set} />
    </div>
  );
}
