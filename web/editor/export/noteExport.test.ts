import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanEditorHtml } from "./cleanEditorHtml";
import { copyNoteFormatted, exportDocument, exportFileName, exportNoteHtml, noteHtml, plainTextHtml } from "./noteExport";

afterEach(() => vi.unstubAllGlobals());

const readBlob = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.readAsText(blob);
  });

describe("cleanEditorHtml", () => {
  it("leaves a code block as plain pre and code", () => {
    const html =
      '<div class="react-renderer node-codeBlock" contenteditable="false"><div class="qm-codeblock">' +
      '<div class="qm-codeblock-bar" contenteditable="false"><select aria-label="Code language"><option>JavaScript</option></select>' +
      '<button class="qm-codeblock-copy">Copy</button></div>' +
      '<pre><code class="language-js" as="code" data-node-view-content="">' +
      '<div data-node-view-content-react="" style="white-space: pre-wrap;">let a = 1;</div></code></pre></div></div>';
    expect(cleanEditorHtml(html)).toBe('<pre><code class="language-js">let a = 1;</code></pre>');
  });

  it("keeps the plain code block view's frame but drops its bar", () => {
    const html = '<div class="qm-codeblock"><div class="qm-codeblock-bar"><button>Copy</button></div><pre><code>x</code></pre></div>';
    expect(cleanEditorHtml(html)).toBe('<div class="qm-codeblock"><pre><code>x</code></pre></div>');
  });

  it("points local images back at the note's own reference", () => {
    const html =
      '<div class="qm-image"><div class="qm-image-frame"><img src="asset://localhost/%2Fv%2Fa.png" data-src="attachments/a.png">' +
      '<button class="qm-image-expand">⤢</button></div><div class="qm-image-caption">attachments/a.png</div></div>' +
      '<img data-src="b.png" src="http://asset.localhost/%2Fv%2Fb.png">' +
      `<img src="${location.origin}/asset/%2Fv%2Fc.png?token=secret" data-src="c.png">` +
      '<img src="https://example.com/d.png" data-src="https://example.com/d.png?x">';
    const out = cleanEditorHtml(html);
    expect(out).toContain('<img src="attachments/a.png" data-src="attachments/a.png">');
    expect(out).toContain('src="b.png"');
    expect(out).toContain('src="c.png"');
    expect(out).not.toContain("secret");
    expect(out).toContain('src="https://example.com/d.png"');
    expect(out).not.toMatch(/qm-image-expand|qm-image-caption/);
  });

  it("keeps a drawing's picture and drops every ink control with what is inside it", () => {
    const html =
      '<div data-type="ink-block" class="qm-ink-block"><div class="qm-ink-toolbar"><div class="qm-ink-tools"><button>Pen</button>' +
      '<div class="qm-ink-group"><button>Red</button></div></div></div><div class="qm-ink-surface">' +
      '<svg class="qm-ink-svg" viewBox="0 0 800 360"><path d="M 1 1 Z"></path></svg><canvas class="qm-ink-canvas"></canvas></div>' +
      '<div class="qm-ink-resize-handle"></div><div class="qm-ink-warning">Drawing is large<button>Simplify strokes</button></div></div>' +
      '<svg class="qm-page-bg qm-page-bg-ruled"></svg>';
    const out = cleanEditorHtml(html);
    expect(out).toBe(
      '<div data-type="ink-block" class="qm-ink-block"><div class="qm-ink-surface">' +
        '<svg class="qm-ink-svg" viewBox="0 0 800 360"><path d="M 1 1 Z"></path></svg></div></div>',
    );
  });
});

describe("note HTML without the rich editor", () => {
  it("gives the text, front matter included, as paragraphs cut at empty lines", () => {
    const raw = "---\nlayout: canvas\n---\n\n# A <b> & c\nline two\n\nlast";
    expect(noteHtml(null, raw)).toBe("<p>---<br/>layout: canvas<br/>---</p><p># A &lt;b&gt; &amp; c<br/>line two</p><p>last</p>");
    expect(plainTextHtml("")).toBe("<p></p>");
  });

  it("takes the editor's content when it is on the page", () => {
    const el = document.createElement("div");
    el.innerHTML = '<p contenteditable="true">Hi</p>';
    expect(noteHtml(el, "ignored")).toBe("<p>Hi</p>");
  });
});

describe("exported file", () => {
  it.each([
    ["Plans/Q3: draft", "Plans-Q3- draft.html"],
    ['a\\b?c%d*e|f"g<h>i', "a-b-c-d-e-f-g-h-i.html"],
    ["   ", "Untitled.html"],
    ["", "Untitled.html"],
    ["  Trip  ", "Trip.html"],
  ])("names %j as %j", (title, name) => expect(exportFileName(title)).toBe(name));

  it("wraps the note in a complete document in the interface language", () => {
    const doc = exportDocument("Q&A <1>", "<p>Body</p>", "id");
    expect(doc.startsWith('<!DOCTYPE html>\n<html lang="id">')).toBe(true);
    expect(doc).toContain("<title>Q&amp;A &lt;1&gt; - Korvane</title>");
    expect(doc).toContain('<meta charset="UTF-8">');
    expect(doc).toContain("<article>\n<p>Body</p>\n</article>");
    expect(doc).toMatch(/div\[data-type="callout"\]\[data-callout="warning"\] \{ background: #fffbeb|--warning-bg: #fffbeb/);
  });

  it("offers the file through a temporary link", () => {
    const clicks: { name: string; href: string }[] = [];
    const created = vi.fn(() => "blob:korvane://localhost/1");
    vi.stubGlobal("URL", Object.assign(Object.create(URL), { createObjectURL: created, revokeObjectURL: vi.fn() }));
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ name: this.download, href: this.getAttribute("href") ?? "" });
    });
    exportNoteHtml("My: note", "<p>x</p>");
    click.mockRestore();
    expect(clicks).toEqual([{ name: "My- note.html", href: "blob:korvane://localhost/1" }]);
    expect(document.querySelector("a[download]")).toBeNull();
    const blob = (created.mock.calls[0] as unknown as [Blob])[0];
    expect(blob.type).toBe("text/html;charset=utf-8");
  });
});

describe("copyNoteFormatted", () => {
  class FakeItem {
    constructor(public items: Record<string, Blob>) {}
  }

  it("writes one item with a rich and a plain flavour", async () => {
    const write = vi.fn(async () => {});
    vi.stubGlobal("ClipboardItem", FakeItem);
    vi.stubGlobal("navigator", { clipboard: { write, writeText: vi.fn() } });
    expect(await copyNoteFormatted('Say "hi"', "<p>One</p><p>Two</p>")).toBe(true);
    const [[[item]]] = write.mock.calls as unknown as [[[FakeItem]]];
    const rich = await readBlob(item.items["text/html"]);
    expect(rich).toContain("<h1 style=\"font-size: 1.75em; border-bottom: 1px solid #e5e7eb; padding-bottom: 6px; margin-bottom: 16px;\">Say &quot;hi&quot;</h1><p>One</p>");
    expect(rich.startsWith('<div style="font-family: -apple-system')).toBe(true);
    expect(await readBlob(item.items["text/plain"])).toBe('Say "hi"\n\nOneTwo');
  });

  it("falls back to plain text, and reports a missing or failing clipboard", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("ClipboardItem", undefined);
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    expect(await copyNoteFormatted("T", "<p>x</p>")).toBe(true);
    expect(writeText).toHaveBeenCalledWith("T\n\nx");

    vi.stubGlobal("navigator", {});
    expect(await copyNoteFormatted("T", "<p>x</p>")).toBe(false);

    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.stubGlobal("navigator", { clipboard: { writeText: vi.fn(async () => Promise.reject(new Error("denied"))) } });
    expect(await copyNoteFormatted("T", "<p>x</p>")).toBe(false);
    expect(log).toHaveBeenCalledWith("Failed to copy formatted HTML:", expect.any(Error));
    log.mockRestore();
  });
});
