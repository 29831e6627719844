import ImageBase from "@tiptap/extension-image";
import { editorHost } from "../host";
import { openExternalUrl } from "../linkFollowing";
import { resolveImageSource } from "../imageSource";
import { t } from "../strings";

export const Image = ImageBase.extend({
  addNodeView() {
    return ({ node: initial, editor }) => {
      let node = initial;
      const storage = (editor.storage as Record<string, { noteRel?: string | null }>).wikiLink;
      const dom = document.createElement("figure");
      dom.className = "qm-image";
      let attempt = 0;
      let drawnFor = "";

      const noteRel = () => storage?.noteRel ?? editorHost().activeNoteRel();
      const draw = () => {
        const src = String(node.attrs.src ?? "");
        const alt = String(node.attrs.alt ?? "");
        const key = `${src}\u0000${noteRel()}`;
        if (key !== drawnFor) attempt = 0;
        drawnFor = key;
        const source = resolveImageSource(src, editorHost().vaultRoot(), noteRel(), attempt, editorHost().assetUrl);
        dom.replaceChildren();
        const frame = document.createElement("div");
        frame.className = "qm-image-frame";
        dom.append(frame);
        if (source?.kind === "remote") {
          const msg = document.createElement("div");
          msg.className = "qm-image-remote";
          msg.append(t("remoteImage"), " ", t("remoteImageNote"));
          const open = document.createElement("button");
          open.type = "button";
          open.textContent = t("openInBrowser");
          open.addEventListener("click", () => void openExternalUrl(source.url));
          frame.append(msg, open);
          return;
        }
        if (!source || source.url === "") {
          frame.append(notFound(src));
          return;
        }
        const img = document.createElement("img");
        img.loading = "lazy";
        img.decoding = "async";
        img.alt = alt;
        img.src = source.url;
        img.setAttribute("data-src", src);
        img.addEventListener("error", () => {
          if (source.more) {
            attempt++;
            drawnFor = key;
            draw();
          } else frame.replaceChildren(notFound(src));
        });
        const view = () => editorHost().openImageViewer({ url: source.url, alt, caption: src.startsWith("data:") ? "" : src });
        img.addEventListener("dblclick", view);
        const expand = document.createElement("button");
        expand.type = "button";
        expand.className = "qm-image-expand";
        expand.setAttribute("aria-label", t("viewLarger"));
        expand.title = t("viewLargerTip");
        expand.addEventListener("click", view);
        frame.append(img, expand);
        if (!src.startsWith("data:")) {
          const caption = document.createElement("figcaption");
          caption.className = "qm-image-caption";
          caption.textContent = src;
          dom.append(caption);
        }
      };
      const notFound = (src: string) => {
        const el = document.createElement("div");
        el.className = "qm-image-missing";
        el.textContent = t("imageNotFound", { path: src.startsWith("data:") ? t("embeddedImage") : src });
        return el;
      };
      draw();
      return {
        dom,
        update(next) {
          if (next.type !== node.type) return false;
          node = next;
          draw();
          return true;
        },
        selectNode: () => dom.classList.add("qm-image-selected"),
        deselectNode: () => dom.classList.remove("qm-image-selected"),
      };
    };
  },
}).configure({ allowBase64: true, inline: false });
