// The renderer of every chart kind, by its id.
import { sankey, sunburst, treemap } from "./areas";
import { heatmap, twoColumnBars } from "./bars";
import type { Renderer } from "./scene";
import { pareto, pie, quartiles, valueChart, waterfall } from "./values";

export const ONE_COLUMN_RENDERERS = {
  bar: valueChart("bar"),
  lollipop: valueChart("lollipop"),
  column: valueChart("column"),
  histogram: valueChart("histogram"),
  line: valueChart("line"),
  area: valueChart("area"),
  pie: pie(false),
  donut: pie(true),
  box: quartiles,
  pareto,
  waterfall,
} satisfies Record<string, Renderer>;

export const TWO_COLUMN_RENDERERS = {
  "stacked-column": twoColumnBars("stacked", false),
  "stacked-bar": twoColumnBars("stacked", true),
  "grouped-column": twoColumnBars("grouped", false),
  "grouped-bar": twoColumnBars("grouped", true),
  "full-column": twoColumnBars("full", false),
  "full-bar": twoColumnBars("full", true),
  heatmap,
  treemap,
  sunburst,
  sankey,
} satisfies Record<string, Renderer>;

export type ChartKindId = keyof typeof ONE_COLUMN_RENDERERS | keyof typeof TWO_COLUMN_RENDERERS;

export const RENDERERS: Record<ChartKindId, Renderer> = { ...ONE_COLUMN_RENDERERS, ...TWO_COLUMN_RENDERERS };
