// The history of the show being edited: every edit is a function from one
// show document to the next, committed with an optional coalescing key so a
// drag or a slider makes one undo step; a trial change can be tried, edited
// on, and then applied or thrown away as one step.

import { fixtureLibrary } from "../library/shared";
import { newShow, normalizeShow, type ShowLibrary } from "./document";
import type { ShowDocument } from "./types";

/** Keyed commits closer together than this join one undo step. */
export const COALESCE_MS = 1200;
/** Undo steps kept (outside a trial). */
export const HISTORY_LIMIT = 100;
/** The show is saved this long after its last change. */
export const AUTOSAVE_MS = 400;

export type ShowChange = (show: ShowDocument) => ShowDocument;

export interface Trial {
  /** The document before the trial change. */
  before: ShowDocument;
  /** Length of `past` before the trial change. */
  pastLength: number;
}

export interface EditingState {
  /** Earlier documents, oldest first. */
  past: ShowDocument[];
  present: ShowDocument;
  /** Undone documents, next first. */
  future: ShowDocument[];
  lastKey: string | null;
  /** Time of the last commit in ms since 1970; 0 after undo, redo, apply, discard and load. */
  lastAt: number;
  trial?: Trial;
}

export type EditingAction =
  | { type: "load"; show: ShowDocument }
  | { type: "commit"; change: ShowChange; key?: string; gesture?: boolean; now: number }
  | { type: "record"; change: ShowChange; now: number }
  | { type: "undo" }
  | { type: "redo" }
  | { type: "try"; change: ShowChange; now: number }
  | { type: "apply" }
  | { type: "discard" };

export function initialEditingState(show: ShowDocument = newShow()): EditingState {
  return { past: [], present: show, future: [], lastKey: null, lastAt: 0 };
}

const stamped = (show: ShowDocument, now: number): ShowDocument => ({ ...show, updatedAt: new Date(now).toISOString() });

function commit(
  state: EditingState,
  change: ShowChange,
  key: string | undefined,
  gesture: boolean,
  now: number,
  library: ShowLibrary,
  inTrial = state.trial !== undefined,
): EditingState {
  const result = normalizeShow(change(state.present), library);
  if (result === state.present) return state;
  const joins = key !== undefined && key === state.lastKey && (gesture || now - state.lastAt < COALESCE_MS);
  let past = state.past;
  if (!joins) {
    past = [...state.past, state.present];
    if (!inTrial && past.length > HISTORY_LIMIT) past = past.slice(past.length - HISTORY_LIMIT);
  }
  return {
    ...state,
    past,
    present: stamped(result, now),
    future: [],
    lastKey: key ?? null,
    lastAt: now,
  };
}

function record(state: EditingState, change: ShowChange, now: number): EditingState {
  let changed = false;
  const run = (show: ShowDocument) => {
    const next = change(show);
    if (next !== show) changed = true;
    return next;
  };
  const presentNext = run(state.present);
  const presentChanged = changed;
  const past = state.past.map(run);
  const future = state.future.map(run);
  const before = state.trial ? run(state.trial.before) : undefined;
  if (!changed) return state;
  return {
    ...state,
    past,
    present: presentChanged ? stamped(presentNext, now) : state.present,
    future,
    ...(state.trial ? { trial: { ...state.trial, before: before! } } : {}),
  };
}

function withoutTrial(state: EditingState): EditingState {
  const { trial: _, ...rest } = state;
  return rest;
}

function discard(state: EditingState): EditingState {
  if (!state.trial) return state;
  return {
    ...withoutTrial(state),
    past: state.past.slice(0, state.trial.pastLength),
    present: state.trial.before,
    future: [],
    lastKey: null,
    lastAt: 0,
  };
}

function undo(state: EditingState): EditingState {
  if (state.past.length === 0) return state;
  if (state.trial && state.past.length <= state.trial.pastLength + 1) return discard(state);
  return {
    ...state,
    past: state.past.slice(0, -1),
    present: state.past[state.past.length - 1],
    future: [state.present, ...state.future],
    lastKey: null,
    lastAt: 0,
  };
}

function redo(state: EditingState): EditingState {
  if (state.future.length === 0) return state;
  return {
    ...state,
    past: [...state.past, state.present],
    present: state.future[0],
    future: state.future.slice(1),
    lastKey: null,
    lastAt: 0,
  };
}

function tryChange(state: EditingState, change: ShowChange, now: number, library: ShowLibrary): EditingState {
  const base = discard(state);
  const next = commit(base, change, undefined, false, now, library, true);
  if (next === base) return state;
  return { ...next, trial: { before: base.present, pastLength: base.past.length } };
}

function apply(state: EditingState): EditingState {
  if (!state.trial) return state;
  const past = [...state.past.slice(0, state.trial.pastLength), state.trial.before];
  return {
    ...withoutTrial(state),
    past: past.length > HISTORY_LIMIT ? past.slice(past.length - HISTORY_LIMIT) : past,
    future: [],
    lastKey: null,
    lastAt: 0,
  };
}

/** The next editing state; the very same state when the action changes nothing. */
export function showReducer(state: EditingState, action: EditingAction, library: ShowLibrary = fixtureLibrary): EditingState {
  switch (action.type) {
    case "load":
      return initialEditingState(action.show);
    case "commit":
      return commit(state, action.change, action.key, action.gesture ?? false, action.now, library);
    case "record":
      return record(state, action.change, action.now);
    case "undo":
      return undo(state);
    case "redo":
      return redo(state);
    case "try":
      return tryChange(state, action.change, action.now, library);
    case "apply":
      return apply(state);
    case "discard":
      return discard(state);
  }
}

/** More was done during the open trial than the trial change itself. */
export function trialEdited(state: EditingState): boolean {
  return state.trial !== undefined && state.past.length > state.trial.pastLength + 1;
}

/** What autosave keeps: the document before an open trial, else the present. */
export function savedDocument(state: EditingState): ShowDocument {
  return state.trial ? state.trial.before : state.present;
}
