// The fingerprint of a look or autoloop request: 16 hex digits that change
// exactly when what the request would put into SoundSwitch changes. Stored
// with every send and in the show's marks, so its text must never change for
// an unchanged request: the request's compact JSON (keys in the builder's
// order, the slot left out, the aim last with pan and tilt as whole DMX
// values) through cyrb53.

export interface HeadForPrint {
  cell: number;
  node: number;
  pan: number;
  tilt: number;
  fine: boolean;
}

interface AimForPrint {
  name: string;
  color: number[];
  heads: HeadForPrint[];
}

/** cyrb53 with seed 0 over the UTF-16 units, given as h2 then h1 in 8 hex digits each. */
export function fingerprintHash(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  const hex = (h: number) => (h >>> 0).toString(16).padStart(8, "0");
  return hex(h2) + hex(h1);
}

/** A head with pan and tilt as the whole DMX values they send (halves up). */
export function wholeHead(head: HeadForPrint): HeadForPrint {
  const scale = head.fine ? 65535 : 255;
  return { ...head, pan: Math.floor(head.pan * scale + 0.5), tilt: Math.floor(head.tilt * scale + 0.5) };
}

const aimForPrint = (aim: AimForPrint): AimForPrint => ({ ...aim, heads: aim.heads.map(wholeHead) });

/** The fingerprint of a look as built: slot and fingerprint left out, the aim last. */
export function lookFingerprint(look: { aim: AimForPrint | null; slot?: unknown; fingerprint?: unknown }): string {
  const { slot: _s, fingerprint: _f, aim, ...rest } = look;
  return fingerprintHash(JSON.stringify({ ...rest, aim: aim ? aimForPrint(aim) : null }));
}

/** The fingerprint of an autoloop request as built: slot and fingerprint left out, the aims last. */
export function loopRequestFingerprint(request: { aims: AimForPrint[]; slot?: unknown; fingerprint?: unknown }): string {
  const { slot: _s, fingerprint: _f, aims, ...rest } = request;
  return fingerprintHash(JSON.stringify({ ...rest, aims: aims.map(aimForPrint) }));
}
