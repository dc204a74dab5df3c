// The grid's faces laid out off-screen while no grid shows. The engine sets up each face (size, weight,
// figures, spacing) the first time it lays one out, some ten milliseconds each, which held back the first screen
// of rows of every file opened into an empty window.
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
