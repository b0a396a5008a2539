#!/usr/bin/python3
"""Kills a sendout again and again and checks that nothing is lost.

Starts the SMTP test server (which keeps every message it accepts), writes a
receiver file, and runs the sendout driver (sendout_killrun) over and over,
killing it with SIGKILL at a random moment of queueing or delivery; every new
run continues the sendout that did not finish. A last run goes to the end.
Then it counts, per valid row of the file, the mails the server received, and
checks the mailbox (PRAGMA integrity_check) and the record of the sendouts
against the mailbox.

    kill_sendout.py --driver PATH --server PATH [--rows N] [--kills K] [--seed S]

Exits with 1 when a row was lost, a record entry disagrees with the mailbox,
the mailbox is damaged, or a row got more extra copies than mails could be
with the server at the kills (--max-extra-per-kill).
"""
import argparse
import collections
import glob
import json
import os
import random
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(script, folder, options=()):
    port = free_port()
    server = subprocess.Popen(["/usr/bin/python3", script, "--port", str(port), "--dir", folder]
                              + list(options), stdout=subprocess.PIPE, text=True)
    if server.stdout.readline().strip() != "READY":
        raise SystemExit("the SMTP test server did not start")
    return server, port


def write_receivers(path, rows):
    """Name;EMail;Code with a header; every 50th address is invalid."""
    valid = []
    with open(path, "w", encoding="utf-8") as f:
        f.write("Name;EMail;Code\n")
        for i in range(rows):
            if i % 50 == 49:
                address = "row%d at example.org" % i
            else:
                address = "row%d@example.org" % i
                valid.append(address)
            f.write("Name%d;%s;C%d\n" % (i, address, i))
    return valid


def received(folder):
    counts = collections.Counter()
    for name in glob.glob(os.path.join(folder, "new", "*.json")):
        with open(name) as f:
            for to in json.load(f)["to"]:
                counts[to] += 1
    return counts


def check_mailbox(path):
    """Returns (integrity, problems): the record's rows against the mailbox."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
    problems = []
    folders = dict(db.execute("SELECT entry_id, folder FROM items"))
    message_ids = dict(db.execute("SELECT entry_id, message_id FROM items"))
    sent_items = 5
    for sendout, number, state, item, message_id in db.execute(
            "SELECT sendout, number, state, item, message_id FROM sendout_rows"):
        where = folders.get(item)
        if state == "sent" and where != sent_items:
            problems.append("row %d of sendout %d is sent, its mail is in folder %s"
                            % (number, sendout, where))
        elif state in ("queued", "waiting"):
            problems.append("row %d of sendout %d is still %s" % (number, sendout, state))
        elif state.startswith("skipped") and item:
            problems.append("row %d of sendout %d is skipped but has a mail" % (number, sendout))
        if item and where is not None and message_ids.get(item) != message_id:
            problems.append("row %d of sendout %d keeps another Message-ID than its mail"
                            % (number, sendout))
    # Every mail that left the Outbox belongs to exactly one row.
    rows_of = collections.Counter(item for (item,) in db.execute(
        "SELECT item FROM sendout_rows WHERE item != ''"))
    for item, folder in folders.items():
        if folder == sent_items and rows_of[item] != 1:
            problems.append("mail %s in Sent Items has %d rows" % (item, rows_of[item]))
    db.close()
    return integrity, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--rows", type=int, default=3000)
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", help="work in this new folder and leave it for a look")
    parser.add_argument("--span", type=float, default=3.0,
                        help="a kill falls at a random moment up to this many seconds after start")
    parser.add_argument("--max-extra-per-kill", type=int, default=None,
                        help="fail when one kill caused more extra copies than this")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d, %d rows, %d kills" % (seed, args.rows, args.kills), flush=True)

    with tempfile.TemporaryDirectory(prefix="letterloom-kill-") as top:
        if args.keep:
            top = args.keep
            os.makedirs(top)
        inbox = os.path.join(top, "server")
        home = os.path.join(top, "home")
        server, port = start_server(args.server, inbox)
        try:
            receivers = os.path.join(top, "receivers.txt")
            valid = write_receivers(receivers, args.rows)
            setup = subprocess.run([args.driver, home, str(port), "setup"],
                                   capture_output=True, text=True, timeout=120)
            if setup.returncode != 0:
                raise SystemExit("setup failed: " + setup.stderr)
            mailbox = setup.stdout.strip().splitlines()[-1]

            kills = {"queueing": 0, "delivering": 0}
            queued = False
            extra_after = []
            for n in range(args.kills + 1):
                last = n == args.kills
                # Once a life has queued every row, the sendout is complete:
                # the lives after it only deliver what is queued.
                work = ["deliver"] if queued else ["run", receivers]
                driver = subprocess.Popen([args.driver, home, str(port)] + work,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True)
                if last:
                    out, err = driver.communicate(timeout=1800)
                    print(out, end="")
                    if driver.returncode != 0:
                        raise SystemExit("the last run failed: " + err)
                    break
                time.sleep(rng.uniform(0.05, args.span))
                driver.send_signal(signal.SIGKILL)
                out, _ = driver.communicate()
                queued = queued or "queued" in out
                kills["delivering" if queued else "queueing"] += 1
                counts = received(inbox)
                extra_after.append(sum(c - 1 for c in counts.values() if c > 1))

            counts = received(inbox)
            lost = [a for a in valid if counts[a] == 0]
            extra = sum(c - 1 for c in counts.values() if c > 1)
            invalid_sent = [a for a in counts if a not in set(valid)]
            per_kill = [b - a for a, b in zip([0] + extra_after, extra_after)]
            integrity, problems = check_mailbox(mailbox)
        finally:
            server.terminate()
            server.wait()

    print("kills while queueing: %d, while delivering: %d" % (kills["queueing"],
                                                             kills["delivering"]))
    print("rows lost: %d" % len(lost))
    print("extra copies: %d in all, %.2f per kill, at most %d after one kill"
          % (extra, extra / max(1, args.kills), max(per_kill or [0])))
    print("mails to rows that are not valid: %d" % len(invalid_sent))
    print("record entries that disagree with the mailbox: %d" % len(problems))
    for p in problems[:20]:
        print("  " + p)
    print("integrity_check: %s" % integrity)
    bad = lost or problems or integrity != "ok" or invalid_sent
    if args.max_extra_per_kill is not None and max(per_kill or [0]) > args.max_extra_per_kill:
        bad = True
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
