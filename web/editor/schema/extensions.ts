import type { AnyExtension } from "@tiptap/core";
import CharacterCount from "@tiptap/extension-character-count";
import Dropcursor from "@tiptap/extension-dropcursor";
import StarterKit from "@tiptap/starter-kit";
import { TagSuggest, WikiSuggest } from "../menus/suggestExtensions";
import { FindReplace } from "../find/findReplace";
import { DocumentEnd } from "../focus/documentEnd";
import { FocusMode } from "../focus/focusMode";
import { QuietCommits } from "../focus/quietCommits";
import { HeldBlocksWatch } from "../holdBack";
import { TabStaysInEditor } from "../focus/tabStaysInEditor";
import { t } from "../strings";
import { Callout } from "./callout";
import { CodeBlock } from "./codeBlock";
import { Entity } from "./entity";
import { FlashHighlight } from "./flashHighlight";
import { Highlight } from "./highlight";
import { Image } from "./image";
import { InkBlock } from "./inkBlock";
import { Link } from "./link";
import { BulletListWithBullet, TaskItem, TaskList } from "./lists";
import { MathBlock, MathInline } from "./math";
import { MixedListTasks } from "./mixedListTasks";
import { Placeholder } from "./placeholder";
import { RawBlock, RawInline } from "./raw";
import { Table, TableCell, TableHeader, TableRow } from "./table";
import { WikiLink } from "./wikiLink";

export const schemaExtensions: AnyExtension[] = [
  StarterKit.configure({ codeBlock: false, bulletList: false, heading: { levels: [1, 2, 3, 4, 5, 6] }, dropcursor: false }),
  CodeBlock,
  BulletListWithBullet,
  TaskList,
  TaskItem,
  Link,
  Image,
  Table,
  TableRow,
  TableCell,
  TableHeader,
  CharacterCount,
  Placeholder.configure({ placeholder: t("placeholder") }),
  Dropcursor.configure({ color: "var(--accent)", width: 1.5 }),
  Highlight,
  Callout,
  WikiLink,
  MathInline,
  MathBlock,
  RawBlock,
  RawInline,
  Entity,
  InkBlock,
  FlashHighlight,
];

/** The main editor's list: the schema plus the editing aids that add no node types. */
export const editorExtensions: AnyExtension[] = [...schemaExtensions, WikiSuggest, TagSuggest, FindReplace, FocusMode, TabStaysInEditor, DocumentEnd, MixedListTasks, QuietCommits, HeldBlocksWatch];
