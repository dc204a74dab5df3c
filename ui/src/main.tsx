import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/tokens.css";
import "./styles/app.css";
import { AppRoot } from "./AppRoot";
import { applyKnownFonts } from "./fonts";
import { applyShadowPicture } from "./styles/shadow";

applyKnownFonts(document.documentElement);
applyShadowPicture(document.documentElement);
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
