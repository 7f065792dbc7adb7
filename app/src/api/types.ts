// Records that cross the bridge, as the back end sends them. Members that the
// interface doesn't read yet are typed loosely; each grows when a screen needs it.

export interface NodeError {
  code: string;
  message: string;
}

export interface UniverseInfo {
  portAddress: number;
  fps: number;
  frames: number;
  nonZeroChannels: number;
  lastSeenMsAgo: number;
  sequenceGaps: number;
}

export interface ControllerInfo {
  name: string;
  ip: string;
  polling: boolean;
  lastSeenMsAgo: number;
}

export interface NodeInfo {
  advertisedIp: string;
  polls: number;
  lastPollMsAgo: number | null;
  duplicateFrames: number;
  errors: string[];
  /** The most recently seen universes (at most 256). */
  universes: UniverseInfo[];
  /** How many more universes were seen than `universes` lists. */
  unlistedUniverses: number;
  controllers: ControllerInfo[];
}

export interface RecordingState {
  name: string;
  file: string;
  elapsedMs: number;
  frames: number;
  /** Whether music is recorded beside the DMX: "music", "waiting", "silence", another word, or null. */
  music: string | null;
}

export interface PlaybackState {
  name: string;
  file: string;
  positionMs: number;
  durationMs: number;
  playing: boolean;
  looping: boolean;
  speed: number;
  finished: boolean;
  music: boolean;
}

export interface GuideProgress {
  done: string[];
  dismissed: boolean;
}

export interface ShowInfo {
  id: string;
  name: string;
}

/** The status record of `get_status`, `lumiko://status` and every command that changes shared state. */
export interface Status {
  platform: string;
  appVersion: string;
  recordingsDir: string;
  activeShow: string;
  shows: ShowInfo[];
  showsRev: number;
  source: "live" | "replay";
  recording: RecordingState | null;
  playback: PlaybackState | null;
  analyticsConsent: boolean | null;
  crashReportsConsent: boolean | null;
  reportsEnabled: boolean;
  pendingCrash: boolean;
  keepInMenuBar: boolean;
  recordMusic: boolean;
  musicOffsetMs: number;
  seenLive: boolean;
  miniPinned: boolean;
  /** A tray host shows the program's icon now (closing the main window then only hides it). */
  trayShown: boolean;
  guide: GuideProgress | null;
  musicSupported: boolean;
  nodeError: NodeError | null;
  config: {
    shortName: string;
    bind: { mode: "own" | "shared"; address: string };
    portAddresses: number[];
  };
  node: NodeInfo;
}

export interface Appearance {
  reduceTransparency: boolean;
  macos: number | null;
}

/** New texts and enabled states for native menu entries, by entry id. */
export interface MenuState {
  labels?: Record<string, string>;
  enabled?: Record<string, boolean>;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

export interface RecordingMeta {
  name: string;
  created: string;
  source: string;
  appVersion: string;
}

export interface RecordingSummary {
  file: string;
  path: string;
  meta: RecordingMeta;
  durationMs: number;
  frames: number;
  portAddresses: number[];
  sizeBytes: number;
  music: boolean;
}

/** What the interface tells the back end about the show for usage figures; every member is optional. */
export interface UsageReport {
  fixtureProfiles?: string[];
  customLights?: number;
  movingHeads?: boolean;
  lights?: number;
  language?: string;
  gpu?: string;
  screenWidth?: number;
  screenHeight?: number;
}

/** A usage event, tagged by its member `event`. */
export interface UsageEvent {
  event: string;
  [member: string]: unknown;
}

export interface UpdateFound {
  version: string;
  currentVersion: string;
  notes: string;
  /** [{version, notes: [{type, text: {language: text}}]}], as the update endpoint sends them. */
  releaseNotes: unknown[];
  releaseDate: string | null;
  ready: boolean;
}

/** What a native file dialog offers: one file (or several), filtered by extension. */
export interface FileDialogOptions {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  /** Whether a folder dialog offers to make new folders (it does unless this is false). */
  canCreateDirectories?: boolean;
  filters?: { name: string; extensions: string[] }[];
}

export interface UserFixtureList {
  fixtures: unknown[];
  broken: unknown[];
}

/** An error of the GDTF Share commands and of the maker's service requests. */
export interface CodedError {
  code: string;
  message: string;
  resets?: unknown;
  detail?: unknown;
}

/** The error of `gdtf_share_list` and `gdtf_share_download`. */
export interface GdtfShareError {
  code: "offline" | "tooBig" | "busy" | "unavailable" | "notGdtf" | "notFound" | "server";
  message: string;
}

/** One row of the GDTF Share list: one revision of a fixture file. */
export interface ShareFixture {
  /** The revision id, the key of a download. */
  rid: number;
  /** The GDTF fixture type's id, in the case GDTF Share reports it. */
  uuid: string;
  manufacturer: string;
  fixture: string;
  revision: string;
  /** "Manuf." when the manufacturer uploaded it. */
  uploader: string;
  creator: string;
  lastModified: number;
  filesize: number;
  /** [mode name, channel count] */
  modes: [string, number][];
  name?: string;
  longName?: string;
}

/** The answer of `gdtf_share_list`. */
export interface ShareList {
  /** Unix seconds of the fetch (or of the proxy's last "unchanged"). */
  fetchedAt: number;
  fixtures: ShareFixture[];
}

/** The error of `describe_plan` and `read_manual`. */
export interface ServerErrorReply {
  code: string;
  message: string;
  /** A date written year-month-day, with "quota": when more requests are allowed. */
  resets?: string;
  /** For "server": what the service answered, for diagnosis (never shown). */
  detail?: string;
}

/** What `read_manual` sends: the manual's text, pictures of its pages, and what the user already told. */
export interface ManualRequest {
  text: string;
  images: { mediaType: "image/jpeg"; data: string }[];
  language: string;
  hint?: { kind?: string; channels?: number; manufacturer?: string; model?: string };
}

/** What `read_manual` answers: an Open Fixture Library record, or why none could be read. */
export interface ManualAnswer {
  fixture: unknown;
  manufacturer?: unknown;
  cannot?: unknown;
  [key: string]: unknown;
}

/** An error of every SoundSwitch command. */
export interface SendErrorReply {
  kind: string;
  message: string;
}

/** A SoundSwitch project the back end found: SoundSwitch's open one or the default one. */
export interface SoundSwitchProjectEntry {
  path: string;
  source: "openInSoundSwitch" | "default";
  exists: boolean;
}

export interface SoundSwitchVersion {
  major: number;
  minor: number;
  hotfix: number;
  build: number;
}

/** A read SoundSwitch project: its `.ssproj` id and version and the bytes of its venues file. */
export interface SoundSwitchRead {
  path: string;
  id: string | null;
  version: SoundSwitchVersion | null;
  venues: Uint8Array;
  venuesSize: number;
  venuesSavedMs: number;
}

/** One Static Look slot of a venue. */
export interface LookSlot {
  number: number;
  name: string;
  empty: boolean;
  own: boolean;
  fingerprint: string | null;
  bank: string;
}

/** One of a project's 128 autoloop slots, with its state's own fields beside it. */
export interface AutoloopSlot {
  number: number;
  bank: number;
  bankName: string;
  place: number | null;
  name: string;
  bars: number;
  state: "empty" | "emptyNotFilled" | "factory" | "own" | "other";
  reason?: string;
  shipped?: number;
  fingerprint?: string;
}

/** The failure of every SoundSwitch command: a kind word to switch on and a sentence to show. */
export interface SendErrorReply {
  kind: string;
  message: string;
}

/** One look of a look send, in request order. */
export interface LookSendResult {
  slot: number;
  /** The slot held this program's earlier look, unchanged. */
  replaced: boolean;
  /** The Position the look's aim became; null without aim. */
  position: string | null;
}

/** What an autoloop slot held before a send. */
export type AutoloopReplaced = { kind: "empty" } | { kind: "factory"; shipped: number } | { kind: "own" };

/** One autoloop of an autoloop send, in request order. */
export interface AutoloopSendResult {
  slot: number;
  replaced: AutoloopReplaced;
  /** The Position ids of its aims, in aim order. */
  positions: string[];
}

/** A look or an autoloop a send wrote. */
export interface SendTargetSummary {
  venue: string;
  slot: number;
  name: string;
}

/** What Undo Send took back. */
export interface UndoSendAnswer {
  atMs: number;
  looks: SendTargetSummary[];
  autoloops: SendTargetSummary[];
}

/** A Position a send placed. */
export interface SentPositionRecord {
  id: string;
  name: string;
  sha256: string;
}

/** A look as the send history keeps it. */
export interface SentLookRecord {
  venue: string;
  slot: number;
  name: string;
  slotSha256: string;
  position: SentPositionRecord | null;
  /** Left out when the look had none. */
  fingerprint?: string;
}

/** One send of the history, oldest first. */
export interface SendRecord {
  atMs: number;
  looks: SentLookRecord[];
  autoloops: SendTargetSummary[];
  backup: string;
  beforeSha256: string;
  afterSha256: string;
  undoneAtMs: number | null;
  /** "completed", or a send or undo not finished (cut off, or still running in another process) or interrupted. */
  state: SendState;
}

export type SendState = "completed" | "started" | "undoStarted" | "interrupted";

export interface WindowSize {
  width: number;
  height: number;
}

/** A window's new size, and whether it was full screen at that moment where the window knows. */
export interface WindowResize extends WindowSize {
  fullscreen?: boolean;
}

export interface WindowPosition {
  x: number;
  y: number;
}

/** A monitor as the window queries answer it (physical pixels). */
export interface MonitorInfo {
  name: string | null;
  position: WindowPosition;
  size: WindowSize;
  workArea: { position: WindowPosition; size: WindowSize };
  scaleFactor: number;
}
