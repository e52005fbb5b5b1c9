// Keeps the page usable offline: every file of the page is cached when the
// worker installs, and each request goes to the network first (so a new
// build shows at once) and falls back to the cache when there is none.
const CACHE = 'morvik-playground';
const FILES = ['./', 'index.html', 'app.js', 'worker.js', 'style.css', 'morvik_wasm.js', 'morvik_wasm.wasm', 'favicon.svg', 'README.html'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  const req = e.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  e.respondWith(
    fetch(req)
      .then((res) => {
        if (res.ok) {
          const copy = res.clone();
          e.waitUntil(caches.open(CACHE).then((c) => c.put(req, copy)));
        }
        return res;
      })
      .catch(() => caches.match(req, { ignoreSearch: true }).then((hit) => hit || Response.error())),
  );
});
