import { useCallback, useRef, useState } from "react";
import { draftAfterCapture } from "./captureRules";

/**
 * The capture field's draft and its submissions. Only one capture runs at a time: presses during
 * a capture are merged into one more capture of whatever the draft then holds.
 */
export function useCaptureDraft(capture: (text: string) => Promise<boolean>) {
  const [draft, setDraftState] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const current = useRef("");
  const running = useRef(false);
  const again = useRef(false);

  const setDraft = useCallback((text: string) => {
    current.current = text;
    setDraftState(text);
  }, []);

  const submit = useCallback(async (): Promise<void> => {
    if (running.current) {
      again.current = true;
      return;
    }
    const text = current.current;
    if (text.trim() === "") return;
    running.current = true;
    setSubmitting(true);
    let ok = false;
    try {
      ok = await capture(text);
    } finally {
      running.current = false;
      setSubmitting(false);
    }
    if (!ok) {
      again.current = false;
      return;
    }
    setDraft(draftAfterCapture(current.current, text));
    if (again.current) {
      again.current = false;
      await submit();
    }
  }, [capture, setDraft]);

  return { draft, setDraft, submit, submitting };
}
