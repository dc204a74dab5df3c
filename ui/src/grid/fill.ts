// The fill handle's series: copies, or counts up from a number or from a text's last run of digits.
const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;
const LEADING_ZERO = /^-?0\d/;
const LAST_DIGITS = /(-?)(\d+)(\D*)$/;

export type FillMode = "copy" | "increment";

export function fillMode(text: string, alt: boolean): FillMode {
  if (alt || text === "") return "copy";
  return NUMBER.test(text.trim()) || LAST_DIGITS.test(text) ? "increment" : "copy";
}

export function fillSeries(text: string, n: number, alt: boolean): string[] {
  const out: string[] = [];
  if (fillMode(text, alt) === "copy") {
    for (let i = 1; i <= n; i++) out.push(text);
    return out;
  }
  const t = text.trim();
  if (NUMBER.test(t) && !LEADING_ZERO.test(t)) {
    const point = t.indexOf(".");
    const decimals = point < 0 ? 0 : t.length - point - 1;
    const start = Number(t);
    for (let i = 1; i <= n; i++) out.push((start + i).toFixed(decimals));
    return out;
  }
  const m = LAST_DIGITS.exec(text);
  if (!m) {
    for (let i = 1; i <= n; i++) out.push(text);
    return out;
  }
  const [whole, sign, digits, after] = m as unknown as [string, string, string, string];
  const before = text.slice(0, text.length - whole.length);
  // Digits may run longer than a double holds exactly.
  const start = BigInt(sign + digits);
  for (let i = 1; i <= n; i++) {
    const v = start + BigInt(i);
    let s = v < 0n ? `-${-v}` : v.toString();
    if (v >= 0n && s.length < digits.length) s = s.padStart(digits.length, "0");
    out.push(before + s + after);
  }
  return out;
}
