import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { useInterfaceStore, type LightboxImage } from "../../app/stores/interfaceStore";
import { modalStack } from "../../app/stores/modalStack";
import ImageLightbox from "./ImageLightbox";

const photo: LightboxImage = { url: "asset://vault/attachments/photo.png", alt: "Harbour at dusk", caption: "attachments/photo.png" };
const open = (image: LightboxImage) => act(() => useInterfaceStore.getState().openLightbox(image));
const area = () => document.querySelector<HTMLElement>(".qm-lightbox__area")!;
const image = () => screen.getByRole("img") as HTMLImageElement;

beforeEach(() => {
  modalStack.clear();
  useInterfaceStore.getState().reset();
});

describe("the image viewer", () => {
  it("renders nothing until an image is opened, then shows it titled by its alt text with the focus on the image area", async () => {
    render(<ImageLightbox />);
    expect(screen.queryByRole("dialog")).toBeNull();
    open(photo);
    const dialog = screen.getByRole("dialog", { name: "Harbour at dusk" });
    expect(image().getAttribute("src")).toBe(photo.url);
    expect(image().draggable).toBe(false);
    expect(dialog.querySelector(".qm-lightbox__caption")?.textContent).toBe("attachments/photo.png");
    await waitFor(() => expect(document.activeElement).toBe(area()));
  });

  it("toggles between fitted and actual size on each click, with the matching tooltip", () => {
    render(<ImageLightbox />);
    open(photo);
    const states = () => [area().dataset.fit, image().title];
    expect(states()).toEqual(["fitted", "Click for actual size"]);
    fireEvent.click(image());
    expect(states()).toEqual(["actual", "Click to fit the window"]);
    fireEvent.click(image());
    expect(states()).toEqual(["fitted", "Click for actual size"]);
  });

  it("shows a second image fitted, even when the first was at actual size or had failed", () => {
    render(<ImageLightbox />);
    open(photo);
    fireEvent.click(image());
    open({ ...photo, url: "asset://vault/second.png" });
    expect(area().dataset.fit).toBe("fitted");
    fireEvent.error(image());
    open({ ...photo, url: "asset://vault/third.png" });
    expect(image().getAttribute("src")).toBe("asset://vault/third.png");
  });

  it("says when the image cannot be shown and keeps the caption line", () => {
    render(<ImageLightbox />);
    open(photo);
    fireEvent.error(image());
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByText("This image could not be shown.")).toBeTruthy();
    expect(screen.getByText("attachments/photo.png")).toBeTruthy();
  });

  it("falls back to the title Image and leaves out the caption line when there is none", () => {
    render(<ImageLightbox />);
    open({ url: "data:image/png;base64,iVBORw0KGgo=", alt: "", caption: "" });
    expect(screen.getByRole("dialog", { name: "Image" })).toBeTruthy();
    expect(document.querySelector(".qm-lightbox__caption")).toBeNull();
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" })],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close dialog" }))],
  ])("closes on %s", async (_how, close) => {
    render(<ImageLightbox />);
    open(photo);
    await waitFor(() => expect(document.activeElement).toBe(area()));
    close();
    expect(useInterfaceStore.getState().lightbox).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
