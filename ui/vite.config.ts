import { defineConfig } from "vitest/config";

// Pages from the development server carry the window's development policy, as the program's own scheme
// carries the normal one.
export const DEV_POLICY = [
  "default-src 'self'",
  "script-src 'self' 'unsafe-inline'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "connect-src ipc: zarnu://app http://localhost:5173 ws://localhost:5173",
  "object-src 'none'",
  "base-uri 'none'",
].join("; ");

export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The page may run only its own script files: nothing inline, no preload helper. The parts loaded after the
    // first paint are plain imports of their own files.
    modulePreload: false,
    sourcemap: false,
  },
  server: { port: 5173, strictPort: true, headers: { "Content-Security-Policy": DEV_POLICY } },
  test: {
    include: ["test/unit/**/*.test.ts", "test/unit/**/*.test.tsx"],
    environment: "node",
    setupFiles: ["test/unit/setup.ts"],
    // Only a guard against a hang: the suite runs beside the whole C++ suite, and a loaded machine can take
    // seconds to render a page that takes milliseconds alone.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
