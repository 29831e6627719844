import { expect, it } from "vitest";
import { tagSearchText } from "./tagRules";

it.each([
  ["work", "tag:work"],
  ["work/q1", "tag:work/q1"],
  ["my tag", 'tag:"my tag"'],
])("the tag %j searches %j", (tag, query) => {
  expect(tagSearchText(tag)).toBe(query);
});
