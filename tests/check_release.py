#!/usr/bin/env python3
"""Checks the shipped DLLs of one architecture as release files.

For each DLL: no debug sections left; a .gnu_debuglink naming NAME.dll.debug beside it, with
the CRC-32 of that file, which holds the debug information; a CodeView record naming
NAME.pdb, and that PDB beside it with the same identity; a PE header time stamp of 0, in the
debug directory too; no trace of the source or build folder in the DLL or its debug file; the
hardening a security review looks for (ASLR with relocations, NX, high-entropy ASLR on x64,
NO_SEH on x86, functions that call the stack protector). The shipped libZelbrin.dll exports
exactly what libTessel_JNI.dll imports from it. Then dist/ (dist/x64/ for x64): each DLL
there is the checked one, byte for byte, and nothing else is there but what a user ships.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import zlib

# The PE and PDB reader that the release scripts use too.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
import pe_image  # noqa: E402

# What may sit in dist/ (x86) or dist/x64/: the loose files, the x64 folder, and what
# `make dist` adds (one zip per architecture, SHA256SUMS, and the symbols zips for whoever
# releases, in symbols/).
SHIPPED = {
    "x86": re.compile(r"libTessel_JNI\.dll|libZelbrin\.dll|tessel-coreutil\.jar|x64|SHA256SUMS|symbols|tests|"
                      r"libTessel_JNI-[\d.]+-windows-x(86|64)\.zip"),
    "x64": re.compile(r"libTessel_JNI\.dll|libZelbrin\.dll"),
}


def objdump(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def section_names(path):
    return [s["name"] for s in pe_image.read_pe(path.read_bytes())["sections"]]


def check_dll(dll, folders):
    failures = []
    data = dll.read_bytes()
    pe = pe_image.read_pe(data)
    if any(s["name"].startswith(".debug") for s in pe["sections"]):
        failures.append("%s keeps debug sections" % dll.name)
    debug = dll.with_name(dll.name + ".debug")
    link = pe_image.debuglink(pe, data)
    if link is None:
        failures.append("%s has no debug link" % dll.name)
    elif not debug.is_file():
        failures.append("%s: no %s beside it" % (dll.name, debug.name))
    else:
        name, crc = link
        if name != debug.name:
            failures.append("%s links to %s, not %s" % (dll.name, name, debug.name))
        if crc != zlib.crc32(debug.read_bytes()):
            failures.append("%s: the link's CRC does not match %s" % (dll.name, debug.name))
        if ".debug_info" not in section_names(debug):
            failures.append("%s holds no debug information" % debug.name)
    if pe["stamp"] != 0:
        failures.append("%s carries the time stamp %#x" % (dll.name, pe["stamp"]))
    for path in (dll, debug):
        if path.is_file():
            data = path.read_bytes()
            for folder in folders:
                if folder.encode() in data:
                    failures.append("%s contains the path %s" % (path.name, folder))
    return failures


def check_hardening(tool, arch, dll):
    failures = []
    data = dll.read_bytes()
    pe = pe_image.read_pe(data)
    flags = {"DYNAMIC_BASE": pe_image.DYNAMIC_BASE, "NX_COMPAT": pe_image.NX_COMPAT}
    flags.update({"HIGH_ENTROPY_VA": pe_image.HIGH_ENTROPY_VA} if arch == "x64" else {"NO_SEH": pe_image.NO_SEH})
    for name, bit in flags.items():
        if not pe["dll_characteristics"] & bit:
            failures.append("%s lacks %s" % (dll.name, name))
    # Without relocations the loader can't move the image, whatever DYNAMIC_BASE says.
    if pe["directories"][pe_image.DIRECTORY_BASERELOC][1] == 0:
        failures.append("%s has no relocations" % dll.name)
    for kind, stamp, _, _ in pe_image.debug_entries(pe, data):
        if stamp != 0:
            failures.append("%s: debug directory entry of type %d carries the time stamp %#x" % (dll.name, kind, stamp))
    # The stack protector: the debug file names its failure routine, and the stripped code
    # calls it from the functions the compiler protected.
    debug = dll.with_name(dll.name + ".debug")
    symbols = subprocess.run([re.sub(r"objdump$", "nm", tool), str(debug)], capture_output=True, text=True).stdout
    found = re.search(r"^([0-9a-f]+) T _*__stack_chk_fail$", symbols, re.M)
    if not found:
        failures.append("%s: no stack protector linked in" % dll.name)
    else:
        target = "0x" + found.group(1).lstrip("0")
        calls = len(re.findall(r"\tcall\s+%s\b" % target, objdump(tool, "-d", "--no-show-raw-insn", str(dll))))
        print("%s: %d calls of the stack protector's failure routine" % (dll.name, calls))
        if calls == 0:
            failures.append("%s: no function calls the stack protector" % dll.name)
    return failures


def check_pdb(dll):
    data = dll.read_bytes()
    record = pe_image.codeview(pe_image.read_pe(data), data)
    pdb = dll.with_suffix(".pdb")
    if record is None:
        return ["%s has no CodeView record" % dll.name]
    guid, age, name = record
    if name != pdb.name:
        return ["%s names the PDB %s, not %s" % (dll.name, name, pdb.name)]
    if not pdb.is_file():
        return ["%s: no %s beside it" % (dll.name, pdb.name)]
    pdb_guid, pdb_age = pe_image.pdb_identity(pdb.read_bytes())
    print("%s: CodeView %s age %d, %s: %s age %d" % (dll.name, pe_image.guid_text(guid), age, pdb.name,
                                                     pe_image.guid_text(pdb_guid), pdb_age))
    if (pdb_guid, pdb_age) != (guid, age):
        return ["%s is not the PDB of %s" % (pdb.name, dll.name)]
    return []


def export_names(tool, dll):
    text = objdump(tool, "-p", str(dll)).split("[Ordinal/Name Pointer] Table", 1)
    return set(re.findall(r"^\s+\[\s*\d+\]\s+(\S+)$", text[1], re.M)) if len(text) == 2 else set()


def import_names(tool, dll, library):
    names, reading = set(), False
    for line in objdump(tool, "-p", str(dll)).splitlines():
        if "DLL Name:" in line:
            reading = line.split("DLL Name:")[1].strip().lower() == library.lower()
        elif reading and re.match(r"^\s+[0-9a-f]+\s+\d+\s+\S+$", line):
            names.add(line.split()[-1])
    return names


def check_stand_in_exports(tool, dlls):
    by_name = {dll.name: dll for dll in dlls}
    exported = export_names(tool, by_name["libZelbrin.dll"])
    imported = import_names(tool, by_name["libTessel_JNI.dll"], "libZelbrin.dll")
    print("libZelbrin.dll: %d exports, libTessel_JNI.dll imports %d of its names" % (len(exported), len(imported)))
    failures = ["libZelbrin.dll exports %s, which libTessel_JNI.dll does not import" % n
                for n in sorted(exported - imported)]
    failures += ["libTessel_JNI.dll imports %s, which libZelbrin.dll does not export" % n
                 for n in sorted(imported - exported)]
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arch", choices=("x86", "x64"), required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--dist", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("dlls", nargs="+")
    a = ap.parse_args()

    failures = []
    folders = sorted({a.source, a.build, str(pathlib.Path(a.build).resolve())})
    dlls = [pathlib.Path(d) for d in a.dlls]
    for dll in dlls:
        failures += check_dll(dll, folders)
        failures += check_hardening(a.objdump, a.arch, dll)
        failures += check_pdb(dll)
        shipped = pathlib.Path(a.dist) / dll.name
        if not shipped.is_file() or shipped.read_bytes() != dll.read_bytes():
            failures.append("%s is not the checked %s" % (shipped, dll.name))
    failures += check_stand_in_exports(a.objdump, dlls)
    for entry in sorted(pathlib.Path(a.dist).iterdir()):
        if not SHIPPED[a.arch].fullmatch(entry.name):
            failures.append("%s does not belong in %s" % (entry.name, a.dist))

    print("%s: %s checked" % (a.arch, ", ".join(pathlib.Path(d).name for d in a.dlls)))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    raise SystemExit(main())
