// The interface's line icons: one path each on a 24 x 24 grid, stroked in the
// text colour. An icon without a title is hidden from assistive technology;
// with one, the title is its accessible name.
import { useId, type CSSProperties } from "react";

/** A circle as path segments (the icons are single paths). */
function ring(cx: number, cy: number, r: number): string {
  return `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;
}

export const ICON_PATHS = {
  eye: `M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z ${ring(12, 12, 3)}`,
  eyeOff:
    "M3 3l18 18M10.6 5.1A10.6 10.6 0 0 1 12 5c6.4 0 10 7 10 7a17.6 17.6 0 0 1-3.2 4.1M6.6 6.6C3.8 8.4 2 12 2 12s3.6 7 10 7a9.7 9.7 0 0 0 5.4-1.6M9.9 9.9a3 3 0 0 0 4.2 4.2",
  lock: "M5 11h14v10H5zM8 11V7a4 4 0 0 1 8 0v4",
  unlock: "M5 11h14v10H5zM8 11V7a4 4 0 0 1 7.7-1.5",
  warn: "M12 3L2 20h20L12 3zM12 10v4M12 17h.01",
  plus: "M12 5v14M5 12h14",
  send: "M22 2L11 13M22 2l-7 20-4-9-9-4 20-7z",
  sparkle:
    "M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8L12 3zM19 16l.7 1.8 1.8.7-1.8.7-.7 1.8-.7-1.8-1.8-.7 1.8-.7.7-1.8z",
  download: "M12 3v12M7 10l5 5 5-5M4 20h16",
  undo: "M9 14L4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11",
  redo: "M15 14l5-5-5-5M20 9H9.5a5.5 5.5 0 0 0 0 11H13",
  move: "M12 2v20M2 12h20M9 5l3-3 3 3M9 19l3 3 3-3M5 9l-3 3 3 3M19 9l3 3-3 3",
  rotate: "M21 12a9 9 0 1 1-2.6-6.4M21 3v6h-6",
  restart: "M4 4v5h5M4.6 9A8 8 0 1 1 4 13",
  target: `${ring(12, 12, 9)}${ring(12, 12, 4)}M12 2v3M12 19v3M2 12h3M19 12h3`,
  ruler: "M3 17L17 3l4 4L7 21zM7 13l2 2M10 10l2 2M13 7l2 2",
  pin: `M12 22s7-6.3 7-12a7 7 0 0 0-14 0c0 5.7 7 12 7 12z${ring(12, 10, 2.5)}`,
  show: "M3 5h18v14H3zM10 9l5 3-5 3z",
  focus: `M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4${ring(12, 12, 2)}`,
  trash: "M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3",
  chevronDown: "M6 9l6 6 6-6",
  chevronUp: "M6 15l6-6 6 6",
  chevronRight: "M9 6l6 6-6 6",
  arrowRight: "M5 12h14M13 6l6 6-6 6",
  bolt: "M13 2L4 14h7l-1 8 9-12h-7l1-8z",
  close: "M6 6l12 12M18 6L6 18",
  alignLeft: "M4 3v18M8 7h10v4H8zM8 14h6v4H8z",
  alignCenter: "M12 3v18M6 7h12v4H6zM8 14h8v4H8z",
  alignRight: "M20 3v18M6 7h10v4H6zM10 14h6v4h-6z",
  alignBack: "M3 4h18M7 8h4v10H7zM14 8h4v6h-4z",
  alignMiddle: "M3 12h18M7 6h4v12H7zM14 8h4v8h-4z",
  alignFront: "M3 20h18M7 6h4v10H7zM14 10h4v6h-4z",
  spaceAcross: "M3 4v16M21 4v16M7 8h3v8H7zM14 8h3v8h-3z",
  spaceDepth: "M4 3h16M4 21h16M8 7h8v3H8zM8 14h8v3H8z",
  distribute: "M3 9h4v6H3zM10 9h4v6h-4zM17 9h4v6h-4z",
  layerFixtures: "M7 4h10v7a5 5 0 0 1-10 0zM12 16v2M8 21h8",
  layerFurniture: "M3 10h18M5 10v10M19 10v10M5 15h14M7 10V6h10v4",
  layerStructure: "M3 6h18v4H3zM3 6l4 4M7 6l4 4M11 6l4 4M15 6l4 4M6 10v10M18 10v10",
  copy: "M8 8h12v12H8zM16 8V4H4v12h4",
  check: "M5 12l5 5L20 7",
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
  search: `${ring(11, 11, 7)}M16 16l5 5`,
  help: `${ring(12, 12, 9)}M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17h.01`,
  sidebar: "M3 4h18v16H3zM9 4v16",
  inspector: "M3 4h18v16H3zM15 4v16",
  waveform: "M3 10v4M7 7v10M11 3v18M15 7v10M19 10v4",
  music: `M9 18V5l11-2v13${ring(6, 18, 3)}${ring(17, 16, 3)}`,
  grid: "M3 3h18v18H3zM3 9h18M3 15h18M9 3v18M15 3v18",
  more: `${ring(5, 12, 1)}${ring(12, 12, 1)}${ring(19, 12, 1)}`,
  haze: "M3 8c2-1.5 4-1.5 6 0s4 1.5 6 0 4-1.5 6 0M3 12c2-1.5 4-1.5 6 0s4 1.5 6 0 4-1.5 6 0M3 16c2-1.5 4-1.5 6 0s4 1.5 6 0 4-1.5 6 0",
  deck: `M3 5h18v14H3z${ring(9.5, 12, 3.5)}M16 8v8M19 8v8`,
  monitor: "M3 4h18v12H3zM8 20h8M12 16v4",
  bulb: "M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3z",
  settings: `${ring(12, 12, 7)}${ring(12, 12, 2.5)}M12 2.5V5M12 19v2.5M2.5 12H5M19 12h2.5M5.3 5.3l1.75 1.75M16.95 16.95l1.75 1.75M5.3 18.7l1.75-1.75M16.95 7.05l1.75-1.75`,
} as const;

export type IconName = keyof typeof ICON_PATHS;

interface IconProps {
  name: IconName;
  size?: number;
  title?: string;
  className?: string;
  style?: CSSProperties;
}

function a11y(title: string | undefined) {
  return title ? { role: "img", "aria-label": title } : { "aria-hidden": true as const };
}

export function Icon({ name, size = 16, title, className, style }: IconProps) {
  return (
    <svg
      className={className}
      style={style}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      focusable="false"
      {...a11y(title)}
    >
      {title && <title>{title}</title>}
      <path d={ICON_PATHS[name]} />
    </svg>
  );
}

const SEAL_PETALS = Array.from({ length: 8 }, (_, i) => {
  const angle = (i * Math.PI) / 4;
  return { cx: 8 + 5.4 * Math.cos(angle), cy: 8 + 5.4 * Math.sin(angle) };
});

/** The rosette that marks verified items, with its tick cut out. */
export function SealIcon({ size = 14, title, className, style }: Omit<IconProps, "name">) {
  const mask = `seal-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  return (
    <svg
      className={className}
      style={style}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      focusable="false"
      {...a11y(title)}
    >
      {title && <title>{title}</title>}
      <mask id={mask}>
        <rect width="16" height="16" fill="white" />
        <path
          d="M5.2 8.2l1.9 1.9 3.7-3.9"
          fill="none"
          stroke="black"
          strokeWidth={1.6}
          strokeLinecap="round"
          strokeLinejoin="round"
        />
      </mask>
      <g fill="currentColor" mask={`url(#${mask})`}>
        <circle cx="8" cy="8" r="5.6" />
        {SEAL_PETALS.map((p, i) => (
          <circle key={i} cx={p.cx.toFixed(3)} cy={p.cy.toFixed(3)} r="2.3" />
        ))}
      </g>
    </svg>
  );
}
