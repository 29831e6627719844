import { describe, expect, it } from "vitest";
import { greetingKey, nextGreetingOrDay } from "./dates";

describe("the moment the greeting or the date next changes", () => {
  const at = (day: number, h: number, m = 0) => new Date(2024, 4, day, h, m).getTime();

  it.each([
    ["after midnight, the morning greeting at five", at(10, 0, 1), at(10, 5)],
    ["in the morning, the afternoon greeting at noon", at(10, 5), at(10, 12)],
    ["at ten, not the next hour", at(10, 10, 30), at(10, 12)],
    ["in the afternoon, the evening greeting at six", at(10, 13), at(10, 18)],
    ["in the evening, the date at midnight", at(10, 18), at(11, 0)],
    ["at the end of a month, the first of the next", new Date(2024, 4, 31, 23, 59).getTime(), new Date(2024, 5, 1).getTime()],
  ])("%s", (_, now, next) => {
    expect(nextGreetingOrDay(now)).toBe(next);
  });

  it("changes nothing the greeting shows between one moment and the next", () => {
    for (let now = at(10, 0); now < at(11, 0); now = nextGreetingOrDay(now)) {
      const next = nextGreetingOrDay(now);
      expect(next).toBeGreaterThan(now);
      expect(greetingKey(new Date(next - 1).getHours())).toBe(greetingKey(new Date(now).getHours()));
    }
  });
});
