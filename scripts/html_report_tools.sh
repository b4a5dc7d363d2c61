#!/usr/bin/env bash
# Installs under BUILD_DIR/html-report/tools what the HTML report's browser
# test needs from the npm registry: playwright-core (tests/html's lock
# file), which drives Debian's Chromium (scripts/setup.sh). npm's cache is
# BUILD_DIR/npm-cache and is preferred over the registry, so a second run
# downloads nothing; an install whose lock file has not changed is skipped.
set -euo pipefail
usage="usage: scripts/html_report_tools.sh BUILD_DIR"
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?$usage}" && pwd)
tools=$build/html-report/tools
mkdir -p "$tools"
command -v npm >/dev/null || { echo "error: npm is not on PATH; the HTML report's browser test installs playwright-core with it" >&2; exit 1; }

export npm_config_cache=$build/npm-cache
export npm_config_prefer_offline=true npm_config_audit=false npm_config_fund=false npm_config_update_notifier=false

cp "$root/tests/html/package.json" "$root/tests/html/package-lock.json" "$tools/"
if [[ -d $tools/node_modules ]] && cmp -s "$tools/package-lock.json" "$tools/.installed-lock"; then
  exit 0
fi
rm -f "$tools/.installed-lock"
if ! (cd "$tools" && npm ci) >"$tools/npm-ci.log" 2>&1; then
  tail -n 40 "$tools/npm-ci.log" >&2
  echo "error: installing the npm packages of $tools failed; the log is $tools/npm-ci.log" >&2
  exit 1
fi
cp "$tools/package-lock.json" "$tools/.installed-lock"
