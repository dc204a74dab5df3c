// The product mark: a tile of four coloured quarters crossed by a white grid, lit along its top.
const lines = [280, 540, 800]
  .map(
    (x) =>
      `<rect x="${x}" y="100" width="40" height="824" fill="#fff"/>` +
      `<rect x="100" y="${x}" width="824" height="40" fill="#fff"/>`,
  )
  .join("");

const SVG =
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">` +
  `<defs><clipPath id="t"><rect x="100" y="100" width="824" height="824" rx="185"/></clipPath></defs>` +
  `<g clip-path="url(#t)">` +
  `<rect x="100" y="100" width="412" height="412" fill="#2c6bed"/>` +
  `<rect x="512" y="100" width="412" height="412" fill="#f5b60f"/>` +
  `<rect x="100" y="512" width="412" height="412" fill="#1db96a"/>` +
  `<rect x="512" y="512" width="412" height="412" fill="#ec4f93"/>` +
  lines +
  `<rect x="100" y="100" width="824" height="200" fill="#fff" opacity="0.32"/>` +
  `</g></svg>`;

export const BRAND_MARK = `data:image/svg+xml,${encodeURIComponent(SVG)}`;
