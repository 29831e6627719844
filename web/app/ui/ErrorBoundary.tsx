import { Component, type ErrorInfo, type ReactNode } from "react";
import { translate } from "../i18n/translate";
import { appWindow } from "../shell";
import { WindowStrip } from "../workbench/desktop/WindowStrip";

interface State {
  error: Error | null;
  copied: boolean;
  /** "saving" while the unsaved edits are written before a reload; "failed" when that failed. */
  saving: "idle" | "saving" | "failed";
}

export interface ErrorBoundaryProps {
  children: ReactNode;
  /**
   * Writes the edits the stores still hold for the open notes; answers whether they are on disk.
   * The stores outlive the crashed components, so nothing typed before the crash is lost.
   */
  saveUnsaved?: () => Promise<boolean>;
  reload?: () => void;
}

export function crashReport(error: Error, now = new Date(), userAgent = navigator.userAgent): string {
  return [
    "Korvane crashed while rendering.",
    `Error: ${error.name}: ${error.message}`,
    `Stack: ${error.stack || "(none)"}`,
    `Time: ${now.toISOString()}`,
    `UserAgent: ${userAgent}`,
  ].join("\n");
}

/** Replaces the whole interface by the crash screen when rendering fails. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  override state: State = { error: null, copied: false, saving: "idle" };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { error };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error("Unhandled render error:", error, info.componentStack);
  }

  private copy = () => {
    const { error } = this.state;
    if (!error) return;
    navigator.clipboard?.writeText(crashReport(error)).then(
      () => this.setState({ copied: true }),
      () => undefined,
    );
  };

  private reload = async () => {
    const { saveUnsaved, reload = () => window.location.reload() } = this.props;
    // A second press after a failed save reloads anyway: the user has been told what it costs.
    if (saveUnsaved && this.state.saving !== "failed") {
      this.setState({ saving: "saving" });
      const saved = await saveUnsaved().catch(() => false);
      if (!saved) return this.setState({ saving: "failed" });
    }
    reload();
  };

  /** Draws the interface again from the stores, which still hold the open notes and their edits. */
  private retry = () => {
    this.setState({ error: null, copied: false, saving: "idle" });
  };

  private quit = () => {
    appWindow.destroy().catch(() => window.close());
  };

  override render() {
    const { error, copied, saving } = this.state;
    if (!error) return this.props.children;
    const reloadLabel = saving === "failed" ? "common.reloadAnyway" : saving === "saving" ? "common.savingEdits" : "common.reload";
    return (
      <div className="qm-crash" role="alert" data-korvane-drag-region>
        {/* The window has no frame of its own: without this strip it could not be moved or closed. */}
        <WindowStrip className="qm-crash-bar" />
        <h1>{translate("common.errorBoundaryTitle")}</h1>
        <p>{translate("common.errorBoundaryDesc")}</p>
        <pre className="qm-crash__details">{`${error.name}: ${error.message}`}</pre>
        {saving === "failed" && <p className="qm-crash__warning">{translate("common.unsavedNotWritten")}</p>}
        <div className="qm-crash__buttons">
          <button type="button" className="qm-btn qm-btn--ink" disabled={saving === "saving"} onClick={() => void this.reload()}>
            {translate(reloadLabel)}
          </button>
          <button type="button" className="qm-btn" onClick={this.retry}>
            {translate("common.tryAgain")}
          </button>
          <button type="button" className="qm-btn" onClick={this.copy}>
            {translate(copied ? "common.copied" : "common.copyDetails")}
          </button>
          <button type="button" className="qm-btn qm-btn--ghost" onClick={this.quit}>
            {translate("common.quit")}
          </button>
        </div>
      </div>
    );
  }
}
