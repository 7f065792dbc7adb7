// A record's channels by key: its own channels, fine aliases, switching
// aliases and template channels repeated for each pixel of the matrix, and
// the channel keys each mode lists in order.

import {
  capabilitiesOf,
  isObj,
  isText,
  list,
  type OflChannel,
  type OflMode,
  type OflRecord,
  replacePixelKey,
  texts,
} from "./record";

export interface ChannelEntry {
  key: string;
  ofl?: OflChannel;
  fineOf?: string;
  pixel?: string;
  template?: string;
  switching?: string[];
}

/** The matrix's pixel keys as layers of rows, and flattened in matrix order. */
export function pixelLayers(record: OflRecord): (string | null)[][][] {
  const matrix = record.matrix;
  if (!isObj(matrix)) return [];
  if (Array.isArray(matrix.pixelKeys))
    return list(matrix.pixelKeys).map((layer) => list(layer).map((row) => list(row).map((k) => (isText(k) ? k : null))));
  const count = list<number>(matrix.pixelCount);
  if (count.length !== 3 || !count.every((n) => Number.isInteger(n) && n >= 1 && n <= 4096)) return [];
  const [X, Y, Z] = count;
  const oneAxis = count.filter((n) => n > 1).length <= 1;
  const layers: string[][][] = [];
  for (let z = 1; z <= Z; z++) {
    const rows: string[][] = [];
    for (let y = 1; y <= Y; y++) {
      const row: string[] = [];
      for (let x = 1; x <= X; x++) row.push(oneAxis ? String(Math.max(x, y, z)) : `(${x}, ${y}, ${z})`);
      rows.push(row);
    }
    layers.push(rows);
  }
  return layers;
}

export function pixelKeys(record: OflRecord): string[] {
  return pixelLayers(record).flat(2).filter(isText);
}

/** Group name → its pixel keys (a group that is not a list stands for every pixel). */
export function pixelGroups(record: OflRecord, keys: string[]): Map<string, string[]> {
  const groups = new Map<string, string[]>();
  const raw = isObj(record.matrix) && isObj(record.matrix.pixelGroups) ? record.matrix.pixelGroups : {};
  for (const [name, value] of Object.entries(raw)) groups.set(name, Array.isArray(value) ? texts(value) : keys);
  return groups;
}

export function oflChannelMap(record: OflRecord): Map<string, ChannelEntry> {
  const map = new Map<string, ChannelEntry>();
  const keys = pixelKeys(record);
  const names = [...keys, ...pixelGroups(record, keys).keys()];
  const add = (entry: ChannelEntry) => {
    map.set(entry.key, entry);
    for (const alias of texts(entry.ofl?.fineChannelAliases)) {
      const key = entry.pixel !== undefined && entry.template !== undefined ? replacePixelKey(alias, entry.pixel) : alias;
      const fine: ChannelEntry = { key, fineOf: entry.key };
      if (entry.pixel !== undefined) fine.pixel = entry.pixel;
      if (entry.template !== undefined) fine.template = entry.template;
      map.set(key, fine);
    }
  };
  const templates = isObj(record.templateChannels) ? record.templateChannels : {};
  for (const [template, channel] of Object.entries(templates)) {
    if (!isObj(channel)) continue;
    for (const name of names) add({ key: replacePixelKey(template, name), ofl: channel, pixel: name, template });
  }
  const available = isObj(record.availableChannels) ? record.availableChannels : {};
  for (const [name, channel] of Object.entries(available)) if (isObj(channel)) add({ key: name, ofl: channel });

  // Switching channels: an alias stands for one of several channels,
  // chosen by another channel's value; it reads as its first target.
  const targets = new Map<string, Set<string>>();
  for (const entry of [...map.values()]) {
    const substitute = (text: string) =>
      entry.template !== undefined && entry.pixel !== undefined ? replacePixelKey(text, entry.pixel) : text;
    for (const cap of capabilitiesOf(entry.ofl)) {
      if (!isObj(cap.switchChannels)) continue;
      for (const [alias, target] of Object.entries(cap.switchChannels)) {
        if (!isText(target)) continue;
        const key = substitute(alias);
        const found = targets.get(key);
        const name = substitute(target);
        if (found) found.add(name);
        else targets.set(key, new Set([name]));
      }
    }
  }
  for (const [alias, found] of targets) {
    const names = [...found];
    const first = map.get(names[0]);
    if (first) map.set(alias, { ...first, key: alias, switching: names });
  }
  return map;
}

function naturalCompare(a: string, b: string): number {
  return a.localeCompare(b, "en", { numeric: true });
}

/** A record's pixel keys, its group names and its keys in natural order, each read once for all its modes. */
export class MatrixPixels {
  readonly keys: string[];
  private groupNames?: string[];
  private sorted?: string[];

  constructor(private readonly record: OflRecord) {
    this.keys = pixelKeys(record);
  }

  get groups(): string[] {
    return (this.groupNames ??= [...pixelGroups(this.record, this.keys).keys()]);
  }

  get abc(): string[] {
    return (this.sorted ??= [...this.keys].sort(naturalCompare));
  }
}

/** A mode's channel keys, with its matrix inserts spelled out (`matrix`: the record's pixels, when read already). */
export function expandModeChannels(record: OflRecord, mode: OflMode, matrix = new MatrixPixels(record)): (string | null)[] {
  const out: (string | null)[] = [];
  for (const entry of list(mode?.channels)) {
    if (entry === null || isText(entry)) {
      out.push(entry);
      continue;
    }
    if (!isObj(entry)) {
      out.push(null);
      continue;
    }
    const templates = texts(entry.templateChannels);
    if (templates.length === 0) continue;
    const repeatFor = entry.repeatFor;
    const pixels = Array.isArray(repeatFor)
      ? texts(repeatFor)
      : repeatFor === "eachPixelGroup"
        ? matrix.groups
        : repeatFor === "eachPixelABC"
          ? matrix.abc
          : matrix.keys;
    if (entry.channelOrder === "perChannel") {
      for (const t of templates) for (const p of pixels) out.push(replacePixelKey(t, p));
    } else {
      for (const p of pixels) for (const t of templates) out.push(replacePixelKey(t, p));
    }
  }
  return out;
}
