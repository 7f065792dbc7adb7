// The one object through which every window reaches the back end. It is the
// only place that names commands and events.
import { listen } from "./bridge";

export type Unsubscribe = () => void;

function onEvent<T>(name: string) {
  return (handler: (payload: T) => void): Promise<Unsubscribe> => listen<T>(name, (e) => handler(e.payload));
}

export const api = {
  onStatus: onEvent<unknown>("lumiko://status"),
};
