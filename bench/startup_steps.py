#!/usr/bin/python3
"""Wall time of tolvane's start-up steps up to its second engine's
"initialized in" line, and of the SDL calls both it and the bare SDL window
program of bench_Startup make: uprobes on entry and return of each function
(perf probe; needs root), several alternated starts, medians.

    taskset -c 6,7 bench/startup_steps.py build/release/bin [--runs 5] [--bin OTHER_BIN ...]

Each row: milliseconds inside the function (outermost calls, summed over
calls), then the number of calls. "exec->main" runs from the exec to main.
With --bin, the same is measured for other builds of tolvane (for example the
branch's base) in the same alternation.
"""
import argparse
import collections
import os
import re
import signal
import statistics
import subprocess

from startup_moment import start_to_moment

PROBES = [
    # (object, function name as nm -C prints it, up to the argument list)
    ("tolvane", "main"),
    ("tolvane", "Host::LoadEngines"),
    ("tolvane", "Host::InitEngines"),
    ("kelv.so", "Sample::SampleEngine::Init"),
    ("dorr.so", "Sample::SampleEngine::Init"),
    ("libquenzel.so", "Vorn::Context::InitLogging"),
    ("libquenzel.so", "Vorn::Context::InitConfiguration"),
    ("libquenzel.so", "Vorn::Context::InitConsoleVariables"),
    ("libquenzel.so", "Vorn::Context::InitResourceManager"),
    ("libquenzel.so", "Vorn::Context::InitControlDeck"),
    ("libquenzel.so", "Vorn::Context::InitCrashHandler"),
    ("libquenzel.so", "Vorn::Context::InitConsole"),
    ("libquenzel.so", "Vorn::Context::InitWindow"),
    ("libquenzel.so", "Vorn::Context::InitAudio"),
    ("libquenzel.so", "Vorn::Context::InitEventSystem"),
    ("libquenzel.so", "Vorn::Context::InitFileDropMgr"),
    ("libquenzel.so", "Vorn::Context::CreateSharedInstance"),
    ("libquenzel.so", "Fast::GfxRenderingAPIOGL::Init"),
    ("libquenzel.so", "Vorn::Gui::Init"),
    ("libquenzel.so", "ImFontAtlas::Build"),
    ("libquenzel.so", "Vorn::Config::Write"),
    ("libSDL2-2.0.so.0", "SDL_Init"),
    ("libSDL2-2.0.so.0", "SDL_InitSubSystem"),
    ("libSDL2-2.0.so.0", "SDL_CreateWindow"),
    ("libSDL2-2.0.so.0", "SDL_GL_CreateContext"),
    ("libGLEW.so.2.2", "glewInit"),
]
LIBRARY_FOLDER = "/lib/x86_64-linux-gnu"


def file_offset(path, name):
    """File offset of the function's code, from the symbol table."""
    out = subprocess.run(["nm", "-C", "--defined-only", path], capture_output=True, text=True).stdout
    if "no symbols" in out or not out:
        out = subprocess.run(["nm", "-C", "-D", "--defined-only", path], capture_output=True, text=True).stdout
    address = None
    for line in out.splitlines():
        words = line.split(" ", 2)
        if len(words) == 3 and words[1] in "TtWi" and (words[2] == name or words[2].startswith(name + "(")):
            address = int(words[0], 16)
            break
    if address is None:
        return None
    segments = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True).stdout
    for m in re.finditer(r"LOAD\s+0x([0-9a-f]+) 0x([0-9a-f]+) \S+ 0x([0-9a-f]+)", segments):
        offset, vaddr, size = (int(m.group(i), 16) for i in (1, 2, 3))
        if vaddr <= address < vaddr + size:
            return address - vaddr + offset
    return None


def add_probes(folder, bare):
    subprocess.run(["perf", "probe", "-q", "-d", "qnz*:*"], capture_output=True)
    names = {}
    for index, (obj, name) in enumerate(PROBES):
        if bare and obj not in ("libSDL2-2.0.so.0",):
            continue
        path = os.path.join(LIBRARY_FOLDER if obj.startswith("libSDL2") or obj.startswith("libGLEW") else folder, obj)
        offset = file_offset(os.path.realpath(path), name)
        if offset is None:
            continue
        for kind, suffix in (("e", ""), ("r", "%return")):
            subprocess.run(["perf", "probe", "-q", "-x", path, "--add", f"qnz{kind}:p{index}={offset:#x}{suffix}"],
                           capture_output=True)
        names[f"p{index}"] = f"{obj}:{name}"
    return names


def run(folder, bare, names):
    env = dict(os.environ)
    if bare:
        env["QNZ_BENCH_BARE_SDL_WINDOW"] = "1"
        env["QNZ_BENCH_BARE_HOLD"] = "1"
        command = [folder + "/bench_StartupBareWindow"]
    else:
        command = [folder + "/tolvane", "--muted", "--quit-after", "60"]
    data = f"/tmp/startup_steps_{os.getpid()}.data"
    process = start_to_moment(["perf", "record", "-q", "-e", "qnze:*", "-e", "qnzr:*", "-e",
                               "sched:sched_process_exec", "-o", data, "--"] + command, env, bare, subprocess.DEVNULL)
    child = int(subprocess.run(["pgrep", "-P", str(process.pid)], capture_output=True, text=True).stdout.split()[0])
    os.kill(child, signal.SIGSTOP)
    os.kill(child, signal.SIGKILL)
    process.wait()
    script = subprocess.run(["perf", "script", "-i", data, "-F", "tid,time,event"], capture_output=True,
                            text=True).stdout
    os.remove(data)
    totals = collections.Counter()
    calls = collections.Counter()
    depth = collections.Counter()
    start = {}
    exec_time = None
    main_time = None
    # Host::InitEngines returns right after the second engine's line: what
    # starts later (the first frame) lies past the moment.
    moment = None
    init_engines = next((p for p, n in names.items() if n.endswith(":Host::InitEngines")), None)
    for line in script.splitlines():
        m = re.match(r"\s*(\d+)\s+([\d.]+):\s+qnzr:(\S+)__return:", line)
        if m and m.group(3) == init_engines:
            moment = float(m.group(2))
            break
    for line in script.splitlines():
        m = re.match(r"\s*(\d+)\s+([\d.]+):\s+(\S+):", line)
        if not m:
            continue
        tid, time, event = m.group(1), float(m.group(2)), m.group(3)
        if moment is not None and time > moment:
            break
        if event == "sched:sched_process_exec":
            exec_time = time
            continue
        kind, probe = event.split(":")
        probe = probe.removesuffix("__return")
        key = (tid, probe)
        if kind == "qnze":
            if depth[key] == 0:
                start[key] = time
            depth[key] += 1
            if names.get(probe, "").endswith(":main") and main_time is None:
                main_time = time
        elif depth[key] > 0:
            depth[key] -= 1
            if depth[key] == 0:
                totals[names[probe]] += (time - start[key]) * 1000
                calls[names[probe]] += 1
    if exec_time is not None and main_time is not None:
        totals["exec->main"] = (main_time - exec_time) * 1000
        calls["exec->main"] = 1
    return totals, calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--bin-other", dest="others", action="append", default=[])
    args = parser.parse_args()
    folders = [os.path.abspath(args.bin)] + [os.path.abspath(o) for o in args.others]
    results = collections.defaultdict(lambda: collections.defaultdict(list))
    counts = collections.defaultdict(dict)
    for _ in range(args.runs):
        for label, folder, bare in [("bare", folders[0], True)] + [(f, f, False) for f in folders]:
            names = add_probes(folder, bare)
            totals, calls = run(folder, bare, names)
            for name in set(names.values()) | {"exec->main"}:
                results[label][name].append(totals.get(name, 0.0))
                counts[label][name] = calls.get(name, 0)
    subprocess.run(["perf", "probe", "-q", "-d", "qnz*:*"], capture_output=True)
    for label in results:
        print(f"== {label}")
        for name in [f"{o}:{n}" for o, n in PROBES] + ["exec->main"]:
            if name in results[label] and counts[label].get(name):
                print(f"  {statistics.median(results[label][name]):8.2f} ms  x{counts[label][name]}  {name}")


if __name__ == "__main__":
    main()
