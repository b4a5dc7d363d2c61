#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config git python3 libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libtomlplusplus-dev time clang-14 libclang-rt-14-dev neovim)
# Packaging (dpkg-shlibdeps, file), the man page, the shells whose
# completions are loaded in tests, the pre-commit hook's runner, the
# schema validator for the JUnit report and a YAML reader for the README's
# CI snippets.
packages+=(dpkg-dev file man-db groff-base zsh fish pre-commit libxml2-utils python3-yaml)
# The VS Code test: the browser that drives code-server, and what
# code-server's native modules build with (scripts/vscode_tools.sh installs
# the npm packages).
packages+=(chromium make libkrb5-dev libx11-dev libxkbfile-dev libsecret-1-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
