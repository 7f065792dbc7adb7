// The room texture worker: computes the texels of each requested surface
// texture and hands the byte buffers back without copying them.

import { generateTexels } from "./textureGen";

export interface TextureRequest {
  key: string;
  name: string;
  light: boolean;
  wallM?: number;
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<TextureRequest>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  const { key, name, light, wallM } = event.data;
  const texels = generateTexels(name, light, wallM);
  const buffers = [texels, ...texels.levels].flatMap((l) => [l.albedo.buffer, l.normal.buffer]);
  scope.postMessage({ key, texels }, buffers);
};
