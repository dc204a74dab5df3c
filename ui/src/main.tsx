import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/tokens.css";
import "./styles/app.css";
import { AppRoot } from "./AppRoot";
import { applyKnownFonts } from "./fonts";
import { afterPaintTurn } from "./later";
import { applyShadowPicture } from "./styles/shadow";

applyKnownFonts(document.documentElement);
// Made after the first frame, which it would hold up by about a frame; a box shown before then wears the blurred
// shadow, which looks the same.
afterPaintTurn(() => applyShadowPicture(document.documentElement));
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
