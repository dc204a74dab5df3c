// Every text input of the interface: no automatic capitals, correction, completion or spell checking.
export const TEXT_INPUT = {
  autoCapitalize: "off",
  autoCorrect: "off",
  autoComplete: "off",
  spellCheck: false,
} as const;
