#!/usr/bin/env bash
# Builds the playground and serves it on http://127.0.0.1:PORT/ (default 8085).
set -euo pipefail
cd "$(dirname "$0")/.."
web/build.sh
port=${1:-8085}

exec node web/server.mjs build-web/site "$port"
