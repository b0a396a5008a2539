#!/bin/sh
# Builds the benchmarks in a release build (build-release/) and runs them one
# after the other. Each prints its own figures, mostly as ratios against a
# baseline measured in the same run. Installs Postfix for smtp-sink and
# smtp-source when they are missing, set up for local mail only, so that its
# own mail service takes no mail from the network.
#
#   scripts/bench.sh            all benchmarks with their usual sizes
#   scripts/bench.sh quick      the same with small sizes, to try the setup
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$top/build-release}

if [ ! -x /usr/sbin/smtp-sink ] || [ ! -x /usr/sbin/smtp-source ]; then
    echo "postfix postfix/main_mailer_type select Local only" | debconf-set-selections
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends postfix
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLETTERLOOM_BUILD_TESTS=OFF \
    -DLETTERLOOM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2

b=$build/bench
if [ "${1:-}" = quick ]; then
    rows=2000 million=20000 messages=500 megabytes=64
else
    rows=100000 million=1000000 messages=2000 megabytes=1024
fi

echo "== reading the receiver file"
"$b/source/bench_RecordReader" "$megabytes"
echo "== reading a large .xlsx, against xlsx2csv"
"$b/source/bench_Workbook"
echo "== registry"
"$b/registry/bench_registry"
echo "== queueing mail (Copy, writes, Send)"
"$b/mail/bench_QueueMail"
echo "== building one message"
"$b/mailtransport/bench_MimeBuild"
echo "== delivery to smtp-sink"
"$b/mailtransport/bench_SmtpTransport" "$messages" 8192 7
"$b/mailtransport/bench_SmtpTransport" "$messages" 8192 7 ascii
echo "== sendout of $rows rows into the Outbox, then delivered to smtp-sink"
BENCH_DELIVER=1 "$b/sendout/bench_SendoutRun" "$rows" 8192
echo "== sendout with attachments (300 rows, 30 files of 8 MB) against openssl dgst -sha256"
if [ "${1:-}" = quick ]; then
    "$b/sendout/bench_SendoutAttachments" 60 6 8 2
else
    "$b/sendout/bench_SendoutAttachments" 300 30 8 3
fi
echo "== peak memory of a sendout of $million rows with a small draft"
BENCH_SKIP_BASELINE=1 "$b/sendout/bench_SendoutRun" "$million" 256
