import { Component, type ErrorInfo, type ReactNode } from "react";
import { translate } from "../i18n/translate";
import { appWindow } from "../shell";

interface State {
  error: Error | null;
  copied: boolean;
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
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null, copied: false };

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

  private quit = () => {
    appWindow.destroy().catch(() => window.close());
  };

  override render() {
    const { error, copied } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="qm-crash" role="alert" data-korvane-drag-region>
        <h1>{translate("common.errorBoundaryTitle")}</h1>
        <p>{translate("common.errorBoundaryDesc")}</p>
        <pre className="qm-crash__details">{`${error.name}: ${error.message}`}</pre>
        <div className="qm-crash__buttons">
          <button type="button" className="qm-btn qm-btn--ink" onClick={() => window.location.reload()}>
            {translate("common.reload")}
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
