import { useState } from "react";
import { useI18n } from "../../i18n/useI18n";
import { loadNotices, type NoticesLoader } from "./loadNotices";
import "./licences.css";

type Notices = { state: "closed" } | { state: "loading" } | { state: "failed" } | { state: "shown"; text: string };

/** The collapsible block of third-party licence notices; the text loads on the first opening. */
export function LicenceNotices({ load, className = "" }: { load?: NoticesLoader; className?: string }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [notices, setNotices] = useState<Notices>({ state: "closed" });
  const toggle = () => {
    const next = !open;
    setOpen(next);
    if (!next || notices.state === "shown" || notices.state === "loading") return;
    setNotices({ state: "loading" });
    loadNotices(load).then(
      (text) => setNotices({ state: "shown", text }),
      () => setNotices({ state: "failed" }),
    );
  };
  return (
    <div className={`qm-licences ${className}`}>
      <button type="button" className="qm-licences__toggle" aria-expanded={open} onClick={toggle}>
        <span aria-hidden="true" className="qm-licences__chevron">
          {open ? "▾" : "▸"}
        </span>
        {t("settings.licences.title")}
      </button>
      {open && notices.state === "loading" && <p className="qm-licences__status">{t("settings.licences.loading")}</p>}
      {open && notices.state === "failed" && (
        <p className="qm-licences__status" role="alert">
          {t("settings.licences.failed")}
        </p>
      )}
      {open && notices.state === "shown" && (
        <pre className="qm-licences__text" tabIndex={0} role="region" aria-label={t("settings.licences.ariaLabel")}>
          {notices.text}
        </pre>
      )}
    </div>
  );
}
