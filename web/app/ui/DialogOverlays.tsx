import { Fragment } from "react";
import { registeredDialogs } from "./dialogRegistry";
import { useNarrowLayout } from "./narrow";

/** Every registered dialog, each drawing itself while it is open. */
export function DialogOverlays() {
  // The palette and the switcher are keyboard launchers of the wide layout only.
  const narrow = useNarrowLayout();
  return (
    <>
      {registeredDialogs()
        .filter((dialog) => !(narrow && dialog.wideOnly))
        .map((dialog) => (
          <Fragment key={dialog.id}>{dialog.overlay()}</Fragment>
        ))}
    </>
  );
}
