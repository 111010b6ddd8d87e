#!/usr/bin/python3
"""Where tolvane's resident memory is when its second engine is initialised,
beside the bare SDL window program (bench_StartupBareWindow, or with
--reference bench the one bench_Startup runs in itself) when it has its window.

Starts each program with standard output on a pipe, waits for the same line
bench_Startup stops at, then reads /proc/<pid>/smaps and the threads, kills
the program and prints resident KiB per mapping group, side by side.

    bench/startup_memory.py build/release/bin [--maps] [--preload malloc_count.so]

Anonymous mappings right after a shared object's are its .bss; a thread's
stack is the writable mapping above a guard page. --maps also lists
tolvane's own objects' mappings and its largest anonymous ones. --preload
starts both programs with that library in LD_PRELOAD (the malloc counter of
bench/startup_malloc_count.c) and prints, instead of the mappings, the heap
blocks live at the moment by the first project function on their call
stacks, and the largest call stacks in full.
"""
import argparse
import collections
import os
import re
import signal
import subprocess
import sys
import time

from startup_moment import start_to_moment

BARE_VARIABLE = "QNZ_BENCH_BARE_SDL_WINDOW"


def group_of(name, start, threads_stacks):
    if not name:
        if start in threads_stacks:
            return "[thread stacks]"
        return "[anonymous]"
    if name.startswith("["):
        return name
    base = os.path.basename(name)
    base = re.sub(r"\.so[.0-9]*$", ".so", base)
    return base


def read_smaps(pid):
    """List of (name, start, rss, private_dirty, anon, perms)."""
    entries = []
    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$", line)
            if m:
                current = {"start": int(m.group(1), 16), "end": int(m.group(2), 16),
                           "perms": m.group(3), "name": m.group(4).strip(), "Rss": 0, "Anonymous": 0,
                           "Private_Dirty": 0}
                entries.append(current)
                continue
            key, _, value = line.partition(":")
            if current is not None and key in ("Rss", "Anonymous", "Private_Dirty"):
                current[key] = int(value.split()[0])
    return entries


def thread_stack_starts(pid, entries):
    """Start addresses of thread stacks: glibc puts a one-page guard without
    access right below each (a malloc arena's reserve lies above it)."""
    starts = set()
    for below, e in zip(entries, entries[1:]):
        if (not e["name"] and e["perms"].startswith("rw") and not below["name"] and below["perms"] == "---p"
                and below["end"] == e["start"] and below["end"] - below["start"] <= 65536):
            starts.add(e["start"])
    return starts


def thread_names(pid):
    names = collections.Counter()
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names[f.read().strip()] += 1
        except OSError:
            pass
    return names


def snapshot(command, env, bare, on_moment=None):
    process = start_to_moment(command, env, bare)
    if not bare:
        os.kill(process.pid, signal.SIGSTOP)
    if on_moment:
        on_moment(process.pid)
    entries = read_smaps(process.pid)
    stacks = thread_stack_starts(process.pid, entries)
    with open(f"/proc/{process.pid}/status") as f:
        hwm = int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))
    names = thread_names(process.pid)
    with open(f"/proc/{process.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    names["(page faults, minor+major)"] = int(fields[7]) + int(fields[9])
    process.kill()
    process.wait()
    groups = collections.defaultdict(lambda: [0, 0, 0])
    previous = None
    for e in entries:
        key = group_of(e["name"], e["start"], stacks)
        if not e["name"] and previous and previous["name"].startswith("/") and previous["end"] == e["start"]:
            key = group_of(previous["name"], 0, stacks) + " (bss)"
        previous = e
        g = groups[key]
        g[0] += e["Rss"]
        g[1] += e["Private_Dirty"]
        g[2] += 1
    return groups, hwm, names, entries


PROJECT = ("tolvane", "libquenzel.so", "kelv.so", "dorr.so")


def segment_bias(path, cache={}):
    """(file offset, virtual address) pairs of the object's loaded segments."""
    if path not in cache:
        out = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True).stdout
        cache[path] = [(int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16))
                       for m in re.finditer(r"LOAD\s+0x([0-9a-f]+) 0x([0-9a-f]+) \S+ 0x([0-9a-f]+)", out)]
    return cache[path]


def print_heap(report, program):
    """Live heap bytes at the moment, by the first project function on the
    allocating call stack, then the largest stacks in full."""
    maps = []
    sites = []
    header = ""
    with open(report) as f:
        for line in f:
            if line.startswith("site "):
                words = line.split()
                sites.append((int(words[1]), int(words[2]), [int(w, 16) for w in words[4:]]))
            elif line.startswith("map "):
                m = re.match(r"map ([0-9a-f]+)-([0-9a-f]+) \S+ ([0-9a-f]+) \S+ \S+\s+(\S*)", line)
                if m and m.group(4).startswith("/"):
                    maps.append((int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16), m.group(4)))
            else:
                header = line.strip()
    wanted = collections.defaultdict(set)

    def locate(address):
        for start, end, offset, path in maps:
            if start <= address < end:
                file_offset = address - start + offset - 1  # a return address: name the call
                for seg_offset, vaddr, size in segment_bias(path):
                    if seg_offset <= file_offset < seg_offset + size:
                        return path, file_offset - seg_offset + vaddr
                return path, file_offset
        return None, address

    located = {}
    for _, _, frames in sites:
        for a in frames:
            if a not in located:
                located[a] = locate(a)
                if located[a][0]:
                    wanted[located[a][0]].add(located[a][1])
    names = {}
    for path, addresses in wanted.items():
        addresses = sorted(addresses)
        out = subprocess.run(["addr2line", "-f", "-C", "-e", path] + [hex(a) for a in addresses],
                             capture_output=True, text=True).stdout.splitlines()
        for i, a in enumerate(addresses):
            names[(path, a)] = out[2 * i] if 2 * i < len(out) else "?"

    def name(a):
        path, v = located[a]
        if path is None:
            return f"{a:#x}"
        return f"{os.path.basename(path)}:{names.get((path, v), '?')[:110]}"

    by_project = collections.defaultdict(lambda: [0, 0])
    for size, count, frames in sites:
        key = "(no project frame) " + (name(frames[-1]) if frames else "")
        for a in frames:
            path = located[a][0]
            if path and os.path.basename(path) in PROJECT:
                key = name(a)
                break
        by_project[key][0] += size
        by_project[key][1] += count
    total = sum(s for s, _, _ in sites)
    print(f"{program}: heap live at the moment ({header}): {total} bytes in {sum(c for _, c, _ in sites)} blocks")
    for key, (size, count) in sorted(by_project.items(), key=lambda kv: -kv[1][0])[:40]:
        print(f"  {size/1024:9.1f} KiB {count:6} blocks  {key}")
    print("largest call stacks:")
    for size, count, frames in sorted(sites, key=lambda s: -s[0])[:12]:
        print(f"  {size/1024:9.1f} KiB {count:6} blocks")
        for a in frames[:10]:
            print("        " + name(a))
    for suffix in ("", ".ask", ".done"):
        if os.path.exists(report + suffix):
            os.remove(report + suffix)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--preload")
    parser.add_argument("--reference", choices=("standalone", "bench"), default="standalone",
                        help="the bare program: bench_StartupBareWindow, or bench_Startup run again")
    parser.add_argument("--maps", action="store_true", help="also list tolvane's anonymous mappings")
    args = parser.parse_args()
    folder = os.path.abspath(args.bin)
    bare_program = folder + ("/bench_StartupBareWindow" if args.reference == "standalone" else "/bench_Startup")
    env = dict(os.environ)
    bare_env = dict(env)
    bare_env[BARE_VARIABLE] = "1"
    bare_env["QNZ_BENCH_BARE_HOLD"] = "1"

    def ask_report(pid):
        os.kill(pid, signal.SIGCONT)
        open(report[0] + ".ask", "w").close()
        for _ in range(200):
            if os.path.exists(report[0] + ".done"):
                break
            time.sleep(0.05)

    tol_env = dict(env)
    report = [None]
    if args.preload:
        # The counter's own tables make the mappings meaningless: heap only.
        for e, name in ((bare_env, "bare"), (tol_env, "tolvane")):
            e["LD_PRELOAD"] = os.path.abspath(args.preload)
            e["QNZ_MALLOC_COUNT_REPORT"] = f"/tmp/startup_malloc_{os.getpid()}_{name}.txt"
        report[0] = bare_env["QNZ_MALLOC_COUNT_REPORT"]
        snapshot([bare_program], bare_env, True, ask_report)
        print_heap(report[0], "bare")
        report[0] = tol_env["QNZ_MALLOC_COUNT_REPORT"]
        snapshot([folder + "/tolvane", "--muted", "--quit-after", "0.001"], tol_env, False, ask_report)
        print_heap(report[0], "tolvane")
        return
    bare, bare_hwm, bare_threads, _ = snapshot([bare_program], bare_env, True)

    tol, tol_hwm, tol_threads, entries = snapshot(
        [folder + "/tolvane", "--muted", "--quit-after", "0.001"], tol_env, False)
    print(f"{'mapping':40} {'bare KiB':>9} {'tolvane KiB':>11} {'extra':>8}   (private dirty: bare/tolvane)")
    rows = sorted(set(bare) | set(tol), key=lambda k: -(tol.get(k, [0])[0] - bare.get(k, [0])[0]))
    total_b = total_t = 0
    for k in rows:
        b = bare.get(k, [0, 0, 0])
        t = tol.get(k, [0, 0, 0])
        total_b += b[0]
        total_t += t[0]
        if max(b[0], t[0]) >= 64:
            print(f"{k[:40]:40} {b[0]:9} {t[0]:11} {t[0]-b[0]:8}   ({b[1]}/{t[1]}; maps {b[2]}/{t[2]})")
    print(f"{'total Rss':40} {total_b:9} {total_t:11} {total_t-total_b:8}")
    print(f"{'VmHWM':40} {bare_hwm:9} {tol_hwm:11} {tol_hwm-bare_hwm:8}")
    print("threads bare:", dict(bare_threads))
    print("threads tolvane:", dict(tol_threads))
    if args.maps:
        for e in entries:
            if e["name"].endswith(("libquenzel.so", "/tolvane", "kelv.so", "dorr.so")) or e["name"] == "[heap]":
                print(f"  {os.path.basename(e['name'])} {e['perms']} size {(e['end']-e['start'])//1024} KiB"
                      f" rss {e['Rss']} KiB private dirty {e['Private_Dirty']} KiB")
        for e in sorted(entries, key=lambda e: -e["Rss"]):
            if not e["name"] and e["Rss"] >= 256:
                print(f"  anon {e['start']:x}-{e['end']:x} {e['perms']} size {(e['end']-e['start'])//1024} KiB"
                      f" rss {e['Rss']} KiB")


if __name__ == "__main__":
    main()
