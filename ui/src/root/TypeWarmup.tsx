// The grid's faces, laid out off-screen for the whole run. The engine sets up each face (size, weight, figures,
// spacing) the first time it lays one out, some ten milliseconds each, which held back the first screen of rows of
// a file opened into an empty window. It stays beside the grid: a face dropped with its last user (this block, in
// the very drawing that adds the grid, or the grid of a closed tab) is set up anew. The root adds it with the first
// status, after the first frame, whose layout it would otherwise hold back.
export function TypeWarmup() {
  return (
    <div className="type-warmup" aria-hidden="true">
      <div className="letters">
        <div className="letter">AB</div>
      </div>
      <div className="th">
        <span className="th-name">Name</span>
      </div>
      <div className="gutter">12</div>
      <div className="cell">Text</div>
      <div className="cell num">1,234.50</div>
    </div>
  );
}
