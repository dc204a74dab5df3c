// The compliance dialog: Bates numbers, the three Safe Harbor masks, redaction of listed terms and the
// certificate of the file, each change a step of its own.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { countText } from "../commands/format";
import { Checkbox, Notice } from "../components/basics";
import { Dialog } from "../components/Dialog";
import { Change, GroupTabs, Section } from "../components/fixing";
import { TEXT_INPUT } from "../components/inputs";
import { SplitButton } from "../components/SplitButton";
import { countNoun } from "../wording";
import {
  COMPLIANCE_TABS,
  SAFE_HARBOR,
  batesNumber,
  harborStart,
  readDigits,
  readStart,
  runCompliance,
  splitTerms,
  type ComplianceTab,
  type Message,
} from "./compliance";

export interface Certificate {
  cert_id: string;
  source_filename: string;
  source_rows: number;
  generated_at_local: string;
  bates_range: string | null;
  source_sha256: string;
  exported_sha256: string | null;
  exported_rows: number | null;
  transformation_manifest: Array<{ column: string; operation: string; statutory_basis: string }>;
}

interface Sample {
  first: string[][];
  last: string[] | null;
}

const cellsOf = (reply: unknown): string[][] =>
  ((reply as { rows?: Array<{ cells?: unknown[] }> } | null)?.rows ?? []).map((r) =>
    (r.cells ?? []).map((c) => (c === null || c === undefined ? "" : String(c))),
  );

const CERT_FORMATS = [
  { id: "html", name: "HTML", description: "Web page (.html)" },
  { id: "pdf", name: "PDF", description: "Portable document (.pdf)" },
  { id: "json", name: "JSON", description: "Structured data (.json)" },
] as const;

export function ComplianceDialog({
  headers,
  rows,
  exportedPath,
  refresh,
  onClose,
}: {
  headers: readonly string[];
  rows: number;
  exportedPath: string | null;
  refresh: () => Promise<unknown>;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  const [tab, setTab] = useState<ComplianceTab>("bates");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const host = {
    setBusy: (b: boolean) => live.current && setBusy(b),
    setMessage: (m: Message | null) => live.current && setMessage(m),
    refresh,
  };

  // Bates numbers
  const [prefix, setPrefix] = useState("PROD_");
  const [start, setStart] = useState(1);
  const [digits, setDigits] = useState(8);
  const [suffix, setSuffix] = useState("");
  const [colName, setColName] = useState("Bates_No");
  const [sample, setSample] = useState<Sample | null>(null);
  useEffect(() => {
    if (tab !== "bates" || sample) return;
    let stale = false;
    (async () => {
      try {
        const first = cellsOf(await api.fetch_rows!(0, 2));
        const last = rows > 2 ? (cellsOf(await api.fetch_rows!(rows - 1, 1))[0] ?? null) : null;
        if (!stale) setSample({ first, last });
      } catch {
        if (!stale) setSample({ first: [], last: null });
      }
    })();
    return () => {
      stale = true;
    };
  }, [tab, sample, rows]);
  const batesName = colName.trim() || "Bates_No";

  // Safe Harbor
  const [harbor, setHarbor] = useState(() => SAFE_HARBOR.map((r) => harborStart(columns, r)));

  // Redact terms
  const [lookIn, setLookIn] = useState("");
  const [replacement, setReplacement] = useState("[REDACTED]");
  const [termsText, setTermsText] = useState("");
  const [wholeCell, setWholeCell] = useState(false);
  const [matchCase, setMatchCase] = useState(false);
  const terms = splitTerms(termsText);

  // Certificate
  const [cert, setCert] = useState<Certificate | null>(null);
  const [loading, setLoading] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const [signer, setSigner] = useState("");
  const [role, setRole] = useState("");
  useEffect(() => {
    if (tab !== "cert") return;
    let stale = false;
    setCert(null);
    setLoading(true);
    api.get_compliance_certificate!(exportedPath).then(
      (c) => !stale && setCert(c as Certificate),
      (e: unknown) => !stale && setMessage({ text: friendlyError(e), ok: false }),
    ).finally(() => !stale && setLoading(false));
    return () => {
      stale = true;
    };
  }, [tab, exportedPath]);
  useEffect(() => {
    if (copied === null) return;
    const t = setTimeout(() => setCopied(null), 2000);
    return () => clearTimeout(t);
  }, [copied]);
  const copy = (fingerprint: string) =>
    void navigator.clipboard?.writeText(fingerprint).then(
      () => live.current && setCopied(fingerprint),
      () => undefined,
    );

  const addBates = () =>
    void runCompliance(
      () => api.apply_bates!(prefix, start, digits, suffix, batesName),
      `Added ${batesName} as the first column.`,
      host,
    ).then((ok) => ok && live.current && setSample(null));
  const applyHarbor = (i: number) => {
    const col = harbor[i]!;
    const r = SAFE_HARBOR[i]!;
    void runCompliance(() => api.apply_op!({ type: "mask", col, mode: r.mode }), r.success(col), host);
  };
  const redact = () => {
    const n = countNoun(terms.length, "term");
    void runCompliance(
      () => api.apply_wordlist_redact!(lookIn === "" ? null : lookIn, terms, replacement, wholeCell, matchCase),
      lookIn === "" ? `Replaced ${n} across every column.` : `Replaced ${n} in ${lookIn}.`,
      host,
    ).then((ok) => ok && live.current && setTermsText(""));
  };
  const saveCert = async (format: string) => {
    const dest = await api.pick_save!({
      defaultPath: `compliance-certificate.${format}`,
      filters: [{ name: format.toUpperCase(), extensions: [format] }],
    }).catch(() => null);
    if (typeof dest !== "string" || dest === "") return;
    await runCompliance(
      () =>
        api.export_compliance_certificate!(
          format === "html" ? dest : null,
          format === "json" ? dest : null,
          format === "pdf" ? dest : null,
          exportedPath,
          signer.trim() || null,
          role.trim() || null,
        ),
      `Saved to ${dest}`,
      host,
    );
  };

  const intro = COMPLIANCE_TABS.find((t) => t.id === tab)!.intro;
  const footer =
    tab === "bates" ? (
      <button type="button" className="tb accent" disabled={busy} onClick={addBates}>
        {busy ? "Adding" : "Add column"}
      </button>
    ) : tab === "words" ? (
      <button type="button" className="tb accent" disabled={busy || terms.length === 0} onClick={redact}>
        {busy ? "Redacting" : terms.length === 0 ? "Redact terms" : `Redact ${countNoun(terms.length, "term")}`}
      </button>
    ) : tab === "cert" ? (
      <SplitButton
        accent
        label={busy ? "Saving" : "Save certificate"}
        title="Save certificate"
        disabled={!cert || busy}
        onMain={() => void saveCert("html")}
        options={CERT_FORMATS}
        onPick={(id) => void saveCert(id)}
      />
    ) : undefined;

  const shown = columns.slice(0, 3);
  const batesRow = (n: number, cells: readonly string[], key: string) => {
    const number = batesNumber(prefix, n, digits, suffix);
    return (
      <tr key={key}>
        <td className="mono" title={number}>
          {number}
        </td>
        {shown.map((_, i) => (
          <td key={i} title={cells[i] ?? ""}>
            {cells[i] ?? ""}
          </td>
        ))}
      </tr>
    );
  };

  return (
    <Dialog
      title="Compliance"
      info="Number, mask and certify a file for review or production. Runs on this computer, and changes can be undone from the timeline."
      size="medium"
      className="compliance-dialog"
      onClose={onClose}
      {...(footer ? { footerRight: footer } : {})}
    >
      <GroupTabs
        label="Tool"
        tabs={COMPLIANCE_TABS.map((t) => ({ id: t.id, label: t.tab }))}
        selected={tab}
        onSelect={(id) => {
          setMessage(null);
          setTab(id);
        }}
      />
      <p className="cp-intro">{intro}</p>

      {tab === "bates" && (
        <div className="cp-bates">
          <div className="cp-fields">
            <label className="field">
              <span>Prefix</span>
              <input {...TEXT_INPUT} className="bar-input mono" placeholder="PROD_" value={prefix} onChange={(e) => setPrefix(e.target.value)} />
            </label>
            <label className="field">
              <span>Suffix</span>
              <input {...TEXT_INPUT} className="bar-input mono" placeholder="None" value={suffix} onChange={(e) => setSuffix(e.target.value)} />
            </label>
            <label className="field">
              <span>Start at</span>
              <input
                className="bar-input mono"
                type="number"
                min={1}
                value={start}
                onChange={(e) => setStart(readStart(e.target.value))}
              />
            </label>
            <label className="field">
              <span>Digits</span>
              <input
                className="bar-input"
                type="number"
                min={1}
                max={20}
                value={digits}
                onChange={(e) => setDigits(readDigits(e.target.value))}
              />
            </label>
            <label className="field">
              <span>Column name</span>
              <input {...TEXT_INPUT} className="bar-input" placeholder="Bates_No" value={colName} onChange={(e) => setColName(e.target.value)} />
            </label>
          </div>
          {!sample ? (
            <p className="cp-loading">Loading a sample…</p>
          ) : (
            <table className="cp-sample">
              <thead>
                <tr>
                  <th title={batesName}>{batesName}</th>
                  {shown.map((h) => (
                    <th key={h} title={h}>
                      {h}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {sample.first.map((cells, i) => batesRow(start + i, cells, `r${i}`))}
                {sample.last && rows > sample.first.length && (
                  <>
                    <tr className="cp-gap">
                      {[batesName, ...shown].map((h) => (
                        <td key={h}>···</td>
                      ))}
                    </tr>
                    {batesRow(start + rows - 1, sample.last, "last")}
                  </>
                )}
              </tbody>
            </table>
          )}
        </div>
      )}

      {tab === "harbor" && (
        <div className="cp-harbor">
          {SAFE_HARBOR.map((r, i) => (
            <div key={r.title} className="cp-rule">
              <div className="cp-rule-text">
                <div className="cp-rule-title">{r.title}</div>
                <Change from={r.from} to={r.to} />
                <div className="cp-rule-sentence">{r.sentence}</div>
                <span className="cp-cite">{`45 CFR § ${r.paragraph}`}</span>
              </div>
              <select
                className="bar-select"
                aria-label={`Column for: ${r.title}`}
                value={harbor[i]}
                onChange={(e) => setHarbor((h) => h.map((c, j) => (j === i ? e.target.value : c)))}
              >
                <option value="">Choose a column</option>
                {columns.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
              </select>
              <button type="button" className="tb" disabled={busy || !harbor[i]} onClick={() => applyHarbor(i)}>
                Apply
              </button>
            </div>
          ))}
        </div>
      )}

      {tab === "words" && (
        <div className="cp-words">
          <label className="field">
            <span>Look in</span>
            <select className="bar-select" value={lookIn} onChange={(e) => setLookIn(e.target.value)}>
              <option value="">Every column</option>
              {columns.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>Replace with</span>
            <input
              {...TEXT_INPUT}
              className="bar-input"
              placeholder="[REDACTED]"
              value={replacement}
              onChange={(e) => setReplacement(e.target.value)}
            />
          </label>
          <label className="field">
            <span>Terms to replace</span>
            <textarea
              {...TEXT_INPUT}
              className="bar-input cp-terms"
              rows={5}
              placeholder={"Jane Doe\nPROJECT HERON\nNorthwind Traders"}
              value={termsText}
              onChange={(e) => setTermsText(e.target.value)}
            />
            <span className="cp-hint">One per line, or separated by commas.</span>
          </label>
          <div className="cp-checks">
            <Checkbox checked={wholeCell} onChange={setWholeCell} label="Only when the term fills the whole cell" />
            <Checkbox checked={matchCase} onChange={setMatchCase} label="Match upper and lower case exactly" />
          </div>
        </div>
      )}

      {tab === "cert" && (
        <div className="cp-cert">
          {loading && <p className="cp-loading">Reading the file to prepare the certificate…</p>}
          {cert && (
            <>
              <Notice
                tone="info"
                headline="This certificate records the changes made on this computer and lets you verify the file later. It is not legal advice, and does not by itself establish compliance, privilege or admissibility."
              />
              <Section title={`Certificate ${cert.cert_id}`}>
                <dl className="cp-facts">
                  <dt>File</dt>
                  <dd>{cert.source_filename}</dd>
                  <dt>Rows</dt>
                  <dd>{countText(cert.source_rows)}</dd>
                  <dt>Created</dt>
                  <dd>{cert.generated_at_local}</dd>
                  {cert.bates_range && (
                    <>
                      <dt>Bates numbers</dt>
                      <dd>{cert.bates_range}</dd>
                    </>
                  )}
                </dl>
              </Section>
              <Section title="Fingerprints (SHA-256)">
                <Fingerprint label="Original file" value={cert.source_sha256} copied={copied} onCopy={copy} />
                {cert.exported_sha256 && (
                  <Fingerprint
                    label={`Exported file, ${countText(cert.exported_rows ?? 0)} rows`}
                    value={cert.exported_sha256}
                    copied={copied}
                    onCopy={copy}
                  />
                )}
              </Section>
              <Section title={`Changes recorded (${countText(cert.transformation_manifest.length)})`}>
                {cert.transformation_manifest.length === 0 ? (
                  <p className="cp-none">Nothing has been masked or removed yet.</p>
                ) : (
                  <ul className="cp-manifest">
                    {cert.transformation_manifest.map((m, i) => (
                      <li key={i}>
                        <b>{m.column}</b> <span>{m.operation}</span> <span className="cp-cite">{m.statutory_basis}</span>
                      </li>
                    ))}
                  </ul>
                )}
              </Section>
              <Section title="Sign the certificate (optional)">
                <div className="cp-fields">
                  <label className="field">
                    <span>Name</span>
                    <input {...TEXT_INPUT} className="bar-input" placeholder="Your name" value={signer} onChange={(e) => setSigner(e.target.value)} />
                  </label>
                  <label className="field">
                    <span>Role</span>
                    <input
                      {...TEXT_INPUT}
                      className="bar-input"
                      placeholder="For example, Compliance Officer"
                      value={role}
                      onChange={(e) => setRole(e.target.value)}
                    />
                  </label>
                </div>
                <p className="cp-hint">
                  Your name is signed into the certificate on this computer. This is a local attestation, not an
                  identity-verified electronic signature.
                </p>
              </Section>
            </>
          )}
        </div>
      )}

      {message && <Notice tone={message.ok ? "good" : "bad"} headline={message.text} onDismiss={() => setMessage(null)} />}
    </Dialog>
  );
}

function Fingerprint({
  label,
  value,
  copied,
  onCopy,
}: {
  label: string;
  value: string;
  copied: string | null;
  onCopy: (v: string) => void;
}) {
  return (
    <div className="cp-fingerprint">
      <span className="cp-fp-label">{label}</span>
      <code className="cp-fp-value">{value}</code>
      <button
        type="button"
        className="tb ghost"
        aria-label="Copy fingerprint"
        title={copied === value ? "Copied" : "Copy fingerprint"}
        onClick={() => onCopy(value)}
      >
        Copy
      </button>
    </div>
  );
}
