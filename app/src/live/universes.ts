// The window's copy of the incoming DMX: the latest value and change time of
// every channel of every universe seen since the last clear. One message of
// the DMX channel is a run of frame records (port address u16 LE, length
// u16 LE, that many channel bytes), read in place.

export interface FrameRecord {
  portAddress: number;
  /** A view into the received message, not a copy. */
  data: Uint8Array;
}

export const UNIVERSE_SIZE = 512;

/**
 * The records of one message, in order. A record that claims more than 512
 * values or runs past the end of the message ends the reading: it and
 * everything after it are ignored. Fewer than 4 trailing bytes are ignored.
 */
export function parseFrameBatch(buffer: ArrayBuffer | ArrayBufferView): FrameRecord[] {
  const bytes = ArrayBuffer.isView(buffer)
    ? new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength)
    : new Uint8Array(buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const records: FrameRecord[] = [];
  let at = 0;
  while (bytes.length - at >= 4) {
    const portAddress = view.getUint16(at, true);
    const length = view.getUint16(at + 2, true);
    at += 4;
    if (length > UNIVERSE_SIZE || at + length > bytes.length) break;
    records.push({ portAddress, data: bytes.subarray(at, at + length) });
    at += length;
  }
  return records;
}

export interface UniverseEntry {
  /** Channels 1 to 512 (index 0 = channel 1). */
  data: Uint8Array;
  /** The largest record length seen for this universe. */
  length: number;
  /** When each channel last changed, on the page's high-resolution clock (ms). */
  changedAt: Float64Array;
}

const pageNow = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

export class UniverseStore {
  readonly universes = new Map<number, UniverseEntry>();
  /** Grows with every apply and clear; readers compare it with a copy. */
  version = 0;
  /** The sum of every channel value of every universe, kept as values change. */
  byteTotal = 0;
  private readonly listeners = new Set<(portAddress: number) => void>();

  /**
   * Calls the listener with the port address of every universe whose values changed (or that first arrived), and
   * with −1 when the store is cleared; answers the unsubscribe.
   */
  onChange(listener: (portAddress: number) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(portAddress: number): void {
    for (const listener of this.listeners) listener(portAddress);
  }

  /** Takes in one message of the DMX channel. */
  apply(buffer: ArrayBuffer | ArrayBufferView, now: number = pageNow()): void {
    for (const record of parseFrameBatch(buffer)) {
      let entry = this.universes.get(record.portAddress);
      let changed = false;
      if (!entry) {
        entry = { data: new Uint8Array(UNIVERSE_SIZE), length: 0, changedAt: new Float64Array(UNIVERSE_SIZE) };
        this.universes.set(record.portAddress, entry);
        changed = true;
      }
      const { data, changedAt } = entry;
      const incoming = record.data;
      for (let i = 0; i < incoming.length; i++) {
        if (data[i] !== incoming[i]) {
          this.byteTotal += incoming[i] - data[i];
          data[i] = incoming[i];
          changedAt[i] = now;
          changed = true;
        }
      }
      if (incoming.length > entry.length) entry.length = incoming.length;
      if (changed) this.changed(record.portAddress);
    }
    this.version += 1;
  }

  clear(): void {
    this.universes.clear();
    this.byteTotal = 0;
    this.version += 1;
    this.changed(-1);
  }

  /** The port addresses present, ascending. */
  portAddresses(): number[] {
    return [...this.universes.keys()].sort((a, b) => a - b);
  }
}

/** The window's universe store. */
export const dmxUniverses = new UniverseStore();
