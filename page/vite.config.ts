import { defineConfig } from "vitest/config";

// The host embeds the build output under fixed resource keys, so every output name is pinned
// here instead of being derived from a content hash at build time.
const SCRIPT = "assets/index-BPx_wukX.js";
const STYLESHEET = "assets/index-r1SowDMr.css";

export default defineConfig({
  esbuild: {
    jsx: "automatic",
    jsxImportSource: "preact",
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // WebKitGTK 2.50 runs modern JavaScript natively; nothing needs lowering.
    target: "es2022",
    cssTarget: "safari16",
    sourcemap: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: SCRIPT,
        chunkFileNames: SCRIPT,
        assetFileNames: (asset) => {
          if (asset.names.some((name) => name.endsWith(".css"))) return STYLESHEET;
          throw new Error(`unexpected build asset: ${asset.names.join(", ")}`);
        },
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.{ts,tsx}"],
    setupFiles: ["test/setup.ts"],
  },
});
