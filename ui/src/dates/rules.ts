// The date panel's targets, readings and sentences.
import { countText } from "../commands/format";

export const DATE_PRESETS = [
  { id: "iso", pattern: "%Y-%m-%d", sample: "2026-09-10", note: "ISO, sorts correctly" },
  { id: "day_first", pattern: "%d/%m/%Y", sample: "10/09/2026", note: "day first" },
  { id: "month_first", pattern: "%m/%d/%Y", sample: "09/10/2026", note: "month first" },
  { id: "written", pattern: "%d %b %Y", sample: "10 Sep 2026", note: "written month" },
  { id: "iso_time", pattern: "%Y-%m-%d %H:%M", sample: "2026-09-10 14:30", note: "ISO with time" },
  { id: "day_first_time", pattern: "%d/%m/%Y %H:%M", sample: "10/09/2026 14:30", note: "day first with time" },
  { id: "clock12", pattern: "%d/%m/%Y %-I:%M %p", sample: "10/09/2026 2:30 PM", note: "12-hour clock" },
  { id: "iso_stamp", pattern: "%Y-%m-%dT%H:%M:%S", sample: "2026-09-10T14:30:00", note: "ISO timestamp, sorts correctly" },
] as const;

export const DATE_READINGS = [
  { id: "dmy", label: "day/month/year" },
  { id: "mdy", label: "month/day/year" },
] as const;

export const DEFAULT_DATE_PATTERN = "%Y-%m-%d";

export interface DatePlan {
  reading?: string | null;
  must_choose?: boolean;
  filled?: number;
  unreadable?: number;
  unreadable_says?: string;
  changes?: number;
  example?: string;
  says?: string;
  error?: string | null;
  presets?: Array<{ id: string; example: string }>;
}

export function readableDates(plan: DatePlan): number {
  return Math.max(0, (plan.filled ?? 0) - (plan.unreadable ?? 0));
}

// Why the change cannot be made yet, or null when it can.
export function dateBlocker(plan: DatePlan | null, error: string | null, chose: boolean): string | null {
  if (error) return error;
  if (!plan) return "Still reading your column.";
  if (plan.error) return plan.error;
  if (plan.must_choose && !chose) return "Pick how these dates should be read first.";
  if (readableDates(plan) === 0) return "No cell in this column can be read as a date.";
  if (plan.changes === 0) return "Every date here is already in that format.";
  return null;
}

export function dateCountText(plan: DatePlan | null, busy: boolean): string {
  if (!plan || plan.error) return "";
  if (busy) return "Counting…";
  if (readableDates(plan) === 0) return "";
  const n = plan.changes ?? 0;
  if (n === 0) return "Nothing would change. This column is already in that format.";
  return `Will change ${countText(n)} ${n === 1 ? "cell" : "cells"}.`;
}

// The reading the select shows; "" for the unset "Choose…". `fallback` is the settings' reading.
export function shownReading(userReading: string | null, plan: DatePlan | null, fallback = "dmy"): string {
  if (userReading) return userReading;
  if (plan?.must_choose) return "";
  return plan?.reading || fallback;
}

// The line under the reading select: only the reason of a "Reading your column as …, because …" sentence.
export function readingNote(plan: DatePlan | null, error: string | null): string {
  const text = error || plan?.error || (plan ? (plan.says ?? "") : "Reading your column…");
  if (!text.startsWith("Reading your column as")) return text;
  const at = text.indexOf(", because ");
  if (at < 0) return "";
  const reason = text.slice(at + ", because ".length);
  return reason.charAt(0).toUpperCase() + reason.slice(1);
}
