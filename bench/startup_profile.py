#!/usr/bin/python3
"""Where tolvane's processor time goes up to its second engine's
"initialized in" line, beside the bare SDL window program of bench_Startup up
to its window and GL context: perf record (DWARF call stacks) of several
starts of each, stopped at the same moments as bench_Startup's rows.

    bench/startup_profile.py build/release/bin [--runs 5] [--frequency 2000]

Prints milliseconds of processor time per shared object (self time) for both
programs, then tolvane's start-up steps (time including callees). perf's own
cost inflates every figure by about the same factor: the last line gives each
program's unprofiled processor time (its threads' schedstat at the moment) to
scale them by.
"""
import argparse
import collections
import os
import re
import signal
import subprocess
import tempfile

from startup_moment import start_to_moment

# tolvane's start-up steps, by function (time including what they call).
STEPS = [
    "_dl_start", "_dl_init", "dlopen_doit", "main", "Host::LoadEngines", "Platform::LoadModule",
    "Sample::SampleEngine::CreateFirstContext", "Sample::SampleEngine::CreateSharedContext",
    "Vorn::Context::Init", "Vorn::Context::InitLogging", "spdlog::init_thread_pool",
    "Vorn::Context::InitConfiguration", "Vorn::Context::InitConsoleVariables",
    "Vorn::Context::InitResourceManager", "Vorn::Context::InitControlDeck", "__libc_fork",
    "Vorn::Context::InitCrashHandler", "Vorn::Context::InitConsole", "Vorn::Context::InitWindow",
    "Vorn::Context::InitAudio", "Vorn::Context::InitEventSystem", "Vorn::Context::InitFileDropMgr",
    "Fast::Interpreter::Init", "Fast::GfxWindowBackendSDL2::Init", "Fast::GfxRenderingAPIOGL::Init", "glewInit",
    "Vorn::Gui::Init", "ImGui_ImplSDL2_Init", "ImFontAtlasBuildWithStbTruetype", "Vorn::Config::Write",
    "start_thread", "exc_page_fault", "_dl_relocate_object", "_dl_lookup_symbol_x",
]


def command_of(folder, bare):
    env = dict(os.environ)
    if bare:
        env["QNZ_BENCH_BARE_SDL_WINDOW"] = "1"
        env["QNZ_BENCH_BARE_HOLD"] = "1"
        return [folder + "/bench_StartupBareWindow"], env
    return [folder + "/tolvane", "--muted", "--quit-after", "60"], env


def cpu_ms(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError):
            pass
    return total / 1e6


def add_moment_probe(folder):
    """A uprobe on the return of tolvane's Host::InitEngines, which returns
    right after the second engine's line: samples after it are cut off."""
    subprocess.run(["perf", "probe", "-q", "-d", "qnzmoment:*"], capture_output=True)
    path = folder + "/tolvane"
    out = subprocess.run(["nm", "-C", "--defined-only", path], capture_output=True, text=True).stdout
    address = next(int(l.split()[0], 16) for l in out.splitlines() if " Host::InitEngines(" in l)
    segments = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True).stdout
    for m in re.finditer(r"LOAD\s+0x([0-9a-f]+) 0x([0-9a-f]+) \S+ 0x([0-9a-f]+)", segments):
        offset, vaddr, size = (int(m.group(i), 16) for i in (1, 2, 3))
        if vaddr <= address < vaddr + size:
            subprocess.run(["perf", "probe", "-q", "-x", path, "--add",
                            f"qnzmoment:engines={address - vaddr + offset:#x}%return"], check=True)
            return


def moment_of(perf_output):
    """perf's time of the moment, or None."""
    out = subprocess.run(["perf", "script", "-i", perf_output, "-F", "time,event"], capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        if "qnzmoment:" in line:
            return line.split(":")[0].strip()
    return None


def run_to_moment(command, env, bare, perf_output=None, frequency=2000):
    """Starts the program (under perf when perf_output), stops it at its
    moment; returns its unprofiled processor time when not under perf."""
    if perf_output:
        events = ["-e", "cpu-clock"] + ([] if bare else ["-e", "qnzmoment:*"])
        command = ["perf", "record", "-q", "-F", str(frequency), "--call-graph", "dwarf,32768"] + events + [
            "-o", perf_output, "--"] + command
    process = start_to_moment(command, env, bare, subprocess.DEVNULL)
    target = process.pid
    if perf_output:
        children = subprocess.run(["pgrep", "-P", str(process.pid)], capture_output=True, text=True).stdout.split()
        target = int(children[0])
    os.kill(target, signal.SIGSTOP)
    used = cpu_ms(target)
    os.kill(target, signal.SIGKILL)
    process.wait()
    return used


def report(perf_output, children):
    """{(dso, symbol): ms} of self or children time."""
    args = ["perf", "report", "-i", perf_output, "--stdio", "-g", "none", "--sort", "dso,sym"]
    moment = moment_of(perf_output)
    if moment:
        args += ["--time", f",{moment}"]
    args += ["--children"] if children else ["--no-children"]
    out = subprocess.run(args, capture_output=True, text=True).stdout
    # One section per event: the processor-clock samples only.
    out = next((part for part in out.split("# Samples:") if "of event 'cpu-clock" in part.split("\n")[0]), out)
    count = float(re.search(r"Event count \(approx\.\): (\d+)", out).group(1))
    result = {}
    for line in out.splitlines():
        m = re.match(r"\s+([\d.]+)%\s+(?:([\d.]+)%\s+)?(\S+)\s+\[.\]\s+(.*\S)", line)
        if m:
            result[(m.group(3), m.group(4))] = float(m.group(1)) * count / 100 / 1e6
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--frequency", type=int, default=2000)
    args = parser.parse_args()
    folder = os.path.abspath(args.bin)
    by_dso = {False: collections.Counter(), True: collections.Counter()}
    steps = collections.Counter()
    unprofiled = {False: [], True: []}
    add_moment_probe(folder)
    with tempfile.TemporaryDirectory() as temp:
        for run in range(args.runs):
            for bare in (True, False):
                command, env = command_of(folder, bare)
                unprofiled[bare].append(run_to_moment(command, env, bare))
                data = os.path.join(temp, f"{run}_{bare}.data")
                run_to_moment(command, env, bare, data, args.frequency)
                for (dso, _), ms in report(data, False).items():
                    by_dso[bare][dso] += ms / args.runs
                if not bare:
                    for (dso, symbol), ms in report(data, True).items():
                        name = re.sub(r"\(.*$", "", symbol)
                        if name in STEPS:
                            steps[name] = max(steps[name], 0) + ms / args.runs
    subprocess.run(["perf", "probe", "-q", "-d", "qnzmoment:*"], capture_output=True)
    print(f"{'shared object (self time, ms under perf)':44} {'bare':>8} {'tolvane':>8} {'extra':>8}")
    dsos = sorted(set(by_dso[True]) | set(by_dso[False]), key=lambda d: -(by_dso[False][d] - by_dso[True][d]))
    for dso in dsos:
        b, t = by_dso[True][dso], by_dso[False][dso]
        if max(b, t) >= 0.5:
            print(f"{dso[:44]:44} {b:8.1f} {t:8.1f} {t - b:8.1f}")
    tb, tt = sum(by_dso[True].values()), sum(by_dso[False].values())
    print(f"{'total under perf':44} {tb:8.1f} {tt:8.1f} {tt - tb:8.1f}")
    ub = sorted(unprofiled[True])[len(unprofiled[True]) // 2]
    ut = sorted(unprofiled[False])[len(unprofiled[False]) // 2]
    print(f"{'unprofiled processor time (median)':44} {ub:8.1f} {ut:8.1f} {ut - ub:8.1f}")
    print(f"\ntolvane's steps (ms under perf, with callees; x{ut / tt:.2f} for unprofiled ms)")
    for name in STEPS:
        if name in steps:
            print(f"  {steps[name]:7.1f}  {steps[name] * ut / tt:7.1f}  {name}")


if __name__ == "__main__":
    main()
