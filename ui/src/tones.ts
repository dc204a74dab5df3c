// The ten colour tones of colour rules, painted cells and the colour menus, in menu order. The backgrounds are
// the colours coloured cells get in workbook exports.
export const TONES = [
  { name: "red", label: "Red", bg: "#fecaca", ink: "#991b1b" },
  { name: "orange", label: "Orange", bg: "#fed7aa", ink: "#9a3412" },
  { name: "yellow", label: "Yellow", bg: "#fde68a", ink: "#713f12" },
  { name: "green", label: "Green", bg: "#bbf7d0", ink: "#14532d" },
  { name: "teal", label: "Teal", bg: "#99f6e4", ink: "#134e4a" },
  { name: "blue", label: "Blue", bg: "#bfdbfe", ink: "#1e3a8a" },
  { name: "purple", label: "Purple", bg: "#ddd6fe", ink: "#4c1d95" },
  { name: "pink", label: "Pink", bg: "#fbcfe8", ink: "#831843" },
  { name: "brown", label: "Brown", bg: "#e7d3bd", ink: "#5c3a1a" },
  { name: "grey", label: "Grey", bg: "#d1d5db", ink: "#1f2937" },
] as const;

export type Tone = (typeof TONES)[number]["name"];
