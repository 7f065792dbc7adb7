// The webview's local storage, wrapped: a storage that is missing, full or
// refused never throws here. Every key of the interface goes through this.
import { createListeners } from "./listeners";

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored text, or null when absent or unreadable. */
export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; false when the storage refused it. */
export function writeStored(key: string, value: string): boolean {
  try {
    const s = storage();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** Removes the key; false when the storage refused it. */
export function removeStored(key: string): boolean {
  try {
    const s = storage();
    if (!s) return false;
    s.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/**
 * Calls the handler when another window of the application changes the key
 * or clears the storage. Returns the function that stops following.
 */
export function followStored(key: string, handler: () => void): () => void {
  if (typeof window === "undefined") return () => {};
  const onStorage = (e: StorageEvent) => {
    if (e.key === key || e.key === null) handler();
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}

/**
 * A setting kept under one key: read through `parse` (which turns an absent
 * or unreadable text into the default), written as `format` makes it. A write
 * the storage refuses keeps the value in memory for this window; a change of
 * the key in another window (or a cleared storage) is read again and
 * reported to the subscribers.
 */
export function storedSetting<T>(key: string, parse: (text: string | null) => T, format: (value: T) => string) {
  let inMemory: { value: T } | null = null;
  let value = parse(readStored(key));
  const listeners = createListeners();
  const reread = () => {
    value = inMemory ? inMemory.value : parse(readStored(key));
    listeners.notify();
  };
  followStored(key, reread);
  return {
    get: (): T => value,
    set(next: T): void {
      inMemory = writeStored(key, format(next)) ? null : { value: next };
      value = inMemory ? inMemory.value : parse(readStored(key));
      listeners.notify();
    },
    subscribe: listeners.subscribe,
  };
}
