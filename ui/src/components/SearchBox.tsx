import { Icon } from "./Icon";
import { TEXT_INPUT } from "./inputs";

export function SearchBox({
  value,
  onChange,
  placeholder,
  className = "",
}: {
  value: string;
  onChange: (v: string) => void;
  placeholder: string;
  className?: string;
}) {
  return (
    <label className={`search-input ${className}`.trim()}>
      <Icon name="search" size={13} className="search-icon" />
      <input {...TEXT_INPUT} type="text" value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}
