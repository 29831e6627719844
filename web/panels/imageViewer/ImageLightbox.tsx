import { useRef, useState, type RefObject } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useInterfaceStore, type LightboxImage } from "../../app/stores/interfaceStore";
import { Modal } from "../../app/ui/Modal";
import "./imageViewer.css";

// One image of a note shown large: fitted to the window (never enlarged) or at its natural size
// in a scrolling area, with the source as written in the note underneath.

export default function ImageLightbox() {
  const image = useInterfaceStore((s) => s.lightbox);
  if (!image) return null;
  return <OpenLightbox image={image} />;
}

function OpenLightbox({ image }: { image: LightboxImage }) {
  const { t } = useI18n();
  const areaRef = useRef<HTMLDivElement>(null);
  const close = () => useInterfaceStore.getState().closeLightbox();
  return (
    <Modal
      isOpen
      onClose={close}
      title={image.alt || t("imageViewer.title")}
      maxWidth="min(1240px, 96vw)"
      bodyPadding={0}
      initialFocusRef={areaRef}
      className="qm-lightbox"
    >
      {/* A new image starts fitted and not failed, whatever the one before it was showing. */}
      <ImageArea key={image.url} image={image} areaRef={areaRef} />
      {image.caption !== "" && (
        <div className="qm-lightbox__caption" title={image.caption}>
          {image.caption}
        </div>
      )}
    </Modal>
  );
}

function ImageArea({ image, areaRef }: { image: LightboxImage; areaRef: RefObject<HTMLDivElement> }) {
  const { t } = useI18n();
  const [actual, setActual] = useState(false);
  const [failed, setFailed] = useState(false);
  return (
    <div ref={areaRef} className={`qm-lightbox__area${actual ? " is-actual" : ""}`} tabIndex={0} data-fit={actual ? "actual" : "fitted"}>
      {failed ? (
        <p className="qm-lightbox__failed">{t("imageViewer.failed")}</p>
      ) : (
        <img
          className="qm-lightbox__image"
          src={image.url}
          alt={image.alt}
          draggable={false}
          title={t(actual ? "imageViewer.fitTip" : "imageViewer.actualTip")}
          onClick={() => setActual((on) => !on)}
          onError={() => setFailed(true)}
        />
      )}
    </div>
  );
}
