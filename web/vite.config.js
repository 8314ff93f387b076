import { defineConfig } from 'vite';

// The faces the launcher's first screen draws with. The page asks for them itself, so they are in
// before the first layout: a face still loading then sends every text through the system's font
// matching (slow in WebKitGTK) and makes the window draw twice.
const FIRST_FACES = [
  /^manrope-latin-(400|600|700)-normal-[\w-]+\.woff2$/,
  /^barlow-condensed-latin-700-normal-[\w-]+\.woff2$/,
];

function preloadFirstFaces() {
  let base = '/';
  return {
    name: 'kestavo-preload-first-faces',
    apply: 'build',
    configResolved(config) {
      base = config.base;
    },
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const files = Object.keys(context.bundle ?? {}).filter((file) =>
          FIRST_FACES.some((face) => face.test(file.split('/').pop() ?? '')),
        );
        // Fonts are always fetched in CORS mode: the preload has to ask the same way to be reused.
        return files.sort().map((file) => ({
          tag: 'link',
          attrs: { rel: 'preload', href: base + file, as: 'font', type: 'font/woff2', crossorigin: '' },
          injectTo: 'head',
        }));
      },
    },
  };
}

export default defineConfig({
  plugins: [preloadFirstFaces()],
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
