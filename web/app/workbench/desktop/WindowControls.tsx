import { IconCopy, IconMinus, IconSquare, IconX } from "@tabler/icons-react";
import { useEffect, useState, type MouseEvent } from "react";
import { useI18n } from "../../i18n/useI18n";
import { appWindow } from "../../shell";

/** Minimise, maximise or restore, and close, drawn because the window has no native frame. */
export function WindowControls() {
  const { t } = useI18n();
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    const read = () =>
      appWindow.isMaximized().then(
        (value) => !gone && setMaximized(Boolean(value)),
        () => undefined,
      );
    // Read on a task of its own: the window may be drawing its first note.
    const first = setTimeout(() => void read(), 0);
    appWindow.onResized(() => void read()).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      () => undefined,
    );
    return () => {
      gone = true;
      clearTimeout(first);
      stop?.();
    };
  }, []);
  const ignore = () => undefined;
  // The controls never take the focus: keys typed just before a click may reach the page after
  // it, and they belong where the user typed them.
  const keepFocus = (event: MouseEvent) => event.preventDefault();
  return (
    <div className="qm-window-controls" onMouseDown={keepFocus}>
      <button type="button" className="qm-winbtn" title={t("shell.windowControls.minimize")} aria-label={t("shell.windowControls.minimizeAria")} onClick={() => appWindow.minimize().catch(ignore)}>
        <IconMinus size={16} stroke={1.5} />
      </button>
      <button
        type="button"
        className="qm-winbtn"
        title={t(maximized ? "shell.windowControls.restoreDown" : "shell.windowControls.maximize")}
        aria-label={t(maximized ? "shell.windowControls.restoreDownAria" : "shell.windowControls.maximizeAria")}
        onClick={() => appWindow.toggleMaximize().catch(ignore)}
      >
        {maximized ? <IconCopy size={14} stroke={1.5} /> : <IconSquare size={13} stroke={1.5} />}
      </button>
      <button type="button" className="qm-winbtn qm-winbtn--close" title={t("shell.windowControls.close")} aria-label={t("shell.windowControls.closeAria")} onClick={() => appWindow.close().catch(ignore)}>
        <IconX size={16} stroke={1.5} />
      </button>
    </div>
  );
}
