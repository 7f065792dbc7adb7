import { startWindow } from "../shell/start";

function SettingsWindow() {
  return <main className="window" />;
}

startWindow("settings", <SettingsWindow />);
