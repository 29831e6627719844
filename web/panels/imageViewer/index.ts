import { lazy } from "react";

/** The image viewer, loaded the first time an image is opened large. */
export const ImageLightbox = lazy(() => import("./ImageLightbox"));
