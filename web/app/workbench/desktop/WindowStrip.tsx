import { dragRegionAttribute } from "../../shell";
import { drawsWindowControls } from "./TitleBar";
import { WindowControls } from "./WindowControls";

const drag = { [dragRegionAttribute]: "" };

/**
 * A bare strip that moves the frameless window and holds its controls, for the screens that draw
 * no title bar of their own: the first-run screen, and a desktop window made narrow.
 */
export function WindowStrip({ className }: { className: string }) {
  return (
    <div className={`qm-window-strip ${className}`} {...drag}>
      {drawsWindowControls() && <WindowControls />}
    </div>
  );
}
