import { useLiveStatus } from "../live";
import { startWindow } from "../shell/start";

function MiniWindow() {
  // The mini stage keeps its own universe store and status current.
  const { status } = useLiveStatus();
  return <main className="window" data-connected={status !== null} />;
}

startWindow("mini", <MiniWindow />);
