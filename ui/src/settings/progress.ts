// The line beside the update meter.
export interface InstallProgress {
  running?: boolean;
  installing?: boolean;
  done?: number;
  total?: number;
}

const mb = (bytes: number) => `${Math.round(bytes / 1_000_000)} MB`;

export function updateProgressText(p: InstallProgress): string {
  if (p.installing) return "Replacing the app. It restarts by itself when this finishes.";
  const done = p.done ?? 0;
  const total = p.total ?? 0;
  if (total > 0) {
    const pct = Math.min(100, Math.round((done / total) * 100));
    return `Downloading ${pct}%, ${mb(done)} of ${mb(total)}. You can keep working while it runs.`;
  }
  return `Downloading, ${mb(done)} so far.`;
}
