import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shell/base.css";

function SettingsWindow() {
  return <main className="window" />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <SettingsWindow />
  </StrictMode>,
);
