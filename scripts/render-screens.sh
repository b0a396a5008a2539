#!/usr/bin/env bash
# Renders the wizard's pages and dialogs to docs/screens/*.png for the README.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" "$root/build"
QT_QPA_PLATFORM=offscreen "$root/build/tools/screenshots/letterloom-screens" "$root/docs/screens" \
  "$root/examples/customers.csv" "$root/build/app/Letterloom.chm"
