import { startWindow } from "../shell/start";

function MiniWindow() {
  return <main className="window" />;
}

startWindow("mini", <MiniWindow />);
