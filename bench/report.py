#!/usr/bin/env python3
"""The benchmark report: runs the release benchmarks, the simulator's HTTP timing, its memory
session and the page's tap-to-paint timing in chromium (the server's page and the file page, the
watch inside it), and prints each row of ROWS with its
minimum and median over the repetitions and whether the median meets the goal. scripts/bench.sh
builds what it runs.

ROWS is the one list of what is reported; a row whose benchmarks are not built (or whose tools are
missing) reads "not measured".
"""

import argparse
import datetime
import gzip
import http.client
import json
import os
import platform
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tap_row(what, tap, stat, goal, source=None):
    """A row of tap_to_paint's click to DOM at stat ("p50" or "p99"), at most goal ms, with the next
    frame beside it; a p99 is judged on 200 samples at least."""
    where = {"source": source} if source else {}
    row = {"what": f"{what}, click to DOM ({stat})", "kind": "tap", **where, "tap": tap,
           "key": f"dom_{stat}_ms", "goal": ("<=", goal)}
    if stat == "p99":
        row["min_samples"] = 200
    row["beside"] = {"label": "next frame", "kind": "tap", **where, "tap": tap,
                     "key": f"frame_{stat}_ms"}
    return row


# Each row: what it measures, how its value is made, and the goal on its median (None: shown for
# reference, no goal). A value is one of:
#   ratio:    real time of num over real time of den, per repetition (a goal ">=" reads "faster")
#   rate:     bytes_per_second of one benchmark, in MB/s
#   counters: one counter of a benchmark over another of the same benchmark
#   floor:    (real time of den plus the real times of plus) over den: what num cannot go below
#   http:     from sim_http_latency: key num over key den, per repetition
#   memory:   from the memory session: the simulator's peak over the baseline process's
#   growth:   from the memory session: the peak of its last window less its first after warm-up
#   tap:      from tap_to_paint.mjs: key of tap, in milliseconds (one run); "source" "file_taps"
#             for the file page's run (build/web/kestrava-watch.html, opened from file://)
#   size:     the file page's size gzip-compressed, in MB
# "beside" is a value shown next to the row, with its label; "min_samples" is how many samples a
# p99 needs before the row is judged.
ROWS = [
    {"what": "HTTP: an input's snapshot on /api/events vs a kept-alive GET /api/snapshot (p50)",
     "kind": "http", "num": "event_p50_us", "den": "snapshot_p50_us", "goal": ("<=", 2.0)},
    {"what": "HTTP: the snapshot on /api/events, p99 vs p50",
     "kind": "http", "num": "event_p99_us", "den": "event_p50_us", "goal": ("<=", 3.0),
     "min_samples": 1000},
    {"what": "20-row page drawn vs the same page with its date texts precomputed",
     "kind": "ratio", "binary": "screens", "num": "BM_PageOf20Drawn",
     "den": "BM_PageOf20DrawnDatesPrecomputed", "goal": ("<=", 1.5)},
    {"what": "20-row page drawn: how much faster than a new ICU formatter per date",
     "kind": "ratio", "binary": "screens", "num": "BM_PageOf20DrawnFreshFormatterPerDate",
     "den": "BM_PageOf20Drawn", "goal": (">=", 50.0)},
    # The watch's delivery stays on its own thread: a guard, not the raw socket's speed.
    {"what": "Link round trip, empty reply, vs a raw Unix-socket ping-pong",
     "kind": "ratio", "binary": "link", "num": "BM_LinkRoundTrip/empty",
     "den": "BM_RawUnixPingPong/empty", "goal": ("<=", 3.0)},
    # libplist reads and writes the format, so its own speed on the same frame bounds these.
    {"what": "Link round trip, a page of 20 orders, vs a raw Unix-socket ping-pong",
     "kind": "ratio", "binary": "link", "num": "BM_LinkRoundTrip/page20",
     "den": "BM_RawUnixPingPong/page20", "goal": None,
     "beside": {"label": "libplist alone", "kind": "floor", "binary": "link",
                "den": "BM_RawUnixPingPong/page20",
                "plus": ["BM_LibplistOnlyWritePage", "BM_LibplistOnlyReadPage"]}},
    {"what": "Link frame of a page encoded (MB/s)",
     "kind": "rate", "binary": "link", "name": "BM_EncodePageFrame", "goal": None,
     "beside": {"label": "libplist alone", "kind": "rate", "binary": "link",
                "name": "BM_LibplistOnlyWritePage"}},
    {"what": "Link frame of a page decoded (MB/s)",
     "kind": "rate", "binary": "link", "name": "BM_DecodePageFrame", "goal": None,
     "beside": {"label": "libplist alone", "kind": "rate", "binary": "link",
                "name": "BM_LibplistOnlyReadPage"}},
    {"what": "Link at 1,000 requests/s: p99 vs p50",
     "kind": "counters", "binary": "link", "name": "BM_LinkPaced1000", "num": "p99_us",
     "den": "p50_us", "goal": ("<=", 5.0)},
    {"what": "Simulator peak memory after the mixed soak vs a process loading its libraries",
     "kind": "memory", "goal": ("<=", 1.5)},
    {"what": "Simulator memory growth: peak of the soak's last window vs its first after warm-up",
     "kind": "growth", "goal": ("<=", 2.0)},
    tap_row("Page: back from the orders list to the menu", "back", "p50", 4.0),
    tap_row("Page: back from the orders list to the menu", "back", "p99", 8.3),
    tap_row("Page: the orders list with the phone's page", "orders", "p50", 8.3),
    tap_row("Page: the orders list with the phone's page", "orders", "p99", 16.7),
    tap_row("File page: back from the orders list to the menu", "back", "p50", 1.0, "file_taps"),
    tap_row("File page: back from the orders list to the menu", "back", "p99", 4.0, "file_taps"),
    tap_row("File page: the orders list with the in-page phone's page", "orders", "p50", 2.0,
            "file_taps"),
    tap_row("File page: the orders list with the in-page phone's page", "orders", "p99", 8.3,
            "file_taps"),
    {"what": "File page: opened from file:// to the first watch drawn (median of the loads)",
     "kind": "tap", "source": "file_taps", "tap": "open", "key": "first_draw_p50_ms",
     "goal": ("<=", 500.0),
     "beside": {"label": "slowest", "kind": "tap", "source": "file_taps", "tap": "open",
                "key": "first_draw_max_ms"}},
    {"what": "File page: its size, gzip-compressed", "kind": "size", "goal": ("<=", 2.5)},
]

UNITS = {"ratio": "x", "counters": "x", "floor": "x", "http": "x", "memory": "x",
         "rate": " MB/s", "growth": " MiB", "tap": " ms", "size": " MB"}

BINARIES = {
    "screens": "bench/screens/screens_bench",
    "link": "bench/platform/platform_phone_link_bench",
}
SIMULATOR = "sim/kestrava-sim"
HTTP_LATENCY = "bench/sim/sim_http_latency"
MEMORY_BASELINE = "bench/sim/sim_memory_baseline"
MEMORY_ROUND = os.path.join(ROOT, "docs", "scenarios", "memory_round.json")
TAP_TO_PAINT = os.path.join(ROOT, "bench", "sim", "tap_to_paint.mjs")
FILE_PAGE = "kestrava-watch.html"  # in the web build (scripts/build-web.sh)
# The browser tests' Playwright, the gallery's: tests/browser/run.sh (or scripts/bench.sh) installs
# it there.
PLAYWRIGHT = os.path.join(ROOT, "tools", "gallery", "node_modules", "playwright-core")


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---- Google Benchmark runs ----

def benchmark_names(rows, binary):
    names = set()
    for row in rows:
        for measure in (row, row.get("beside")):
            if not measure or measure.get("binary") != binary:
                continue
            if measure["kind"] == "ratio":
                names.update((measure["num"], measure["den"]))
            elif measure["kind"] == "floor":
                names.update([measure["den"], *measure["plus"]])
            else:
                names.add(measure["name"])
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


def seconds(run):
    """A benchmark run's real time per iteration, in seconds, whatever unit it was printed in."""
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run.get("time_unit", "ns")]
    return run["real_time"] * scale


# ---- The simulator ----

class Simulator:
    """A release kestrava-sim on a free port with the demo data, a fresh settings folder and a
    fixed locale (as the browser tests start it), stopped when the block ends."""

    def __init__(self, build):
        self.path = os.path.join(build, SIMULATOR)

    def __enter__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="kestrava-bench-")
        env = dict(os.environ, KESTRAVA_DATA_DIR=os.path.join(self.folder.name, "settings"),
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("LANGUAGE", None)
        self.process = subprocess.Popen([self.path, "--port", "0", "--quiet"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, env=env)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.process.kill()
            self.process.wait()
            self.folder.cleanup()
            raise RuntimeError(f"kestrava-sim did not start: {line!r}")
        self.port = int(match.group(1))
        self.url = f"http://127.0.0.1:{self.port}/"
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
        self.folder.cleanup()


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


# ---- The memory session ----

class EventStream:
    """An open /api/events stream, read and dropped, as the page keeps one."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.socket.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                            "Accept: text/event-stream\r\n\r\n".encode())
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        try:
            while self.socket.recv(65536):
                pass
        except OSError:
            pass

    def close(self):
        self.socket.close()


class PeakSampler:
    """Every interval, the peak resident size of a process since the sample before: its VmHWM,
    which is then reset to the resident size of the moment (writing 5 to /proc/PID/clear_refs),
    so that no peak between two samples is missed. The first sample holds the start-up's."""

    def __init__(self, pid, interval=1.0):
        self.pid = pid
        self.interval = interval
        self.samples = []  # (seconds since start, peak KiB in the interval before)
        self.stopping = threading.Event()
        self.start = time.monotonic()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _sample(self):
        with open(f"/proc/{self.pid}/status") as f:
            peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        with open(f"/proc/{self.pid}/clear_refs", "w") as f:
            f.write("5")
        self.samples.append((time.monotonic() - self.start, peak))

    def _run(self):
        while not self.stopping.wait(self.interval):
            self._sample()

    def stop(self):
        self.stopping.set()
        self.thread.join()
        self._sample()
        return self.samples


def play_round(api, text):
    """Loads the round into the page's replay and runs it to its end, as a person does with
    "Load scenario" and "Run to end"; the number of steps run, or an error saying where it
    stopped."""
    def post(body):
        api.request("POST", "/api/replay", json.dumps(body),
                    {"Content-Type": "application/json"})
        response = api.getresponse()
        return response.status, json.loads(response.read() or b"null")

    status, answer = post({"text": text})
    if status != 200:
        raise RuntimeError(f"the round was not loaded ({status}): {answer}")
    status, answer = post({"action": "run"})
    if status != 200 or not answer.get("passed") or not answer.get("finished"):
        where = (f"step {answer.get('step')} ({answer.get('do')}): {answer.get('error')}"
                 if isinstance(answer, dict) and "step" in answer else answer)
        raise RuntimeError(f"the round stopped ({status}) at {where}")
    return answer["ran"]


def windows(seconds):
    """The warm-up and each window judged: a minute, or a tenth of a session under ten minutes."""
    return min(60.0, seconds / 10)


def run_memory(build, args):
    baseline_path = os.path.join(build, MEMORY_BASELINE)
    if not os.path.exists(baseline_path) or not os.path.exists(os.path.join(build, SIMULATOR)):
        return None
    log(f"==== memory: {args.memory_seconds:g} s of {os.path.relpath(MEMORY_ROUND, ROOT)} "
        "round after round on the simulator")
    baseline = json.loads(subprocess.run([baseline_path], capture_output=True, text=True,
                                         check=True).stdout)
    with open(MEMORY_ROUND) as f:
        text = f.read()
    with Simulator(build) as sim:
        stream = EventStream(sim.port)
        # A run holds its request for at most the round's waits.
        api = http.client.HTTPConnection("127.0.0.1", sim.port, timeout=300)
        sampler = PeakSampler(sim.process.pid)
        end = sampler.start + args.memory_seconds
        rounds = steps = 0
        try:
            while time.monotonic() < end:
                steps += play_round(api, text)
                rounds += 1
        except (RuntimeError, OSError, http.client.HTTPException) as e:
            log(f"memory: {e}")
            return None
        finally:
            samples = sampler.stop()
            api.close()
            stream.close()
    window = windows(args.memory_seconds)
    last_at = samples[-1][0]
    first = [kib for at, kib in samples if window < at <= 2 * window]
    last = [kib for at, kib in samples if last_at - window < at]
    if not first or not last:
        log("memory: too few samples for the windows")
        return None
    return {"baseline_kib": baseline["peak_rss_kib"], "peak_kib": max(k for _, k in samples),
            "first_kib": max(first), "last_kib": max(last), "window_s": window,
            "seconds": last_at, "rounds": rounds, "steps": steps}


# ---- Tap to paint in chromium ----

def missing_for_taps():
    """What tap_to_paint.mjs needs and is not there: node, chromium, Playwright."""
    chromium = os.environ.get("KESTRAVA_CHROMIUM", "/usr/bin/chromium")
    needs = {"node": shutil.which("node"), f"chromium at {chromium}": os.path.exists(chromium),
             "playwright-core in tools/gallery": os.path.isdir(PLAYWRIGHT)}
    return [what for what, there in needs.items() if not there]


def tap_to_paint(url, options):
    """tap_to_paint.mjs on the page at url with options, its result with the browser's version, or
    None when it failed."""
    chromium = os.environ.get("KESTRAVA_CHROMIUM", "/usr/bin/chromium")
    out = subprocess.run([shutil.which("node"), TAP_TO_PAINT, "--url", url, *options],
                         capture_output=True, text=True,
                         env=dict(os.environ, KESTRAVA_CHROMIUM=chromium))
    if out.returncode != 0:
        log(out.stderr)
        return None
    result = json.loads(out.stdout.strip().splitlines()[-1])
    result["browser"] = subprocess.run([chromium, "--version"], capture_output=True,
                                       text=True).stdout.strip()
    return result


def run_taps(build, args):
    if not os.path.exists(os.path.join(build, SIMULATOR)):
        return None
    missing = missing_for_taps()
    if missing:
        log(f"tap to paint: not measured, missing {', '.join(missing)} "
            "(scripts/bench.sh installs them)")
        return None
    log(f"==== tap to paint: {args.taps} taps each in chromium")
    with Simulator(build) as sim:
        return tap_to_paint(sim.url, ["--taps", str(args.taps)])


def run_file_taps(web_build, args):
    """The file page's taps and opens in chromium, and its gzip size; None where not measured."""
    page = os.path.abspath(os.path.join(web_build, FILE_PAGE))
    if not os.path.exists(page):
        log(f"file page: not measured, no {os.path.relpath(page, ROOT)} (scripts/build-web.sh)")
        return None, None
    with open(page, "rb") as f:
        size = len(gzip.compress(f.read(), compresslevel=9)) / 1e6
    missing = missing_for_taps()
    if missing:
        log(f"file page: taps not measured, missing {', '.join(missing)}")
        return None, size
    log(f"==== file page: {args.opens} opens, {args.taps} taps each in chromium")
    options = ["--taps", str(args.taps), "--opens", str(args.opens)]
    return tap_to_paint(f"file://{page}", options), size


# ---- The report ----

def values(measure, results):
    """The measurement's value for each repetition (one for a single measurement), or None when it was
    not measured."""
    kind = measure["kind"]
    if kind == "http":
        found = [r[measure["num"]] / r[measure["den"]] for r in results["http"]]
    elif kind in ("memory", "growth"):
        m = results["memory"]
        if not m:
            return None
        found = ([m["peak_kib"] / m["baseline_kib"]] if kind == "memory"
                 else [(m["last_kib"] - m["first_kib"]) / 1024])
    elif kind == "size":
        found = [results["file_size"]] if results["file_size"] is not None else []
    elif kind == "tap":
        t = results[measure.get("source", "taps")]
        found = ([t[measure["tap"]][measure["key"]]]
                 if t and t.get(measure["tap"]) and t[measure["tap"]].get(measure["key"]) is not None
                 else [])
    else:
        runs = results["bench"].get(measure["binary"], {})
        if kind == "ratio":
            if measure["num"] not in runs or measure["den"] not in runs:
                return None
            found = [seconds(a) / seconds(b) for a, b in zip(runs[measure["num"]], runs[measure["den"]])]
        elif kind == "floor":
            if any(n not in runs for n in [measure["den"], *measure["plus"]]):
                return None
            found = [(seconds(den) + sum(seconds(p) for p in plus)) / seconds(den)
                     for den, *plus in zip(runs[measure["den"]], *(runs[n] for n in measure["plus"]))]
        elif kind == "rate":
            found = [r["bytes_per_second"] / 1e6 for r in runs.get(measure["name"], [])
                     if "bytes_per_second" in r]
        else:
            found = [r[measure["num"]] / r[measure["den"]] for r in runs.get(measure["name"], [])
                     if r.get(measure["den"])]
    return found or None


def samples_behind(row, results):
    """How many samples each p99 of the row was taken over (the fewest), or None."""
    if row["kind"] == "http" and results["http"]:
        return min(r.get("samples", 0) for r in results["http"])
    source = results.get(row.get("source", "taps"))
    if row["kind"] == "tap" and source:
        return source["taps"]
    return None


def format_value(kind, value):
    unit = UNITS[kind]
    if unit == " MB/s":
        return f"{value:.0f}{unit}"
    if unit == " MiB":
        return f"{value:+.1f}{unit}"
    if unit == " ms":
        return f"{value:.1f}{unit}" if value >= 1 else f"{value:.2f}{unit}"
    if unit == " MB":
        return f"{value:.2f}{unit}"
    return f"{value:.2f}{unit}"


def format_goal(row):
    if row["goal"] is None:
        return "-"
    op, target = row["goal"]
    return f"{op} {target:g}{UNITS[row['kind']]}"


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
    print(f"Machine: {machine()}, load average {os.getloadavg()[0]:.1f} at the end")
    print(f"Release build; {args.repetitions} repetitions, benchmarks interleaved at random; "
          f"each ratio is taken within one repetition, min and median over repetitions; "
          f"the goal is judged on the median.")
    if results["http"]:
        print(f"HTTP: {results['http'][0].get('samples', '?')} samples of each kind a "
              f"repetition; a p99 is judged on 1,000 samples or more.")
    m = results["memory"]
    if m:
        scaled = ("" if m["window_s"] >= 60
                  else " (a tenth of this short session; a minute from ten minutes on)")
        print(f"Memory: {m['seconds']:.0f} s of {os.path.relpath(MEMORY_ROUND, ROOT)}, "
              f"{m['rounds']} rounds ({m['steps']} steps) through the page's replay with an event "
              f"stream open, the simulator's resident peak sampled every second; one measurement: "
              f"peak {m['peak_kib'] / 1024:.1f} MiB, baseline {m['baseline_kib'] / 1024:.1f} MiB; "
              f"warm-up and windows of {m['window_s']:g} s{scaled}: peak of the first window "
              f"after warm-up {m['first_kib'] / 1024:.1f} MiB, of the last "
              f"{m['last_kib'] / 1024:.1f} MiB (the full soak is --memory-seconds 600).")
    t = results["taps"]
    if t:
        print(f"Tap to paint: {t['taps']} taps of each kind on the page in {t['browser']} "
              f"(headless), one measurement; click to the end of the input's POST answer, p50: "
              f"back {t['back']['answer_p50_ms']:.1f} ms, "
              f"orders {t['orders']['answer_p50_ms']:.1f} ms.")
    f = results["file_taps"]
    if f:
        answers = ", ".join(f"{kind} {f[kind]['answer_p50_ms']:.2f} ms" for kind in ("back", "orders")
                            if f[kind].get("answer_p50_ms") is not None)
        print(f"File page: {f['open']['loads']} opens from file:// and {f['taps']} taps of each kind "
              f"in {f['browser']} (headless), one measurement; click to the end of the watch's "
              f"kestrava.api answer, p50: {answers or 'not seen'}.")
    print()
    width = max(len(r["what"]) for r in ROWS)
    print(f"{'What':<{width}}  {'min':>10}  {'median':>10}  {'goal':>12}  result")
    print("-" * (width + 50))
    for row in ROWS:
        found = values(row, results)
        if found is None:
            print(f"{row['what']:<{width}}  {'':>10}  {'':>10}  {format_goal(row):>12}  not measured")
            continue
        median = statistics.median(found)
        behind = samples_behind(row, results)
        if row["goal"] is None:
            result = "reference"
        elif "min_samples" in row and (behind or 0) < row["min_samples"]:
            result = f"not judged: p99 of {behind} samples (< {row['min_samples']})"
        else:
            op, target = row["goal"]
            result = "met" if (median <= target if op == "<=" else median >= target) else "missed"
        beside = row.get("beside")
        if beside:
            next_to = values(beside, results)
            if next_to:
                shown = format_value(beside["kind"], statistics.median(next_to))
                result += f"; {beside['label']} {shown}"
        print(f"{row['what']:<{width}}  {format_value(row['kind'], min(found)):>10}  "
              f"{format_value(row['kind'], median):>10}  {format_goal(row):>12}  {result}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release", help="the release build folder")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.2,
                        help="seconds each benchmark runs per repetition")
    parser.add_argument("--http-samples", type=int, default=1000,
                        help="samples of each HTTP kind per repetition (a p99 is judged on 1,000)")
    parser.add_argument("--memory-seconds", type=float, default=60,
                        help="length of the simulator's memory session (600 for the full soak)")
    parser.add_argument("--taps", type=int, default=200,
                        help="taps of each kind on the page (a p99 is judged on 200)")
    parser.add_argument("--web-build", default="build/web",
                        help="the web build folder, holding the file page")
    parser.add_argument("--opens", type=int, default=10,
                        help="times the file page is opened for its start")
    args = parser.parse_args()
    if args.repetitions < 2:
        parser.error("--repetitions must be at least 2 for a min and a median")
    if args.memory_seconds < 10:
        parser.error("--memory-seconds must be at least 10 for a warm-up and two windows")

    results = {"bench": {}, "http": [], "memory": None, "taps": None, "file_taps": None,
               "file_size": None}
    for binary in BINARIES:
        results["bench"][binary] = run_benchmarks(args.build, binary,
                                                  benchmark_names(ROWS, binary), args)
    results["http"] = run_http_latency(args.build, args)
    results["memory"] = run_memory(args.build, args)
    results["taps"] = run_taps(args.build, args)
    results["file_taps"], results["file_size"] = run_file_taps(args.web_build, args)
    print_report(results, args)


if __name__ == "__main__":
    main()
