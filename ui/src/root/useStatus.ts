// The last status reply and its poll: one poll at a time, every POLL_MS while the window shows, and the data
// version and view generation the grid reads its rows again by.
import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { run } from "../commands/call";
import { setMemoViewKey } from "../commands/memo";
import { activeTab, memoKeyOf, type Status } from "../commands/status";
import { askFirstRows, keepFirstRows, keepRows, readFirstRows, rowsOf } from "../grid/firstRows";
import type { Row } from "../grid/blockCache";
import type { MadeView } from "../services";

export const POLL_MS = 700;

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// A refresh's part in the poll it sends: block 0 already asked beside the status, and the new data version and
// view generation, raised in the same drawing as the status that goes with them.
interface Refreshing {
  rows: Promise<Row[] | null> | null;
  raise(): void;
}

function isStatus(v: unknown): v is Status {
  return v !== null && typeof v === "object" && Array.isArray((v as Status).headers) && Array.isArray((v as Status).tabs);
}

// The status and first rows of a step's reply that brought them, else null.
export function viewOf(reply: unknown): { value: unknown; status: Status; rows: Row[] } | null {
  if (reply === null || typeof reply !== "object") return null;
  const { value, status, rows } = reply as { value?: unknown; status?: unknown; rows?: unknown };
  const page = rowsOf(rows);
  return isStatus(status) && page ? { value, status, rows: page } : null;
}

export interface StatusPoll {
  status: Status | null;
  // The same reply, for callbacks that must not be made again at each poll.
  statusRef: { readonly current: Status | null };
  dataVersion: number;
  viewGeneration: number;
  poll(): Promise<void>;
  refresh(keepPlace?: boolean, made?: MadeView): Promise<void>;
}

export function useStatusPoll(): StatusPoll {
  const [status, setStatus] = useState<Status | null>(null);
  const [dataVersion, setDataVersion] = useState(0);
  const [viewGeneration, setViewGeneration] = useState(0);
  const polling = useRef<Promise<void> | null>(null);
  const seen = useRef<{ headers?: number; current?: number; view?: string }>({});
  const statusRef = useRef<Status | null>(null);

  // A status reply on the page: the data version raised where the view changed, and with rows just kept for
  // it, drawn now, in one drawing with the caller's `alongside`.
  const draw = useCallback((reply: Status, now: boolean, refreshing?: Refreshing, alongside?: () => void) => {
    const last = seen.current;
    let raise = false;
    if (last.headers !== undefined && last.headers !== reply.headers.length) raise = true;
    last.headers = reply.headers.length;
    if (last.current !== reply.current) {
      last.current = reply.current;
      raise = true;
    }
    if (last.view !== reply.view_state) {
      last.view = reply.view_state;
      raise = true;
    }
    const apply = () => {
      alongside?.();
      if (raise) setDataVersion((v) => v + 1);
      // An unchanged reply keeps the old object, so nothing on the page is drawn again.
      if (!sameJson(statusRef.current, reply)) {
        statusRef.current = reply;
        setStatus(reply);
      }
      refreshing?.raise();
    };
    if (now) flushSync(apply);
    else apply();
  }, []);

  // One poll at a time: a poll asked while one is in flight joins it.
  const send = useCallback((refreshing?: Refreshing): Promise<void> => {
    if (polling.current) return polling.current;
    const rows = refreshing?.rows ?? null;
    const p = run("status")
      .then(
        async (reply) => {
          if (!isStatus(reply)) return;
          // Headers that were not there before come with their first rows, so the grid draws them at once, and
          // that drawing is made now rather than behind whatever else waits on the page.
          const first = !seen.current.headers && reply.headers.length > 0;
          const tab = String(activeTab(reply)?.id ?? 0);
          if (first) await readFirstRows(tab, reply.current);
          else if (rows) await keepFirstRows(tab, reply.current, rows);
          draw(reply, first || !!rows, refreshing);
        },
        () => {},
      )
      .finally(() => {
        polling.current = null;
      });
    polling.current = p;
    return p;
  }, [draw]);
  const poll = useCallback(() => send(), [send]);

  useEffect(() => {
    void poll();
    const timer = setInterval(() => {
      if (typeof document !== "undefined" && document.hidden) return;
      void poll();
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [poll]);

  setMemoViewKey(memoKeyOf(status));

  const refresh = useCallback(
    async (keepPlace = false, made?: MadeView) => {
      // A poll already in flight may have been sent before the command that asks for this refresh.
      while (polling.current) await polling.current;
      let raised = false;
      const raise = () => {
        raised = true;
        setDataVersion((v) => v + 1);
        if (!keepPlace) setViewGeneration((v) => v + 1);
      };
      // The step brought its view: no round trip more.
      const view = made && viewOf(made.reply);
      if (view) {
        if (!keepPlace) keepRows(String(activeTab(view.status)?.id ?? 0), view.status.current, view.rows);
        draw(view.status, true, { rows: null, raise }, made.alongside);
        return;
      }
      if (made?.alongside) flushSync(made.alongside);
      // Back at the top, block 0 is what the grid draws first: it is asked beside the status, not after it.
      await send({ rows: keepPlace ? null : askFirstRows(), raise });
      if (!raised) raise();
    },
    [send, draw],
  );

  return { status, statusRef, dataVersion, viewGeneration, poll, refresh };
}

// Operations are applied one after another, each followed by a refresh; several commands in turn end in one
// refresh, the first failure stopping the rest.
export function useOpQueue(refresh: (keepPlace?: boolean) => Promise<void>, showError: (e: unknown) => void) {
  const opQueue = useRef<Promise<unknown>>(Promise.resolve());
  const recordOp = useCallback(
    (op: { type: string; [key: string]: unknown }, keepPlace = false) => {
      const next = opQueue.current.then(async () => {
        try {
          await run("apply_op", op);
          await refresh(keepPlace);
        } catch (e) {
          showError(e);
        }
      });
      opQueue.current = next;
      return next;
    },
    [refresh, showError],
  );
  const runInTurn = useCallback(
    (calls: ReadonlyArray<() => Promise<unknown>>) => {
      const next = opQueue.current.then(async () => {
        try {
          for (const c of calls) await c();
        } catch (e) {
          showError(e);
        }
        await refresh();
      });
      opQueue.current = next;
      return next;
    },
    [refresh, showError],
  );
  // A job of the caller's own in the same queue, whose failure goes back to the caller instead of the notice.
  const inTurn = useCallback(<T>(job: () => Promise<T>): Promise<T> => {
    const next = opQueue.current.then(job);
    opQueue.current = next.catch(() => undefined);
    return next;
  }, []);
  return { recordOp, runInTurn, inTurn };
}
