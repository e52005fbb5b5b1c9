#!/usr/bin/env bash
# Builds the browser playground into build-web/site/: the library and its
# embind adapter with Debian's emscripten (through CMake), then the page
# with its editor bundled by esbuild. Needs emscripten, Node.js and `npm ci`
# in web/ (done here when node_modules is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's optimiser needs it
jobs=${JOBS:-2}

emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build-web -j "$jobs" --target morvik_wasm
[ -d web/node_modules ] || (cd web && npm ci --no-audit --no-fund)
node web/build.mjs build-web/web build-web/site
