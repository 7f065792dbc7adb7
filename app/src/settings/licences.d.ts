declare module "virtual:lumiko-licences" {
  /** The fixture libraries' attribution and licence texts, as the build read them. */
  export const licences: readonly { name: string; licence: string; text: string }[];
}
