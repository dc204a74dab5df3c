import { useEffect, useState } from "react";
import { callCommandRaw } from "./shell";
import { EmptyScreen } from "./EmptyScreen";
import { MenuHost } from "./menus/MenuHost";

export function AppRoot() {
  const [version, setVersion] = useState("");
  useEffect(() => {
    let live = true;
    callCommandRaw("app_version").then(
      (v) => {
        if (live && typeof v === "string") setVersion(v);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="app">
      <MenuHost />
      <main className="main">
        <EmptyScreen />
      </main>
      <footer className="statusbar">
        <span className="sb-item sb-file">No file</span>
        <span className="sb-item">0 rows</span>
        <span className="sb-item">0 columns</span>
        <span className="sb-spacer" />
        <span className="sb-item sb-version">{version ? `Zarnu ${version}` : ""}</span>
      </footer>
    </div>
  );
}
