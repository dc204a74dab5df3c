// The grid's fixed measures, in pixels unless named otherwise.
export const ROW_H = 28;
export const BLOCK = 256;
export const FRESH_BLOCKS = 96;
export const COL_W = 148;
export const GUTTER_W = 76;
export const MIN_COL_W = 48;
export const MAX_COL_W = 720;
export const FIT_MIN = 64;
export const FIT_MAX = 460;
export const MIN_THUMB = 32;
export const STALE_TABS = 12;
export const STALE_CAPACITY = 4;
export const COPY_CAP = 5000;
export const STATS_CAP = 5000;
// An empty page while the view builds is asked again no sooner than this.
export const EMPTY_RETRY_MS = 250;
