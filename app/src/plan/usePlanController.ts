// The floor plan in the main window: whether it is shown, its settings, its view's handle and pick, arranging
// and distributing the selection, and the PDF export.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { fixtureLibrary } from "../library/shared";
import { currentLanguage, preferredLanguages, translate } from "../shell/i18n";
import type { Units } from "../shell/units";
import { applyArrangement } from "../show/placement";
import { effectiveSpace, roomBounds } from "../show/room";
import { spaceSize } from "../show/spaces";
import type { ShowDocument } from "../show/types";
import { arrange, distributeSpots, orderForDistribute, type ArrangeOp, type DistributeTarget } from "./arrange";
import { movableFootprints } from "./items";
import type { PlanHandle, PlanViewProps } from "./PlanView";
import { planSettings, type PlanSettings } from "./settings";

const profileOf = (id: string) => fixtureLibrary.get(id);

export type PlanPick = Parameters<PlanViewProps["onPickChange"]>[0];

export interface PlanDeps {
  show: ShowDocument;
  /** The selected ids. */
  selected: readonly string[];
  commit: (change: (show: ShowDocument) => ShowDocument) => void;
  units: Units;
  showName: string;
  /** Runs a call, telling the user when it fails. */
  guarded: <T>(run: () => Promise<T>) => Promise<T | undefined>;
  showToast: (text: string, error?: boolean, reveal?: boolean) => void;
}

export function usePlanController({ show, selected, commit, units, showName, guarded, showToast }: PlanDeps) {
  const [shown, setShown] = useState(false);
  const [settings, setSettings] = useState<PlanSettings>(() => planSettings.read());
  useEffect(() => planSettings.subscribe(setSettings), []);
  const ref = useRef<PlanHandle | null>(null);
  const [picking, setPicking] = useState<PlanPick>(null);
  // the card in the stage's corner steps aside while the plan has no room beside it
  const [cornerAside, setCornerAside] = useState(false);
  const toggle = useCallback(() => setShown((p) => !p), []);

  const onArrange = useCallback(
    (op: ArrangeOp) => {
      const boxes = movableFootprints(show.fixtures, show.objects ?? [], selected, profileOf);
      const places = arrange(boxes, op);
      if (places.size) commit((s) => applyArrangement(s, places, profileOf));
    },
    [show, selected, commit],
  );
  // where a distribute target puts the selection's movable items (the target object itself stays)
  const distribution = useCallback(
    (target: DistributeTarget) => {
      const skipped = target.kind === "object" ? target.id : null;
      const movable = movableFootprints(show.fixtures, show.objects ?? [], selected, profileOf)
        .map((b) => b.id)
        .filter((id) => id !== skipped);
      const ids = orderForDistribute(movable, show.fixtures, show.objects ?? []);
      return distributeSpots(ids, target, roomBounds(effectiveSpace(show)), show.objects ?? []);
    },
    [show, selected],
  );
  const onDistribute = useCallback(
    (target: DistributeTarget) => {
      const spots = distribution(target);
      if (spots.size) commit((s) => applyArrangement(s, spots, profileOf));
    },
    [distribution, commit],
  );

  // the PDF builder (with the PDF library) loads at the first export
  const exportPdf = useCallback(async () => {
    const name = showName;
    const pdfCode = await guarded(() => import("./pdf"));
    if (!pdfCode) return;
    const { buildPlanPdf, paperFor, planPdfFileName } = pdfCode;
    const path = await guarded(() => api.pickFileToSave({ title: translate("Export Floor Plan as PDF"), defaultPath: planPdfFileName(name, translate), filters: [{ name: "PDF", extensions: ["pdf"] }] }));
    if (!path) return;
    const space = effectiveSpace(show);
    const edited = show.spaceEdit !== undefined;
    const pdf = buildPlanPdf({
      showName: name,
      space,
      spaceLabel: edited ? `${translate(space.name)}, ${spaceSize(space, units)}` : translate(space.name),
      fixtures: show.fixtures,
      objects: show.objects ?? [],
      hidden: settings.hidden,
      paper: paperFor(preferredLanguages()[0] ?? "en"),
      date: new Date(),
      locale: currentLanguage(),
      translate,
      profileOf,
      modeName: (f) => profileOf(f.fixtureId)?.modes.find((m) => m.id === f.modeId)?.name ?? f.modeId,
    });
    const done = await guarded(async () => (await api.exportPlanPdf(path, pdf), true));
    if (done) showToast(translate("Saved the floor plan to {0}", { 0: path }), false, true);
  }, [showName, guarded, show, units, settings.hidden, showToast]);

  return { shown, setShown, toggle, settings, ref, picking, setPicking, cornerAside, setCornerAside, onArrange, distribution, onDistribute, exportPdf };
}
