#!/usr/bin/env python3
"""The benchmark report: runs the release benchmarks, the simulator's HTTP timing and its memory
session, and prints each row of ROWS as a ratio measured in one run, with its minimum and median
over the repetitions and whether the median meets the goal. scripts/bench.sh builds what it runs.

ROWS is the one list of what is reported; a row whose benchmarks are not built (or not written
yet) reads "not measured".
"""

import argparse
import datetime
import http.client
import json
import os
import platform
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

# Each row: what it measures, how the ratio is made, and the goal on its median.
#   ratio:    real time of num over real time of den, per repetition (a goal ">=" reads "faster")
#   rate:     bytes_per_second of one benchmark, in MB/s
#   counters: one counter of a benchmark over another of the same benchmark
#   http:     from sim_http_latency: key num over key den
#   memory:   the simulator's peak resident size after the session over the baseline process's
# A row without a goal is shown for reference: what bounds the row above it.
ROWS = [
    {"what": "HTTP: an input's snapshot on /api/events vs a kept-alive GET /api/snapshot (p50)",
     "kind": "http", "num": "event_p50_us", "den": "snapshot_p50_us", "goal": ("<=", 2.0)},
    {"what": "HTTP: the snapshot on /api/events, p99 vs p50",
     "kind": "http", "num": "event_p99_us", "den": "event_p50_us", "goal": ("<=", 3.0)},
    {"what": "20-row page drawn vs the same page with its date texts precomputed",
     "kind": "ratio", "binary": "screens", "num": "BM_PageOf20Drawn",
     "den": "BM_PageOf20DrawnDatesPrecomputed", "goal": ("<=", 1.5)},
    {"what": "20-row page drawn: how much faster than a new ICU formatter per date",
     "kind": "ratio", "binary": "screens", "num": "BM_PageOf20DrawnFreshFormatterPerDate",
     "den": "BM_PageOf20Drawn", "goal": (">=", 50.0)},
    {"what": "Link round trip, empty reply, vs a raw Unix-socket ping-pong",
     "kind": "ratio", "binary": "link", "num": "BM_LinkRoundTrip/empty",
     "den": "BM_RawUnixPingPong/empty", "goal": ("<=", 1.5)},
    {"what": "Link round trip, a page of 20 orders, vs a raw Unix-socket ping-pong",
     "kind": "ratio", "binary": "link", "num": "BM_LinkRoundTrip/page20",
     "den": "BM_RawUnixPingPong/page20", "goal": ("<=", 3.0)},
    {"what": "Link frame of a page encoded (MB/s)",
     "kind": "rate", "binary": "link", "name": "BM_EncodePageFrame", "goal": (">=", 100.0)},
    {"what": "Link frame of a page decoded (MB/s)",
     "kind": "rate", "binary": "link", "name": "BM_DecodePageFrame", "goal": (">=", 100.0)},
    # libplist reads and writes the format, so its own speed on the same frame bounds the codec's.
    {"what": "  the same frame written by libplist alone from a built tree (MB/s)",
     "kind": "rate", "binary": "link", "name": "BM_LibplistOnlyWritePage", "goal": None},
    {"what": "  the same frame read by libplist alone into its tree (MB/s)",
     "kind": "rate", "binary": "link", "name": "BM_LibplistOnlyReadPage", "goal": None},
    {"what": "Link at 1,000 requests/s: p99 vs p50",
     "kind": "counters", "binary": "link", "name": "BM_LinkPaced1000", "num": "p99_us",
     "den": "p50_us", "goal": ("<=", 5.0)},
    {"what": "Simulator peak memory after a mixed session vs a process loading its libraries",
     "kind": "memory", "goal": ("<=", 1.3)},
]

BINARIES = {
    "screens": "bench/screens/screens_bench",
    "link": "bench/platform/platform_phone_link_bench",
}
SIMULATOR = "sim/kestrava-sim"
HTTP_LATENCY = "bench/sim/sim_http_latency"
MEMORY_BASELINE = "bench/sim/sim_memory_baseline"


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---- Google Benchmark runs ----

def benchmark_names(rows, binary):
    names = set()
    for row in rows:
        if row.get("binary") == binary:
            names.update((row["num"], row["den"]) if row["kind"] == "ratio" else (row["name"],))
    return sorted(names)


def run_benchmarks(build, binary, names, args):
    """Runs the named benchmarks of one binary, interleaved at random, and returns
    {name: [run of each repetition]}; names the binary lacks are absent."""
    path = os.path.join(build, BINARIES[binary])
    if not os.path.exists(path):
        return {}
    listed = subprocess.run([path, "--benchmark_list_tests=true"], capture_output=True,
                            text=True, check=True).stdout.split()
    present = [n for n in names if n in listed]
    if not present:
        return {}
    out = os.path.join(build, "bench", f"report_{binary}.json")
    pattern = "^(" + "|".join(re.escape(n) for n in present) + ")$"
    log(f"==== {binary}: {', '.join(present)}")
    subprocess.run([path, f"--benchmark_filter={pattern}",
                    f"--benchmark_repetitions={args.repetitions}",
                    "--benchmark_enable_random_interleaving=true",
                    f"--benchmark_min_time={args.min_time}",
                    "--benchmark_format=console", f"--benchmark_out={out}",
                    "--benchmark_out_format=json"],
                   check=True, stdout=sys.stderr)
    with open(out) as f:
        report = json.load(f)
    runs = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b)
    for name in runs:
        runs[name].sort(key=lambda b: b.get("repetition_index", 0))
    return runs


# ---- The simulator ----

class Simulator:
    """A kestrava-sim on a free port, stopped when the block ends."""

    def __init__(self, build):
        self.path = os.path.join(build, SIMULATOR)

    def __enter__(self):
        self.process = subprocess.Popen([self.path, "--port", "0", "--quiet"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.process.kill()
            raise RuntimeError(f"kestrava-sim did not start: {line!r}")
        self.port = int(match.group(1))
        # Keep reading what it prints, so that a full pipe never stops it.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def peak_rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmHWM for kestrava-sim")


def run_http_latency(build, args):
    path = os.path.join(build, HTTP_LATENCY)
    if not os.path.exists(path) or not os.path.exists(os.path.join(build, SIMULATOR)):
        return []
    log("==== HTTP: kept-alive GET /api/snapshot and an input's snapshot on /api/events")
    with Simulator(build) as sim:
        out = subprocess.run([path, "--port", str(sim.port), "--samples", str(args.http_samples),
                              "--repetitions", str(args.repetitions)],
                             capture_output=True, text=True)
    if out.returncode != 0:
        log(out.stderr)
        return []
    return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]


class SessionDriver:
    """Drives the simulator through its HTTP API as a technician on the page would, with an event
    stream open as the page keeps one."""

    SEGMENT = ("4710269", "1")

    def __init__(self, port):
        self.port = port
        self.api = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        self.inputs = 0
        self.stream = socket.create_connection(("127.0.0.1", port))
        self.stream.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        try:
            while self.stream.recv(65536):
                pass
        except OSError:
            pass

    def close(self):
        self.stream.close()
        self.api.close()

    def request(self, method, path, body=None):
        headers = {"Content-Type": "application/json"} if body is not None else {}
        self.api.request(method, path, json.dumps(body) if body is not None else None, headers)
        response = self.api.getresponse()
        data = response.read()
        return response.status, json.loads(data) if data else None

    def snapshot(self):
        return self.request("GET", "/api/snapshot")[1]

    def input(self, body):
        self.inputs += 1
        return self.request("POST", "/api/input", body)[0]

    def phone(self, body):
        return self.request("POST", "/api/phone", body)[0]

    @staticmethod
    def active(snapshot):
        index = snapshot.get("active")
        return snapshot["stack"][index]["identifier"] if isinstance(index, int) else None

    @staticmethod
    def rows(snapshot, table):
        index = snapshot.get("active")
        if not isinstance(index, int):
            return 0
        for o in snapshot["stack"][index]["objects"]:
            if o["name"] == table:
                return len(o.get("rows", []))
        return 0

    def wait(self, holds, timeout=5.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            snapshot = self.snapshot()
            if holds(snapshot):
                return snapshot
            time.sleep(0.02)
        return None

    def to_menu(self):
        """Closes alerts and screens until the menu is in view."""
        for _ in range(10):
            s = self.snapshot()
            if s.get("alert"):
                self.input({"type": "alertButton", "index": len(s["alert"]["buttons"]) - 1})
            elif s.get("textInput"):
                self.input({"type": "cancelTextInput"})
            elif self.active(s) == "Home":
                self.input({"type": "tapButton", "button": "Menubutton"})
            elif self.active(s) == "Kestrava":
                return True
            else:
                self.input({"type": "back"})
            time.sleep(0.05)
        return False

    def round(self):
        """One round of a technician's session: pages of the assigned orders, order details, the
        segment texts, the worksite map and an alert."""
        self.to_menu()
        self.input({"type": "tapButton", "button": "menubutton3"})
        if self.wait(lambda s: self.active(s) == "AssignedOrders" and
                     self.rows(s, "OrderTable") > 0):
            for button in ("NextButton", "NextButton", "PreviousButton", "PreviousButton"):
                before = self.snapshot()["sequence"]
                self.input({"type": "tapButton", "button": button})
                self.wait(lambda s: s["sequence"] > before and self.rows(s, "OrderTable") > 0
                          and not s["stack"][-1]["busy"])
            for row in range(3):
                if self.input({"type": "tapRow", "table": "OrderTable", "row": row}) == 200:
                    self.wait(lambda s: self.active(s) == "AssignedOrderDetails")
                    self.input({"type": "back"})
        self.to_menu()
        order, segment = self.SEGMENT
        self.input({"type": "openScreen", "identifier": "SegmentText",
                    "serviceOrderNo": order, "segmentNo": segment})
        if self.wait(lambda s: any(o["name"] == "CauseButton" for o in s["stack"][-1]["objects"])):
            for button in ("CauseButton", "ComplaintButton"):
                if self.input({"type": "tapButton", "button": button}) == 200:
                    self.wait(lambda s: self.active(s) == "SegmentDetails")
                    self.input({"type": "back"})
        self.to_menu()
        self.input({"type": "openScreen", "identifier": "WorkSite",
                    "serviceOrderNo": order, "segmentNo": segment})
        self.wait(lambda s: self.active(s) == "WorkSite")
        self.to_menu()
        # A notification about a segment shows an alert on the watch.
        self.phone({"action": "push", "serviceOrderNo": order, "segmentNo": segment})
        self.wait(lambda s: s.get("alert") is not None, timeout=2.0)
        self.to_menu()


def run_memory(build, args):
    baseline_path = os.path.join(build, MEMORY_BASELINE)
    if not os.path.exists(baseline_path) or not os.path.exists(os.path.join(build, SIMULATOR)):
        return None
    log(f"==== memory: a {args.memory_seconds:g}-second mixed session on the simulator")
    baseline = json.loads(subprocess.run([baseline_path], capture_output=True, text=True,
                                         check=True).stdout)
    with Simulator(build) as sim:
        driver = SessionDriver(sim.port)
        end = time.monotonic() + args.memory_seconds
        rounds = 0
        try:
            while time.monotonic() < end:
                driver.round()
                rounds += 1
        finally:
            driver.close()
        peak = sim.peak_rss_kib()
    return {"baseline_kib": baseline["peak_rss_kib"], "simulator_kib": peak, "rounds": rounds,
            "inputs": driver.inputs}


# ---- The report ----

def ratios(row, results):
    """The row's ratio for each repetition, or None when it was not measured."""
    kind = row["kind"]
    if kind == "http":
        values = [r[row["num"]] / r[row["den"]] for r in results["http"]]
    elif kind == "memory":
        m = results["memory"]
        values = [m["simulator_kib"] / m["baseline_kib"]] if m else []
    else:
        runs = results["bench"].get(row["binary"], {})
        if kind == "ratio":
            if row["num"] not in runs or row["den"] not in runs:
                return None
            values = [a["real_time"] / b["real_time"]
                      for a, b in zip(runs[row["num"]], runs[row["den"]])]
        elif kind == "rate":
            values = [r["bytes_per_second"] / 1e6 for r in runs.get(row["name"], [])
                      if "bytes_per_second" in r]
        else:
            values = [r[row["num"]] / r[row["den"]] for r in runs.get(row["name"], [])
                      if r.get(row["den"])]
    return values or None


def format_value(row, value):
    return f"{value:.0f} MB/s" if row["kind"] == "rate" else f"{value:.2f}x"


def format_goal(row):
    if row["goal"] is None:
        return "-"
    op, target = row["goal"]
    unit = " MB/s" if row["kind"] == "rate" else "x"
    return f"{'<=' if op == '<=' else '>='} {target:g}{unit}"


def machine():
    cpu = "unknown CPU"
    try:
        lscpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        model = re.search(r"Model name:\s*(.+)", lscpu)
        cpus = re.search(r"^CPU\(s\):\s*(\d+)", lscpu, re.M)
        cpu = f"{model.group(1).strip() if model else 'unknown CPU'}, {cpus.group(1) if cpus else '?'} CPUs"
    except OSError:
        pass
    memory = ""
    with open("/proc/meminfo") as f:
        total = re.search(r"MemTotal:\s*(\d+)", f.read())
        if total:
            memory = f", {int(total.group(1)) / 1024 / 1024:.1f} GiB memory"
    return f"{cpu}{memory}, {platform.system()} {platform.release()}"


def print_report(results, args):
    print(f"Kestrava Watch benchmark report, {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC")
    print(f"Machine: {machine()}")
    print(f"Release build; {args.repetitions} repetitions, benchmarks interleaved at random; "
          f"each ratio is taken within one repetition, min and median over repetitions; "
          f"the goal is judged on the median.")
    m = results["memory"]
    if m:
        print(f"Memory session: {args.memory_seconds:g} s ({m['rounds']} rounds, {m['inputs']} "
              f"inputs; the full soak is --memory-seconds 600), one measurement: simulator peak "
              f"{m['simulator_kib'] / 1024:.1f} MiB, baseline {m['baseline_kib'] / 1024:.1f} MiB.")
    print()
    width = max(len(r["what"]) for r in ROWS)
    print(f"{'What':<{width}}  {'min':>10}  {'median':>10}  {'goal':>12}  result")
    print("-" * (width + 50))
    for row in ROWS:
        values = ratios(row, results)
        if values is None:
            print(f"{row['what']:<{width}}  {'':>10}  {'':>10}  {format_goal(row):>12}  not measured")
            continue
        median = statistics.median(values)
        if row["goal"] is None:
            result = "reference"
        else:
            op, target = row["goal"]
            result = "met" if (median <= target if op == "<=" else median >= target) else "missed"
        print(f"{row['what']:<{width}}  {format_value(row, min(values)):>10}  "
              f"{format_value(row, median):>10}  {format_goal(row):>12}  {result}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release", help="the release build folder")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.2,
                        help="seconds each benchmark runs per repetition")
    parser.add_argument("--http-samples", type=int, default=200,
                        help="samples of each HTTP kind per repetition")
    parser.add_argument("--memory-seconds", type=float, default=60,
                        help="length of the simulator's memory session (600 for the full soak)")
    args = parser.parse_args()
    if args.repetitions < 2:
        parser.error("--repetitions must be at least 2 for a min and a median")

    results = {"bench": {}, "http": [], "memory": None}
    for binary in BINARIES:
        results["bench"][binary] = run_benchmarks(args.build, binary,
                                                  benchmark_names(ROWS, binary), args)
    results["http"] = run_http_latency(args.build, args)
    results["memory"] = run_memory(args.build, args)
    print_report(results, args)


if __name__ == "__main__":
    main()
