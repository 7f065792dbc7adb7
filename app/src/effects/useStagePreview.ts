// The stage's side of the live preview: while a scene or an autoloop is open
// (and not in show mode) the scene preview or the autoloop player plays it on
// the show's fixtures, with aims from the stage for points and from the venue
// file for SoundSwitch Positions; while the 3D view is visible its aim and
// landing functions serve the scene editors.

import { useEffect } from "react";
import type { Aim } from "../decode/movement";
import { fixtureLibrary } from "../library/shared";
import type { SoundSwitchCategory } from "../show/effectKinds";
import type { Autoloop, Scene } from "../show/scenes";
import type { ShowDocument, ShowFixture, Vec3 } from "../show/types";
import { listLink, useSoundSwitchLink } from "../venue/link";
import { setAimSolver, setLandings } from "../venue/aim";
import type { AttributeMap } from "../venue/channelValues";
import type { AimOf } from "./compileTrack";
import { useOpenItem } from "./openItem";
import { autoloopPlayer } from "./player";
import { autoloopPositionAims } from "../venue/autoloopAims";
import { positionAims, type VenueRead } from "./positionAims";
import { scenePreview } from "./scenePreview";

/** What the stage view offers the preview. */
export interface AimingView {
  aimsToward(point: readonly number[], ids: readonly string[]): Map<string, Aim>;
  landings(points: ReadonlyMap<string, readonly number[]>): Map<string, Vec3>;
}

/** The SoundSwitch link's part in the preview: attribute maps, categories, usable Positions, the venue file. */
export interface PreviewLink {
  channels: ReadonlyMap<string, AttributeMap>;
  categories: ReadonlyMap<string, SoundSwitchCategory>;
  /** Usable Positions per fixture; absent when nothing is known (every Position holds). */
  positions?: ReadonlyMap<string, ReadonlySet<string>>;
  read: VenueRead | null;
}

export interface StagePreviewInput {
  /** The view while it exists. */
  view: AimingView | null;
  visible: boolean;
  /** Show mode: no preview. */
  showing: boolean;
  pointing: boolean;
  fixtures: readonly ShowFixture[];
  scene: Scene | null;
  autoloop: Autoloop | null;
  stepId: string | null;
  link: PreviewLink | null;
  /** Grows whenever the view's fixtures or objects change (aims then change too). */
  aimKey?: unknown;
}

const NO_MAPS: ReadonlyMap<string, AttributeMap> = new Map();
const NO_CATEGORIES: ReadonlyMap<string, SoundSwitchCategory> = new Map();

export function useStagePreview({ view, visible, showing, pointing, fixtures, scene, autoloop, stepId, link, aimKey }: StagePreviewInput): void {
  const aiming = view !== null && visible ? view : null;

  // the view's aim and landing functions, while it is visible
  useEffect(() => {
    if (!aiming) return;
    setAimSolver((point, ids) => aiming.aimsToward(point, ids));
    setLandings((points) => aiming.landings(points));
    return () => {
      setAimSolver(null);
      setLandings(null);
    };
  }, [aiming, fixtures, aimKey]);

  const read = link?.read ?? null;
  const maps = link?.channels ?? NO_MAPS;

  // the open scene
  const shownScene = showing ? null : scene;
  useEffect(() => {
    if (!shownScene) {
      if (scenePreview.held.size > 0) scenePreview.show(null, fixtures);
      return;
    }
    const aims = read ? positionAims(shownScene, fixtures, read, fixtureLibrary) : new Map<string, Aim>();
    if (aiming)
      for (const l of shownScene.lights) {
        if (!l.point) continue;
        const aim = aiming.aimsToward(l.point, [l.fixtureId]).get(l.fixtureId);
        if (aim) aims.set(l.fixtureId, aim);
      }
    scenePreview.show(shownScene, fixtures, aims, maps);
  }, [shownScene, fixtures, read, maps, aiming, aimKey]);

  // the open autoloop
  const shownLoop = showing ? null : autoloop;
  const categories = link?.categories ?? NO_CATEGORIES;
  const positions = link?.positions;
  useEffect(() => {
    if (!shownLoop) {
      if (autoloopPlayer.shown() !== null) autoloopPlayer.show(null, fixtures);
      return;
    }
    const byPosition = read ? autoloopPositionAims(shownLoop, fixtures, read.file, read.venue, fixtureLibrary) : null;
    const aimOf: AimOf = (id, target) => {
      if ("point" in target) return aiming?.aimsToward(target.point, [id]).get(id) ?? null;
      return byPosition?.get(target.position.id)?.get(id) ?? null;
    };
    autoloopPlayer.show(shownLoop, fixtures, { aimOf, soundSwitch: maps, step: stepId, categories, positions });
  }, [shownLoop, stepId, fixtures, maps, categories, positions, read, aiming, aimKey]);

  // pointing during a step holds the step still
  useEffect(() => {
    if (pointing && autoloopPlayer.stepSpan()) autoloopPlayer.pause();
  }, [pointing]);

  // nothing stays on the stage after the stage goes
  useEffect(
    () => () => {
      scenePreview.show(null, []);
      autoloopPlayer.show(null, []);
    },
    [],
  );
}

/** What the stage previews of the Scenes tab's open item, with the SoundSwitch link that item's marks lead to. */
export function useOpenItemPreview(show: Pick<ShowDocument, "fixtures" | "scenes" | "readyMade" | "autoloops" | "readyMadeLoops">) {
  const open = useOpenItem();
  const isOpen = open.scene !== null || open.autoloop !== null;
  const link = open.scene
    ? listLink([...(show.scenes ?? []), ...(show.readyMade ?? [])], open.scene.id)
    : open.autoloop
      ? listLink([...(show.autoloops ?? []), ...(show.readyMadeLoops ?? [])], open.autoloop.id)
      : null;
  const soundSwitch = useSoundSwitchLink(isOpen, show.fixtures, link);
  return {
    scene: open.scene,
    autoloop: open.autoloop,
    autoloopStep: open.stepId,
    // while the venues file is first read the editors say so instead of "no project"
    soundSwitch: soundSwitch.read || soundSwitch.reading ? soundSwitch : null,
    sceneShown: isOpen,
  };
}
