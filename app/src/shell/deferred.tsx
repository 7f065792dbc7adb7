// Parts of a page that its first picture doesn't need (dialogs, editors) load their code when first shown.
import { type ComponentType, createElement, lazy, Suspense } from "react";

/**
 * A component whose code `load` fetches when it is first rendered. Until then it renders nothing: meant for
 * parts that appear on a user's action (a dialog), never for what a page shows at start. A load that fails
 * reaches the page's crash screen, as an error of the part itself would.
 */
export function deferred<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const Part = lazy(async () => ({ default: await load() }));
  function Deferred(props: P) {
    return <Suspense fallback={null}>{createElement(Part as ComponentType<P>, props)}</Suspense>;
  }
  return Deferred;
}
