// Types of gdtf-archives.mjs, for the UI's unit tests that import it.
export declare function archive(entries: ([string, Buffer] | [string, Buffer, "deflate"])[], options?: { zip64?: boolean; comment?: Buffer }): Buffer;
export declare const DESCRIPTION_CAP: number;
export interface CraftedOptions {
  slots?: number;
  sets?: number;
  spare?: number;
  slotNames?: boolean;
}
export declare const LARGEST_CONVERTED: CraftedOptions;
export declare function craftedDescription(options?: CraftedOptions): string;
export declare function referencesDescription(options?: { references?: number; channels?: number; apart?: boolean; prefix?: string; modes?: number }): string;
export declare function nestedReferencesDescription(options?: { depth?: number }): string;
export declare function craftedArchive(options?: CraftedOptions): Buffer;
export declare function controlCharactersArchive(): Buffer;
export declare function missingWheelDescription(options?: { wheels?: number; channels?: number; functions?: number }): string;
export declare function honestDescription(options?: { modes?: number; pixels?: number }): string;
export declare const HONEST_AT_CAP: { modes: number };
export declare const COST_SHAPES: Readonly<Record<string, { base: number; make: (n: number) => string }>>;
