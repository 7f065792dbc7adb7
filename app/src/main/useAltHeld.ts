import { useEffect, useState } from "react";
import { isTyping } from "../shell/typing";

/** True while Alt is held outside text fields; cleared on release and when the window loses focus. */
export function useAltHeld(): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const onDown = (e: KeyboardEvent) => {
      if (e.key === "Alt" && !isTyping(e.target)) setHeld(true);
    };
    const onUp = (e: KeyboardEvent) => {
      if (e.key === "Alt") setHeld(false);
    };
    const onBlur = () => setHeld(false);
    window.addEventListener("keydown", onDown);
    window.addEventListener("keyup", onUp);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onDown);
      window.removeEventListener("keyup", onUp);
      window.removeEventListener("blur", onBlur);
    };
  }, []);
  return held;
}
