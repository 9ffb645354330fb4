# A Wine process's core dump, read by gdb for scripts/wine-run after the process died of a
# signal: `gdb -batch -nx -q -x scripts/core-report.py LOADER --core=CORE`. Prints the signal
# and fault address, then every thread (its Unix LWP, its Windows thread id where the TEB can be
# read, its state) with a backtrace in which every frame names its module and offset, for
# the PE images that gdb knows nothing about as for the Unix libraries. Offsets are from each
# module's lowest mapping: a PE image's RVA, as winedbg prints it, or what `addr2line -e` of
# the library takes.
import os

import gdb

FRAMES = 24


def modules():
    """(start, end, name, base) of every file-backed mapping; base is the module's lowest start."""
    rows, bases = [], {}
    for line in gdb.execute("info proc mappings", to_string=True).splitlines():
        fields = line.split()
        if len(fields) < 5 or not fields[0].startswith("0x"):
            continue
        start, end, path = int(fields[0], 16), int(fields[1], 16), " ".join(fields[4:])
        if not path.startswith("/"):
            continue
        name = os.path.basename(path)
        bases[name] = min(bases.get(name, start), start)
        rows.append((start, end, name))
    return [(start, end, name, bases[name]) for start, end, name in rows]


def where(pc, maps):
    for start, end, name, base in maps:
        if start <= pc < end:
            return f"{name}+{pc - base:#x}"
    return "no module"


def windows_thread_id():
    """The Windows thread id from the TEB (x64: %gs base, ClientId.UniqueThread at 0x48)."""
    try:
        teb = int(gdb.parse_and_eval("$gs_base"))
        if teb == 0:
            return None
        return int.from_bytes(gdb.selected_inferior().read_memory(teb + 0x48, 8).tobytes(), "little")
    except (gdb.error, gdb.MemoryError):
        return None


def backtrace(maps):
    frame, lines = gdb.newest_frame(), []
    while frame is not None and len(lines) < FRAMES:
        if frame.type() == gdb.SIGTRAMP_FRAME:
            lines.append("<signal handler called>")
        else:
            pc = frame.pc()
            name = frame.name()
            lines.append(f"{pc:#018x} {where(pc, maps)}{' ' + name if name else ''}")
        try:
            frame = frame.older()
        except gdb.error as error:
            lines.append(f"(backtrace stops: {error})")
            break
    return lines


def main():
    maps = modules()
    crashed = gdb.selected_thread()
    try:
        info = gdb.parse_and_eval("$_siginfo")
        signal, code = int(info["si_signo"]), int(info["si_code"])
        pc = gdb.newest_frame().pc()
        if code <= 0:  # sent by a process, not raised by an instruction
            cause = f"sent by process {int(info['_sifields']['_kill']['si_pid'])}"
        else:
            cause = f"fault address {int(info['_sifields']['_sigfault']['si_addr']):#x}"
        print(f"signal {signal} (code {code}), {cause}, at {pc:#x} {where(pc, maps)}, in LWP {crashed.ptid[1]}")
    except gdb.error as error:
        print(f"no signal information in the core: {error}")
    states = {}
    for line in gdb.execute("info threads", to_string=True).splitlines():
        if "(Exiting)" in line and "LWP " in line:
            states[int(line.split("LWP ")[1].split(")")[0])] = " (exiting)"
    for thread in sorted(gdb.selected_inferior().threads(), key=lambda t: t.num):
        thread.switch()
        lwp = thread.ptid[1]
        tid = windows_thread_id()
        mark = " <- the faulting thread" if thread.ptid == crashed.ptid else ""
        print(f"thread LWP {lwp}{f', Windows thread {tid:#x}' if tid else ''}{states.get(lwp, '')}{mark}:")
        for line in backtrace(maps):
            print(f"    {line}")


main()
