// The quality bars over the headers: switched on or off by the user (kept across runs), asked 400 ms after the
// last change of what they depend on; a late answer is dropped and its request cancelled. Not asked at all while
// this version has no body for it.
import { useCallback, useEffect, useState } from "react";
import { available, run } from "../commands/call";
import { stepViewKey, type Status } from "../commands/status";
import { readFlag, writeItem } from "../prefs";

// The reply lists one entry per column; the grid looks its bars up by column name.
export function byColumn(reply: object): Record<string, unknown> {
  if (!Array.isArray(reply)) return reply as Record<string, unknown>;
  const bars: Record<string, unknown> = {};
  for (const entry of reply as Array<{ col?: unknown }>)
    if (entry && typeof entry.col === "string") bars[entry.col] = entry;
  return bars;
}

export function useQuality(status: Status | null) {
  const [qualityOn, setQualityOn] = useState(() => readFlag("zarnu.quality"));
  const [qualityBars, setQualityBars] = useState<{ bars: Record<string, unknown>; key: string } | null>(null);
  const setQuality = useCallback((on: boolean) => {
    setQualityOn(on);
    writeItem("zarnu.quality", on ? "1" : "0");
  }, []);

  const headers = status?.headers ?? [];
  const stepKey = stepViewKey(status);
  const headerKey = headers.join("\u0001");
  const wanted =
    qualityOn &&
    available("column_quality") &&
    status !== null &&
    status.ingest !== "running" &&
    status.view_state !== "building" &&
    headers.length > 0;
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    const cols = headerKey.split("\u0001");
    const t = setTimeout(() => {
      run("column_quality", cols).then(
        (bars) => {
          if (live && bars && typeof bars === "object") setQualityBars({ bars: byColumn(bars), key: stepKey });
        },
        () => {},
      );
    }, 400);
    return () => {
      live = false;
      clearTimeout(t);
      void run("cancel", "quality").catch(() => {});
    };
  }, [wanted, stepKey, headerKey, status?.view_state, status?.ingest]);

  return { qualityOn, qualityBars, setQuality };
}
