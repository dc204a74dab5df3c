// The modifier written before shortcut keys: the command sign on a Mac, "Ctrl+" elsewhere.
export function commandModifier(platform: string): string {
  return /mac/i.test(platform) ? "⌘" : "Ctrl+";
}
