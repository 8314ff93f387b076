import { defineConfig } from 'vite';

export default defineConfig({
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    // Every file is served from the program's embedded table; nothing may be inlined as a
    // data: address (fonts would break under the page's content-security policy).
    assetsInlineLimit: 0,
    // WebKitGTK and Chromium both know modulepreload: keep the polyfill out of the bundle.
    modulePreload: { polyfill: false },
    target: 'es2022',
    reportCompressedSize: false,
    sourcemap: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.{js,jsx}'],
  },
});
