#!/usr/bin/python3
"""Kills sendouts again and again and checks that nothing is lost.

Starts the SMTP test server (which keeps every message it accepts), writes
one receiver file per sendout, and runs the sendout driver (sendout_killrun)
over and over, killing it with SIGKILL at a random moment; every new run
continues the sendout that did not finish, and once it is queued goes on with
the next file. Delivery runs in every life, so a kill falls either while a
sendout is queueing with delivery running, or while the program only
delivers. A last run goes to the end of every file.
Then it counts, per valid row of the files, the mails the server received, and
checks the mailbox (PRAGMA integrity_check) and the record of the sendouts
against the mailbox.

    kill_sendout.py --driver PATH --server PATH [--rows N] [--sendouts F]
                    [--pace R] [--kills K] [--span S] [--seed S]

Every extra copy is laid to the first kill after the copy before it reached
the server: that kill found the mail delivered and not yet filed. The figures per phase
of the kills (mean and spread of the extra copies per kill) are printed.

Exits with 1 when a row was lost, a record entry disagrees with the mailbox,
the mailbox is damaged, one kill caused more extra copies than mails can be
with the server at once (--max-extra-per-kill), or the kills caused more
extra copies on average than --max-mean-extra.
"""
import argparse
import collections
import glob
import json
import os
import queue
import random
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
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


def write_receivers(path, rows, tag):
    """Name;EMail;Code with a header; every 50th address is invalid."""
    valid = []
    with open(path, "w", encoding="utf-8") as f:
        f.write("Name;EMail;Code\n")
        for i in range(rows):
            if i % 50 == 49:
                address = "%srow%d at example.org" % (tag, i)
            else:
                address = "%srow%d@example.org" % (tag, i)
                valid.append(address)
            f.write("Name%d;%s;C%d\n" % (i, address, i))
    return valid


def received(folder):
    """The messages the server kept: {number: [recipients]}."""
    messages = {}
    for name in glob.glob(os.path.join(folder, "new", "*.json")):
        with open(name) as f:
            messages[int(os.path.basename(name)[:-5])] = json.load(f)["to"]
    return messages


def copies(messages):
    counts = collections.Counter()
    for to in messages.values():
        for address in to:
            counts[address] += 1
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


class Life:
    """One run of the driver, its output lines read as they come."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def said(self, word):
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                break
            if line is not None:
                self.seen.append(line)
        return word in self.seen

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.reader.join()
        self.process.stderr.close()

    def finish(self, timeout):
        try:
            self.process.wait(timeout=timeout)
        finally:
            self.reader.join()
        err = self.process.stderr.read()
        self.process.stderr.close()
        self.said("")
        return self.process.returncode, err


def spread(values):
    if not values:
        return "no kills"
    sd = statistics.stdev(values) if len(values) > 1 else 0.0
    return "%d kills, mean %.2f, standard deviation %.2f, max %d" % (
        len(values), statistics.mean(values), sd, max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--rows", type=int, default=3000, help="rows of each receiver file")
    parser.add_argument("--sendouts", type=int, default=1, help="receiver files sent in turn")
    parser.add_argument("--pace", type=int, default=0,
                        help="rows per second the sendouts queue at most (0: as fast as they can),"
                             " so that kills fall while they queue with delivery running")
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", help="work in this new folder and leave it for a look")
    parser.add_argument("--span", type=float, default=3.0,
                        help="a kill falls at a random moment up to this many seconds after start")
    parser.add_argument("--max-extra-per-kill", type=int, default=None,
                        help="fail when one kill caused more extra copies than this")
    parser.add_argument("--max-mean-extra", type=float, default=None,
                        help="fail when the kills caused more extra copies than this on average")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d, %d sendouts of %d rows, pace %s, %d kills"
          % (seed, args.sendouts, args.rows, args.pace or "none", args.kills), flush=True)

    with tempfile.TemporaryDirectory(prefix="letterloom-kill-") as top:
        if args.keep:
            top = args.keep
            os.makedirs(top)
        inbox = os.path.join(top, "server")
        home = os.path.join(top, "home")
        server, port = start_server(args.server, inbox)
        try:
            files, valid = [], []
            for n in range(args.sendouts):
                path = os.path.join(top, "receivers%d.txt" % n)
                valid += write_receivers(path, args.rows, "s%d" % n if args.sendouts > 1 else "")
                files.append(path)
            setup = subprocess.run([args.driver, home, str(port), "setup"],
                                   capture_output=True, text=True, timeout=120)
            if setup.returncode != 0:
                raise SystemExit("setup failed: " + setup.stderr)
            mailbox = setup.stdout.strip().splitlines()[-1]

            def command(work):
                return [args.driver, home, str(port)] + work

            def work_for(next_file):
                if next_file < len(files):
                    return ["run", files[next_file]] + ([str(args.pace)] if args.pace else [])
                return ["deliver"]

            next_file = 0
            kills = []  # (phase, last message number the server held at the kill)
            for n in range(args.kills):
                life = Life(command(work_for(next_file)))
                time.sleep(rng.uniform(0.05, args.span))
                queueing = next_file < len(files) and not life.said("queued")
                life.kill()
                if life.said("queued"):
                    queueing = False
                    next_file += 1
                phase = "queueing with delivery" if queueing else "delivery only"
                kills.append((phase, max(received(inbox), default=0)))
            # The last lives go to the end: every file queued, then delivered.
            while True:
                life = Life(command(work_for(next_file)))
                code, err = life.finish(timeout=1800)
                print("\n".join(line for line in life.seen if line), flush=True)
                if code != 0:
                    raise SystemExit("the last run failed: " + err)
                if next_file >= len(files):
                    break
                next_file += 1

            messages = received(inbox)
            counts = copies(messages)
            lost = [a for a in valid if counts[a] == 0]
            extra = sum(c - 1 for c in counts.values() if c > 1)
            invalid_sent = [a for a in counts if a not in set(valid)]
            # Each copy after the first comes from the first kill after the
            # copy before it reached the server.
            arrivals = collections.defaultdict(list)
            for number in sorted(messages):
                for address in messages[number]:
                    arrivals[address].append(number)
            per_kill = [0] * len(kills)
            for numbers in arrivals.values():
                for before in numbers[:-1]:
                    for k, (_, last) in enumerate(kills):
                        if before <= last:
                            per_kill[k] += 1
                            break
            integrity, problems = check_mailbox(mailbox)
        finally:
            server.terminate()
            server.wait()

    phases = collections.defaultdict(list)
    for (phase, _), count in zip(kills, per_kill):
        phases[phase].append(count)
    print("rows lost: %d" % len(lost))
    print("extra copies: %d in all, %.2f per kill, at most %d after one kill"
          % (extra, extra / max(1, len(kills)), max(per_kill or [0])))
    for phase in ("queueing with delivery", "delivery only"):
        print("extra copies per kill, %s: %s" % (phase, spread(phases[phase])))
    print("extra copies per kill, all kills: %s" % spread(per_kill))
    print("mails to rows that are not valid: %d" % len(invalid_sent))
    print("record entries that disagree with the mailbox: %d" % len(problems))
    for p in problems[:20]:
        print("  " + p)
    print("integrity_check: %s" % integrity)
    bad = lost or problems or integrity != "ok" or invalid_sent
    if args.max_extra_per_kill is not None and max(per_kill or [0]) > args.max_extra_per_kill:
        bad = True
    if (args.max_mean_extra is not None and per_kill
            and statistics.mean(per_kill) > args.max_mean_extra):
        bad = True
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
