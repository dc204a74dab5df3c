// Stands where the grid goes until the grid lands: the headers and the first rows of the view, read-only.
import { useEffect, useState } from "react";
import { run } from "../commands/call";

interface Rows {
  rows: Array<{ rid: number; cells: Array<string | null> }>;
}

export function GridSlot({ headers, dataVersion, tab }: { headers: readonly string[]; dataVersion: number; tab: number }) {
  const [rows, setRows] = useState<Rows["rows"]>([]);
  useEffect(() => {
    let live = true;
    run("fetch_rows", 0, 50).then(
      (r) => {
        if (live && r && typeof r === "object" && Array.isArray((r as Rows).rows)) setRows((r as Rows).rows);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [dataVersion, tab]);
  return (
    <div className="grid grid-slot" data-slot="grid">
      <table className="grid-slot-table">
        <thead>
          <tr>
            {headers.map((h, i) => (
              <th key={i} className="th">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.rid} className="row">
              {headers.map((_, i) => (
                <td key={i} className="cell">
                  {r.cells[i] ?? ""}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
