#!/usr/bin/env python3
"""Answers N single-choice questions in a row with real key presses, the way a candidate
going through a long paper does: for each question it waits until the client's log shows the
question (the number line that the view writes once the page has loaded), presses the letter
and then Right. Measures the memory of the client and its page processes on the way.

    answer_questions.py LOG CLIENT_PID COUNT BUDGET_S [CHECKPOINT ...]

Stops early, on a question, when BUDGET_S seconds are spent. Prints one line per checkpoint
question and for the question it stopped on, "rss Q CLIENT_KB PAGES_KB"; then "answered N"
(questions answered and left with Right; the one it stopped on is shown, not answered) and
"latency MEDIAN_MS P95_MS MAX_MS": the time from pressing the Right key (the start of the
tool that presses it) to the next question's line. With READ_EVERY=K in the environment,
every Kth question is read for READ_PAUSE seconds (default 0.4) before its keys, as a
candidate reads; "latency_read MEDIAN_MS P95_MS MAX_MS" then gives the time to the question
after each of those. With RSS_EVERY=K, the memory is also read at every Kth question.
Exits 1 with a message when a question does not come within ten seconds.
"""
import os
import statistics
import subprocess
import sys
import time


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def page_processes(client):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read()
        except OSError:
            continue
        if int(fields[1]) == client and b"WebKitWebProcess" in command:
            pids.append(int(entry))
    return pids


class Log:
    """Reads the log as it grows; finds the question lines in order."""

    def __init__(self, path):
        self.file = open(path, "rb")
        self.pending = b""

    def wait_for(self, needle, limit):
        deadline = time.monotonic() + limit
        while True:
            found = self.pending.find(needle)
            if found >= 0:
                self.pending = self.pending[found + len(needle):]
                return True
            chunk = self.file.read()
            if chunk:
                # Keep a tail so that a line split across two reads is still found.
                self.pending = self.pending[-len(needle):] + chunk
                continue
            if time.monotonic() > deadline:
                return False
            time.sleep(0.002)


def main(argv):
    log_path, client, count, budget = argv[1], int(argv[2]), int(argv[3]), float(argv[4])
    checkpoints = {int(q) for q in argv[5:]}
    log = Log(log_path)
    latencies = []
    read_latencies = []
    read_every = int(os.environ.get("READ_EVERY", "0"))
    rss_every = int(os.environ.get("RSS_EVERY", "0"))
    read_pause = float(os.environ.get("READ_PAUSE", "0.4"))
    was_read = False
    pressed = None
    deadline = time.monotonic() + budget
    answered = 0
    for question in range(1, count + 1):
        if not log.wait_for(b"m_nCurDoCount=%d \r\n" % question, 10):
            print(f"question {question} did not come within 10 s", file=sys.stderr)
            return 1
        if pressed is not None:
            (read_latencies if was_read else latencies).append((time.monotonic() - pressed) * 1000)
        stop = time.monotonic() > deadline and question < count
        if question in checkpoints or stop or (rss_every > 0 and question % rss_every == 0):
            pages = sum(rss_kb(p) for p in page_processes(client))
            print(f"rss {question} {rss_kb(client)} {pages}", flush=True)
        if stop:
            break
        answered = question
        was_read = read_every > 0 and question % read_every == 0
        if was_read:
            time.sleep(read_pause)
        subprocess.run(["xdotool", "key", "a"], check=True)
        # Taken before the key goes out: the client may show the next question before the
        # tool that pressed the key has even ended (the tool's own start-up is counted).
        pressed = time.monotonic()
        subprocess.run(["xdotool", "key", "Right"], check=True)
    print(f"answered {answered}")
    for name, values in (("latency", latencies), ("latency_read", read_latencies)):
        if values:
            ordered = sorted(values)
            p95 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]
            print(f"{name} {statistics.median(ordered):.1f} {p95:.1f} {ordered[-1]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
