// The DMX monitor: one universe's 512 channels as a grid of cells with value
// bars, the selected fixture's channels tinted, changes flashing, and a
// tooltip with the hovered channel's name and value.
import { useEffect, useRef, useState } from "react";
import { dmxUniverses } from "../live/universes";
import { translate } from "../shell/i18n";
import { currentZoom } from "../shell/zoom";
import { barOpacity, channelAt, COLUMNS, flashOpacity, FLASH_MS, GUTTER, gridGeometry, ROWS } from "./channels";

export interface DmxMonitorProps {
  portAddress: number | null;
  /** The selected fixture's channels, first and last (1-based). */
  highlight: [number, number] | null;
  names: ReadonlyMap<number, string>;
}

const TOOLTIP_EVERY_MS = 50;
const HIGHLIGHT = "rgb(183 216 244 / 14%)";

function cssColour(name: string, fallback: string): string {
  const value = typeof getComputedStyle === "function" ? getComputedStyle(document.documentElement).getPropertyValue(name).trim() : "";
  return value || fallback;
}

interface Hover {
  channel: number;
  x: number;
  y: number;
}

export function DmxMonitor({ portAddress, highlight, names }: DmxMonitorProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [hover, setHover] = useState<Hover | null>(null);
  const [, setTooltipTick] = useState(0);
  const drawn = useRef({ version: -1, key: "" });
  const props = useRef({ portAddress, highlight, hover });
  props.current = { portAddress, highlight, hover };

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setSize({ width: canvas.clientWidth, height: canvas.clientHeight }));
    observer.observe(canvas);
    return () => observer.disconnect();
  }, []);

  // drawn on animation frames, only when something changed or a flash still fades
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const colours = {
      accent: cssColour("--accent", "#357bd8"),
      flash: cssColour("--cyan", "#15b8e8"),
      text: cssColour("--text", "#b9d2ea"),
      strong: "#ffffff",
    };
    let frame = 0;
    let fadingUntil = 0;
    const draw = (now: number) => {
      frame = requestAnimationFrame(draw);
      const { portAddress: port, highlight: range, hover: over } = props.current;
      const ratio = (window.devicePixelRatio || 1) * currentZoom();
      const key = `${port}|${range?.join("-")}|${over?.channel}|${size.width}x${size.height}|${ratio}`;
      const version = dmxUniverses.version;
      if (version === drawn.current.version && key === drawn.current.key && now > fadingUntil) return;
      drawn.current = { version, key };
      const width = Math.round(size.width * ratio);
      const height = Math.round(size.height * ratio);
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      const ctx = canvas.getContext("2d");
      if (!ctx || width === 0 || height === 0) return;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, size.width, size.height);
      const g = gridGeometry(size.width, size.height);
      const universe = port === null ? undefined : dmxUniverses.universes.get(port);
      const pageNow = performance.now();
      fadingUntil = 0;
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      ctx.font = `${g.gutterFont}px ui-monospace, "Geist Mono", monospace`;
      ctx.fillStyle = colours.text;
      ctx.globalAlpha = 0.6;
      for (let row = 0; row < ROWS; row++) ctx.fillText(String(row * COLUMNS + 1), GUTTER - 6, row * g.rowHeight + g.rowHeight / 2);
      ctx.globalAlpha = 1;
      ctx.textAlign = "center";
      ctx.font = `bold ${g.valueFont}px ui-monospace, "Geist Mono", monospace`;
      for (let ch = 1; ch <= ROWS * COLUMNS; ch++) {
        const row = Math.floor((ch - 1) / COLUMNS);
        const column = (ch - 1) % COLUMNS;
        const x = GUTTER + column * g.cellWidth + g.gap / 2;
        const y = row * g.rowHeight + g.gap / 2;
        const w = Math.max(0, g.cellWidth - g.gap);
        const h = Math.max(0, g.rowHeight - g.gap);
        const within = universe !== undefined && ch <= universe.length;
        ctx.fillStyle = within ? "rgb(255 255 255 / 7%)" : "rgb(255 255 255 / 3.5%)";
        ctx.fillRect(x, y, w, h);
        if (range && ch >= range[0] && ch <= range[1]) {
          ctx.fillStyle = HIGHLIGHT;
          ctx.fillRect(x, y, w, h);
        }
        const value = universe ? universe.data[ch - 1] : 0;
        if (value > 0) {
          const bar = (h * value) / 255;
          ctx.globalAlpha = barOpacity(value);
          ctx.fillStyle = colours.accent;
          ctx.fillRect(x, y + h - bar, w, bar);
          ctx.globalAlpha = 1;
        }
        const changed = universe ? universe.changedAt[ch - 1] : 0;
        const flash = changed > 0 ? flashOpacity(pageNow - changed) : 0;
        if (flash > 0) {
          fadingUntil = Math.max(fadingUntil, now + (FLASH_MS - (pageNow - changed)));
          ctx.globalAlpha = flash;
          ctx.strokeStyle = colours.flash;
          ctx.lineWidth = 1;
          ctx.strokeRect(x + 0.5, y + 0.5, w - 1, h - 1);
          ctx.globalAlpha = 1;
        }
        if (over?.channel === ch) {
          ctx.strokeStyle = colours.strong;
          ctx.lineWidth = 2;
          ctx.strokeRect(x + 1, y + 1, w - 2, h - 2);
        }
        if (g.values && value > 0) {
          ctx.fillStyle = value > 128 ? colours.strong : colours.text;
          ctx.fillText(String(value), x + w / 2, y + h / 2);
        }
      }
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [size]);

  // the tooltip's value follows the DMX
  useEffect(() => {
    if (!hover) return;
    const timer = setInterval(() => setTooltipTick((t) => t + 1), TOOLTIP_EVERY_MS);
    return () => clearInterval(timer);
  }, [hover]);

  const onMove = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const scale = r.width > 0 && size.width > 0 ? size.width / r.width : 1;
    const x = (e.clientX - r.left) * scale;
    const y = (e.clientY - r.top) * scale;
    const channel = channelAt(x, y, gridGeometry(size.width, size.height));
    setHover(channel === null ? null : { channel, x, y });
  };

  const universe = portAddress === null ? undefined : dmxUniverses.universes.get(portAddress);
  const value = hover && universe ? universe.data[hover.channel - 1] : 0;
  return (
    <div className="dmx-monitor">
      <canvas ref={canvasRef} aria-label={translate("DMX channel values")} role="img" onPointerMove={onMove} onPointerLeave={() => setHover(null)} />
      {hover && (
        <div className="dmx-tooltip" role="tooltip" style={{ left: Math.min(hover.x + 14, Math.max(0, size.width - 150)), top: hover.y + 14 }}>
          <strong>
            {translate("Ch")} {hover.channel}
          </strong>
          {names.get(hover.channel) && <span className="dmx-tooltip-name">{names.get(hover.channel)}</span>}
          <span className="mono dmx-tooltip-value">
            {value} ({Math.round((value / 255) * 100)}%)
          </span>
        </div>
      )}
    </div>
  );
}
