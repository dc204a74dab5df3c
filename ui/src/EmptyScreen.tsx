import { commandModifier } from "./platform";

const platform = typeof navigator === "undefined" ? "" : `${navigator.platform} ${navigator.userAgent}`;

// The welcome card; the buttons show only where the root hands over what they do.
export function EmptyScreen({
  onOpen,
  onSample,
  onHelp,
}: { onOpen?: () => void; onSample?: () => void; onHelp?: () => void } = {}) {
  const tiles = [
    { title: "Fast", body: "Millions of rows sort and filter in seconds." },
    { title: "Private", body: "Hide names, emails and card numbers in one click." },
    { title: "Just ask", body: `Say what you want in plain English. Press ${commandModifier(platform)}J.` },
  ];
  return (
    <div className="empty">
      <div className="empty-card">
        <h1 className="empty-title">Open any spreadsheet, at any size.</h1>
        <p className="empty-lead">
          Open a file of any size and start working. Nothing you open ever leaves this machine.
        </p>
        {(onOpen || onSample || onHelp) && (
          <div className="empty-actions">
            {onOpen && (
              <button type="button" className="tb accent" onClick={onOpen}>
                Open a file
              </button>
            )}
            {onSample && (
              <button type="button" className="tb" onClick={onSample}>
                Try a sample file
              </button>
            )}
            {onHelp && (
              <button type="button" className="empty-link" onClick={onHelp}>
                See everything it can do
              </button>
            )}
          </div>
        )}
        <div className="empty-tiles">
          {tiles.map((t) => (
            <div className="tile" key={t.title}>
              <div className="tile-title">{t.title}</div>
              <div className="tile-body">{t.body}</div>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
