import type { ComponentType, ReactNode } from "react";

// What the drawing views need from the rest of the interface: the shared custom colours, the
// finger-drawing switch, the notes store's edit path for handwriting pages, toasts, and the
// page style views. The application installs it; until then the drawings work on their own.

export interface InkSettings {
  inkColors: readonly string[];
  drawWithFinger: boolean;
  /** The configured editor font size in pixels (17 when unset). */
  fontSize: number;
  /** The configured default page style. */
  pageStyle: string;
}

export interface PageStylePickerProps {
  current: string;
  onSelect(style: string): void;
  onClose(): void;
  trigger: HTMLElement | null;
}

export interface InkHost {
  /** A React hook giving the current settings (re-renders on change). */
  useSettings(): InkSettings;
  setInkColors(colors: string[]): void;
  setDrawWithFinger(on: boolean): void;
  isMobile(): boolean;
  isAndroid(): boolean;
  editNote(rel: string, transform: (text: string) => string): Promise<boolean>;
  toast(variant: "success" | "danger", title: string, description?: string): void;
  renderPageBackground?(style: string, fontSize: number): ReactNode;
  PageStylePicker?: ComponentType<PageStylePickerProps>;
}

const defaults: InkSettings = { inkColors: [], drawWithFinger: false, fontSize: 17, pageStyle: "plain" };

const fallback: InkHost = {
  useSettings: () => defaults,
  setInkColors: () => {},
  setDrawWithFinger: () => {},
  isMobile: () => false,
  isAndroid: () => false,
  editNote: async () => false,
  toast: () => {},
};

let current: InkHost = fallback;

export function installInkHost(host: Partial<InkHost>): void {
  current = { ...fallback, ...host };
}

export function inkHost(): InkHost {
  return current;
}
