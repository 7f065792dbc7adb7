import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "./i18n";
import { formatResetDate } from "./resetDate";

afterEach(() => setLanguage("en"));

describe("formatResetDate", () => {
  it("writes a year-month-day date with the month's short name, anything else as it came", () => {
    const cases: [string, string][] = [
      ["2027-01-05", "5 Jan 2027"],
      ["2026-12-31", "31 Dec 2026"],
      ["2027-05-10", "10 May 2027"],
      ["2027-13-01", "2027-13-01"],
      ["2027-00-01", "2027-00-01"],
      ["2027-1-05", "2027-1-05"],
      ["soon", "soon"],
      [" 2027-01-05", " 2027-01-05"],
    ];
    for (const [text, shown] of cases) expect(formatResetDate(text), text).toBe(shown);
  });

  it("translates the month", () => {
    setLanguage("de");
    expect(formatResetDate("2027-03-01")).toBe("1 Mär 2027");
    setLanguage("pt-BR");
    expect(formatResetDate("2027-05-01")).toBe("1 mai 2027");
  });
});
