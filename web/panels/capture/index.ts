import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { CaptureWidget } from "./CaptureWidget";

export const capturePanel: PanelContribution = {
  id: "capture",
  title: SECTION_REGISTRY.capture.title,
  body: (placement) => createElement(CaptureWidget, { home: placement === "home" }),
};

export { openTodayView } from "./openTodayView";
