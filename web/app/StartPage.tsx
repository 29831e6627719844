import { useEffect, useState } from "react";
import { errorText } from "./core/appError";
import { commands } from "./core/commands";

type Answer = { state: "waiting" } | { state: "ok"; value: unknown } | { state: "failed"; error: unknown };

/** A placeholder start page: shows what the core reports about the platform. */
export function StartPage() {
  const [answer, setAnswer] = useState<Answer>({ state: "waiting" });

  useEffect(() => {
    let live = true;
    commands.platformInfo().then(
      (value) => live && setAnswer({ state: "ok", value }),
      (error: unknown) => live && setAnswer({ state: "failed", error }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="qm-start" data-korvane-drag-region>
      <h1>Korvane</h1>
      {answer.state === "ok" && <pre id="platform-info">{JSON.stringify(answer.value, null, 2)}</pre>}
      {answer.state === "failed" && (
        <pre id="platform-info-error" role="alert">
          {errorText(answer.error)}
        </pre>
      )}
    </main>
  );
}
