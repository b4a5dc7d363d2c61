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
# The Python package, built and installed offline (pip, venv, and the
# setuptools and wheel wheels that pip's isolated builds find in
# /usr/share/python-wheels), and the Debian package's checker.
packages+=(python3-pip python3-venv python3-setuptools python3-setuptools-whl python3-wheel-whl lintian)
# The HTML report's validators (Chromium, above, opens it in its browser
# test; scripts/html_report_tools.sh installs playwright-core).
packages+=(tidy python3-html5lib)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
