import { escapeRegExp } from "../model/literalPattern";
import { coreErrorsEn } from "./coreErrors.en";
import { translate, type Language } from "./translate";

// Recognises a sentence of the core by the English list it was written from and gives it in the
// interface language. The list is the matcher: a sentence the core changes without the list
// following simply stays unrecognised.

type Matcher = { key: string; pattern: RegExp; names: string[] };

const matchers: Matcher[] = Object.entries(coreErrorsEn.sentences).map(([key, english]) => {
  const names: string[] = [];
  const source = english
    .split(/(\{\w+\})/)
    .map((part) => {
      const name = /^\{(\w+)\}$/.exec(part)?.[1];
      if (!name) return escapeRegExp(part);
      names.push(name);
      return "(.+?)";
    })
    .join("");
  return { key, pattern: new RegExp(`^${source}$`, "s"), names };
});

const whereKeys = new Map(Object.entries(coreErrorsEn.where).map(([key, phrase]) => [phrase, key]));

/** The core's sentence in `language`, or undefined when it is not one the list knows. */
export function localizeCoreMessage(message: string, language: Language): string | undefined {
  const text = message.trim();
  for (const { key, pattern, names } of matchers) {
    const found = pattern.exec(text);
    if (!found) continue;
    const captured = new Map(names.map((name, i) => [name, found[i + 1] ?? ""]));
    const where = captured.has("where") ? whereKeys.get(captured.get("where")!) : undefined;
    if (captured.has("where") && !where) continue;
    const values = Object.fromEntries(captured);
    if (where) values.where = translate(`coreErrors.where.${where}`, undefined, language);
    return translate(`coreErrors.sentences.${key}`, values, language);
  }
  return undefined;
}
