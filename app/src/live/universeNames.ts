// How a universe is named to the user: its number counted from 1 and its
// Art-Net address.

import { translate } from "../shell/i18n";

/** "Universe {0}" of a port address (counted from 1). */
export function universeLabel(portAddress: number): string {
  return translate("Universe {0}", { 0: portAddress + 1 });
}

/** The Art-Net address of a port address: net, sub-net and universe joined by ":". */
export function artNetAddress(portAddress: number): string {
  return `${(portAddress >> 8) & 0x7f}:${(portAddress >> 4) & 0xf}:${portAddress & 0xf}`;
}
