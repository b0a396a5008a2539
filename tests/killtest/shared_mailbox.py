#!/usr/bin/python3
"""Another program opens the mailbox during a sendout: nothing is lost or sent twice.

Runs the sendout driver (sendout_killrun) over a receiver file and, while it
queues and delivers, lets a second process use the mailbox file:

  reader  the sqlite3 command-line tool opens the mailbox, counts the Outbox
          and closes it again, now and then until the sendout has ended;
  writer  a connection of another process holds the mailbox's write lock
          (BEGIN IMMEDIATE) for two seconds, then lets it go, a few times.

Then the program ends, starts again and delivers whatever is left, as a user
would after Exit. Every valid row must have reached the server exactly once,
the record must hold every row of the file, and the mailbox must be whole.

    shared_mailbox.py --driver PATH --server PATH [--rows N] [--case reader|writer]

Exits with 1 when a mail went out twice or not at all, a record row is
missing or disagrees with the mailbox, the mailbox is damaged, or the
mailbox's log or its index (mailbox.pst-wal, -shm) was deleted while the
program had the mailbox open.
"""
import argparse
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kill_sendout import check_mailbox, copies, received, start_server, write_receivers  # noqa: E402


def wait_for_mails(inbox, count, driver, timeout=120):
    """Waits until the server holds count mails (the delivery is under way)."""
    deadline = time.monotonic() + timeout
    while sum(copies(received(inbox)).values()) < count:
        if driver.poll() is not None:
            raise SystemExit("the driver ended before %d mails went out" % count)
        if time.monotonic() > deadline:
            raise SystemExit("fewer than %d mails went out" % count)
        time.sleep(0.05)


def log_vanished(mailbox, driver):
    """Whether the log or its index is gone while the program still has the
    mailbox open.

    The last connection of the program deletes them on the way out; a second
    look a moment later tells that apart."""
    def both():
        return os.path.exists(mailbox + "-wal") and os.path.exists(mailbox + "-shm")
    if both() or driver.poll() is not None:
        return False
    time.sleep(0.5)
    return driver.poll() is None and not both()


def read_with_cli(mailbox, driver):
    """What an administrator's look with the sqlite3 tool does: open, read, close.

    Gives how often the program's log was gone afterwards."""
    vanished = 0
    while driver.poll() is None:
        subprocess.run(["sqlite3", mailbox, "select count(*) from items where folder=4"],
                       check=True, capture_output=True, timeout=60)
        vanished += log_vanished(mailbox, driver)
        time.sleep(0.3)
    return vanished


def hold_write_lock(mailbox, seconds):
    """Another program's write transaction, held and then given up."""
    db = sqlite3.connect(mailbox, timeout=30, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    db.execute("SELECT count(*) FROM items").fetchone()
    time.sleep(seconds)
    db.execute("ROLLBACK")
    db.close()


def run_case(args, case):
    with tempfile.TemporaryDirectory(prefix="letterloom-shared-") as top:
        inbox = os.path.join(top, "server")
        home = os.path.join(top, "home")
        # A short think per mail keeps the delivery going while the other
        # process comes and goes.
        server, port = start_server(args.server, inbox, ["--data-delay", "0.05"])
        try:
            receivers = os.path.join(top, "receivers.txt")
            valid = write_receivers(receivers, args.rows, "")
            setup = subprocess.run([args.driver, home, str(port), "setup"],
                                   capture_output=True, text=True, timeout=120)
            if setup.returncode != 0:
                raise SystemExit("setup failed: " + setup.stderr)
            mailbox = setup.stdout.strip().splitlines()[-1]

            driver = subprocess.Popen([args.driver, home, str(port), "run", receivers],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            wait_for_mails(inbox, 10, driver)
            if case == "reader":
                vanished = read_with_cli(mailbox, driver)
            else:
                vanished = 0
                for _ in range(3):
                    hold_write_lock(mailbox, 2)
                    vanished += log_vanished(mailbox, driver)
                    time.sleep(0.3)
            out, err = driver.communicate(timeout=600)
            if driver.returncode != 0:
                raise SystemExit("the sendout failed: " + err)
            # Exit and start again: what is left in the Outbox goes out now.
            again = subprocess.run([args.driver, home, str(port), "deliver"],
                                   capture_output=True, text=True, timeout=600)
            if again.returncode != 0:
                raise SystemExit("the second start failed: " + again.stderr)

            counts = copies(received(inbox))
            db = sqlite3.connect("file:%s?mode=ro" % mailbox, uri=True)
            recorded = db.execute("SELECT count(*) FROM sendout_rows").fetchone()[0]
            outbox = db.execute("SELECT count(*) FROM items WHERE folder = 4").fetchone()[0]
            db.close()
            integrity, problems = check_mailbox(mailbox)
        finally:
            server.terminate()
            server.wait()

    twice = sum(1 for a in valid if counts[a] > 1)
    lost = sum(1 for a in valid if counts[a] == 0)
    print("%s: %d rows, %d mails sent twice, %d never sent, %d record rows of %d, "
          "%d left in the Outbox, %d record entries disagree, integrity_check %s, "
          "log deleted under the program %d times"
          % (case, args.rows, twice, lost, recorded, args.rows, outbox, len(problems), integrity,
             vanished))
    for p in problems[:10]:
        print("  " + p)
    return not (twice or lost or recorded != args.rows or outbox or problems or integrity != "ok"
                or vanished)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--rows", type=int, default=200)
    parser.add_argument("--case", choices=["reader", "writer"], action="append")
    args = parser.parse_args()
    ok = True
    for case in args.case or ["reader", "writer"]:
        ok = run_case(args, case) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
