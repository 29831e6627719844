import type { JSONContent } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";

// Writing the note back reads every top-level block as JSON and compares it with the block it was
// read from. A keystroke changes one block and leaves the others the same node objects, so their
// JSON and its text are kept by node and only the changed blocks are read again.

export interface BlockJson {
  /** The document as `doc.toJSON()` gives it, the unchanged blocks' JSON shared with the last call. */
  docJSON(doc: PmNode): JSONContent;
  /** A top-level block's JSON, as `node.toJSON()` gives it. */
  blockJSON(node: PmNode): JSONContent;
  /** The JSON text of a top-level block that `docJSON` or `blockJSON` gave. */
  keyOf(block: JSONContent): string;
}

export function blockJsonCache(): BlockJson {
  const own = Symbol("blockJson");
  type Held = { [own]?: JSONContent | string };
  const blockJSON = (node: PmNode): JSONContent => {
    let json = (node as unknown as Held)[own] as JSONContent | undefined;
    if (!json) {
      json = node.toJSON() as JSONContent;
      Object.defineProperty(node, own, { value: json });
    }
    return json;
  };
  return {
    blockJSON,
    docJSON(doc) {
      const json: JSONContent = { type: doc.type.name };
      if (Object.keys(doc.attrs).length) json.attrs = doc.attrs;
      if (doc.content.size) {
        const content: JSONContent[] = [];
        doc.forEach((child) => void content.push(blockJSON(child)));
        json.content = content;
      }
      return json;
    },
    keyOf(block) {
      let key = (block as unknown as Held)[own] as string | undefined;
      if (key === undefined) {
        key = JSON.stringify(block);
        if (Object.isExtensible(block)) Object.defineProperty(block, own, { value: key });
      }
      return key;
    },
  };
}
