// At most two panels dock beside the grid; opening a third closes the one opened longest ago.
export type DockKind = "summary" | "rail" | "timeline";

export function dockOrder(previous: readonly DockKind[], open: readonly DockKind[]): { order: DockKind[]; close: DockKind | null } {
  const kept = previous.filter((k) => open.includes(k));
  const order = [...kept, ...open.filter((k) => !kept.includes(k))];
  if (order.length <= 2) return { order, close: null };
  return { order: order.slice(1), close: order[0]! };
}
