import { useEffect, useState } from "react";
import { callCommandRaw } from "./shell";
import { EmptyScreen } from "./EmptyScreen";
import { StatusGrid, type StatusLike } from "./grid/StatusGrid";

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
  const [status, setStatus] = useState<StatusLike | null>(null);
  const [flash, setFlash] = useState("");
  useEffect(() => {
    let live = true;
    const poll = () =>
      callCommandRaw("status").then(
        (s) => {
          if (live && s && typeof s === "object") setStatus(s as StatusLike);
        },
        () => {},
      );
    void poll();
    const timer = setInterval(poll, 700);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return (
    <div className="app">
      <main className="main">{status?.headers?.length ? <StatusGrid status={status} onStatus={setFlash} /> : <EmptyScreen />}</main>
      <footer className="statusbar">
        <span className="sb-item sb-file">No file</span>
        <span className="sb-item">0 rows</span>
        <span className="sb-item">0 columns</span>
        {flash ? <span className="sb-item sb-flash">{flash}</span> : null}
        <span className="sb-spacer" />
        <span className="sb-item sb-version">{version ? `Zarnu ${version}` : ""}</span>
      </footer>
    </div>
  );
}
