// The DOM event through which the front end's own components hear of changed vault paths.

export interface FsChange {
  paths: string[];
  fullRefresh: boolean;
}

export function dispatchFsChange(change: FsChange): void {
  window.dispatchEvent(new CustomEvent<FsChange>("qm-fs-change", { detail: change }));
}

/** Lets panels refresh after an action here (not typing) rewrote a note. */
export function announcePathChange(rel: string): void {
  dispatchFsChange({ paths: [rel], fullRefresh: false });
}
