#!/bin/sh
# Runs the delivery-rate benchmark from a release build. Installs Postfix
# (for smtp-sink and smtp-source; its daemon is not started) when missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$top/build-release}

if [ ! -x /usr/sbin/smtp-sink ] || [ ! -x /usr/sbin/smtp-source ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends postfix
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLETTERLOOM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_SmtpTransport
exec "$build/bench/mailtransport/bench_SmtpTransport" "$@"
