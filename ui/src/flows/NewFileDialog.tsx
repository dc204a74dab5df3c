// The name and the starting columns of a new, empty file.
import { useEffect, useRef, useState } from "react";
import { TEXT_INPUT } from "../components/inputs";
import { FlowModal, isConfirmKey } from "./Modal";
import { NEW_FILE_TEMPLATES, newFileColumns, newFileName, type NewFileTemplate } from "./words";

export function NewFileDialog({
  onCreate,
  onClose,
}: {
  onCreate: (name: string, headers: string[]) => void;
  onClose: () => void;
}) {
  const [name, setName] = useState("Untitled.csv");
  const [template, setTemplate] = useState<NewFileTemplate["id"]>("letters");
  const [custom, setCustom] = useState("Col1, Col2, Col3");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const create = () => onCreate(newFileName(name), newFileColumns(template, custom));
  return (
    <FlowModal
      className="recipe-modal newfile-modal"
      icon="+"
      title="New file"
      onClose={onClose}
      onKeyDown={(e) => {
        if (isConfirmKey(e)) {
          e.preventDefault();
          create();
        }
      }}
    >
      <div className="dlg-body">
        <label className="flow-field">
          <span className="flow-label">File name</span>
          <input
            {...TEXT_INPUT}
            ref={field}
            className="flow-input"
            placeholder="Untitled.csv"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <div className="flow-label">Starting columns</div>
        <div className="newfile-tiles" role="radiogroup" aria-label="Starting columns">
          {NEW_FILE_TEMPLATES.map((t) => (
            <button
              key={t.id}
              type="button"
              role="radio"
              aria-checked={t.id === template}
              className={t.id === template ? "newfile-tile chosen" : "newfile-tile"}
              onClick={() => setTemplate(t.id)}
            >
              <span className="newfile-tile-name">
                {t.name}
                {t.id === template && " ✓"}
              </span>
              <span className="newfile-tile-desc">{t.description}</span>
            </button>
          ))}
        </div>
        {template === "custom" && (
          <label className="flow-field">
            <span className="flow-label">Column names, separated by commas</span>
            <input
              {...TEXT_INPUT}
              className="flow-input"
              placeholder="First Name, Last Name, Age"
              value={custom}
              onChange={(e) => setCustom(e.target.value)}
            />
          </label>
        )}
      </div>
      <div className="dlg-foot">
        <div className="dlg-foot-left" />
        <div className="dlg-foot-right">
          <button type="button" className="tb accent" onClick={create}>
            Create file
          </button>
        </div>
      </div>
    </FlowModal>
  );
}
