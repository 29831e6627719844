import { createElement } from "react";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { LazyDialog } from "../../app/ui/FlagDialog";
import { ImageLightbox } from ".";

/** Opens when an image is set to be shown large. */
export const imageViewerDialog: DialogContribution = {
  id: "imageViewer",
  overlay: () => createElement(LazyDialog, { when: (s) => s.lightbox !== null, children: createElement(ImageLightbox) }),
};
