// Naming a channel: the attribute it drives, read from its capabilities and,
// failing those, from its name.

import {
  camelName,
  distinct,
  isText,
  OFL_COLOR_ATTRIBUTES,
  type OflCapability,
  type OflRecord,
  type RecordWheels,
  wheelNames,
  wheelsOf,
} from "./record";

export interface AttributeName {
  name: string;
  recognised: boolean;
  mixed: boolean;
}

const WHEEL_TYPES = ["WheelSlot", "WheelShake", "WheelRotation", "WheelSlotRotation"];

function capabilityKind(cap: OflCapability): string {
  if (cap.type === "ColorIntensity") return `ColorIntensity:${String(cap.color)}`;
  if (cap.type === "Effect" && cap.effectPreset === "ColorJump") return "ColorPreset";
  return String(cap.type);
}

const SIMPLE_ATTRIBUTES: Readonly<Record<string, string>> = {
  Pan: "pan",
  PanContinuous: "pan",
  Tilt: "tilt",
  TiltContinuous: "tilt",
  PanTiltSpeed: "panTiltSpeed",
  Intensity: "dimmer",
  ColorTemperature: "colorTemp",
  StrobeSpeed: "strobe",
  StrobeDuration: "strobe",
  Prism: "prism",
  PrismRotation: "prismRotation",
  Zoom: "zoom",
  Focus: "focus",
  Iris: "iris",
  IrisEffect: "iris",
  Frost: "frost",
  FrostEffect: "frost",
  Effect: "program",
  EffectParameter: "program",
  EffectSpeed: "programSpeed",
  EffectDuration: "programSpeed",
  Maintenance: "reset",
  Fog: "fog",
  FogOutput: "fog",
  FogType: "fog",
};

/**
 * The attribute a channel drives, from its capabilities and the record's
 * wheels (the record, or its wheels as one conversion reads them).
 * `wheelDefault` is the wheel a capability without its own `wheel` belongs
 * to: the channel's name (which is its key unless it has a `name`).
 */
export function attributeFromCapabilities(
  channelName: string,
  capabilities: readonly OflCapability[],
  wheels: OflRecord | RecordWheels,
  hint?: string,
  wheelDefault: string = channelName,
): AttributeName {
  const search = `${hint ?? ""} ${channelName.toLowerCase()}`;
  const caps = capabilities.filter((c) => c.type !== "NoFunction");
  const kinds = distinct(caps.map(capabilityKind));
  const mixed = kinds.length > 1 && !caps.every((c) => WHEEL_TYPES.includes(String(c.type)));
  const unrecognised = (): AttributeName => ({ name: camelName(channelName) || "unknown", recognised: false, mixed });
  if (caps.length === 0) return unrecognised();
  const named = (name: string): AttributeName => ({ name, recognised: true, mixed });
  const first = caps[0];
  if (
    first.type === "Intensity" &&
    isText(first.comment) &&
    first.comment.trim().toLowerCase() === "no function" &&
    caps.length > 1 &&
    caps.slice(1).every((c) => c.type === "ShutterStrobe" || c.type === "StrobeSpeed")
  )
    return named("strobe");
  const type = String(first.type);
  if (Object.hasOwn(SIMPLE_ATTRIBUTES, type)) return named(SIMPLE_ATTRIBUTES[type]);
  switch (type) {
    case "ColorIntensity": {
      const color = String(first.color ?? "");
      if (Object.hasOwn(OFL_COLOR_ATTRIBUTES, color)) return named(OFL_COLOR_ATTRIBUTES[color]);
      return { name: camelName(color) || camelName(channelName) || "unknown", recognised: false, mixed };
    }
    case "ColorPreset":
      if (search.includes("laser")) return named("laserColor");
      if (/derby|moonflower|flower/.test(search)) return named("derbyColor");
      if (search.includes("wheel")) return named("colorWheel");
      return named("colorMacro");
    case "ShutterStrobe": {
      const programLike = caps.filter((c) =>
        /program|pattern|chase|auto|show/i.test(`${isText(c.comment) ? c.comment : ""} ${isText(c.effectName) ? c.effectName : ""}`),
      ).length;
      return named(programLike * 2 > caps.length ? "program" : "strobe");
    }
    case "WheelSlot":
    case "WheelShake":
    case "WheelRotation":
    case "WheelSlotRotation": {
      const book = wheelsOf(wheels);
      const holds = (w: string, type: string) => book.get(w).types.has(type);
      const names = wheelNames(first, wheelDefault);
      const hasGobo = names.some((w) => holds(w, "Gobo"));
      if (search.includes("laser")) return named(hasGobo ? "laserPattern" : "laserColor");
      const goboWheel = hasGobo || names.some((w) => /gobo/i.test(w));
      if (type === "WheelRotation" || type === "WheelSlotRotation") {
        // A colour wheel's channel is never a gobo rotation: one that selects colours after its first range turns
        // the wheel is the colour wheel's, and one that only turns it draws nothing.
        const colourWheel = (these: string[]) =>
          !these.some((w) => /gobo/i.test(w) || holds(w, "Gobo")) && these.some((w) => holds(w, "Color"));
        const selectsColours = caps.some(
          (c) => (c.type === "WheelSlot" || c.type === "WheelShake") && typeof c.slotNumber === "number" && c.slotNumber >= 1 && colourWheel(wheelNames(c, wheelDefault)),
        );
        if (selectsColours) return named("colorWheel");
        return colourWheel(names) ? unrecognised() : named("goboRotation");
      }
      if (goboWheel) {
        const rotating = caps.some((c) => c.type === "WheelSlotRotation") || names.some((w) => /rot/i.test(w));
        return named(rotating ? "rotatingGobo" : "gobo");
      }
      return named("colorWheel");
    }
    case "Rotation":
      return named(search.includes("mirror") ? "mirror" : "rotation");
    default:
      return unrecognised();
  }
}
