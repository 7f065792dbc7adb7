declare module "virtual:lumiko-open-library" {
  /** "./open/{file}.json" → a lazy import of that file's module, {default: {fixtures}}. */
  export const openModules: Record<string, () => Promise<unknown>>;
}
