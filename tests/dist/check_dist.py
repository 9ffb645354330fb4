#!/usr/bin/env python3
"""Checks what `make dist` (scripts/make-dist) writes, as a user and a releaser meet it.

The shipped files of dist/ and the symbol files of the build trees are copied to a temp
folder and make-dist runs there, so the real dist/ is never touched. Then: the SHA256SUMS
beside the zips, and each zip's own SHA256SUMS after unpacking, pass `sha256sum -c` (and fail
once a byte is changed); each zip's SBOM is a sound SPDX 2.3 document whose files and hashes
are the unpacked files; the notices and the SBOM name every part linked into each DLL, with
its licence text; the symbols zips hold the four symbol files. A second run in a folder of
another name must give the same bytes. A copy of the scripts with a stand-in scripts/sign-dll
shows that signed DLLs are what gets zipped and hashed, that a failed signing leaves no
release files, and that a missing symbol file is refused.
"""
import argparse
import datetime
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

DLLS = ("libTessel_JNI.dll", "libZelbrin.dll")
LOOSE = DLLS + ("tessel-coreutil.jar",) + tuple("x64/" + d for d in DLLS)
SYMBOL_FILES = ("libTessel_JNI.pdb", "libTessel_JNI.dll.debug", "libZelbrin.pdb", "libZelbrin.dll.debug")
# Each part linked in: a word naming it in the notices and the SBOM, the DLLs that must carry
# it (None: those whose symbols define `symbol`), and a phrase of the licence text that its
# licence requires to ship with the binaries.
PARTS = (
    ("mingw-w64 runtime", DLLS, None, "Redistributions in binary form must reproduce"),
    ("winpthreads", DLLS, None, "The above copyright notice and this permission notice shall be"),
    ("libgcc", DLLS, None, "GCC RUNTIME LIBRARY EXCEPTION"),
    ("libstdc++", DLLS, None, "GCC RUNTIME LIBRARY EXCEPTION"),
    ("libssp", None, "__stack_chk_fail", "GCC RUNTIME LIBRARY EXCEPTION"),
    ("zlib", ("libZelbrin.dll",), None, "Permission is granted to anyone to use this software"),
)
SPDX_ID = re.compile(r"SPDXRef-[A-Za-z0-9.-]+")


def sha(data, kind="sha256"):
    return hashlib.new(kind, data).hexdigest()


def sha256sum_check(folder):
    """`sha256sum -c SHA256SUMS` in folder: (passed, output)."""
    r = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True, text=True)
    return r.returncode == 0, (r.stdout + r.stderr).strip()


def stage(source_dist, source_build, where):
    """The shipped files and the symbol files, laid out as the build leaves them."""
    dist, build = where / "dist", where / "build"
    for name in LOOSE:
        (dist / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source_dist / name, dist / name)
    for tree in ("", "x64"):
        (build / tree / "symbols").mkdir(parents=True)
        for name in SYMBOL_FILES:
            shutil.copy2(source_build / tree / "symbols" / name, build / tree / "symbols" / name)
    return dist, build


def make_dist(root, dist, build, env=None):
    return subprocess.run([sys.executable, str(root / "scripts" / "make-dist"), "--dist", str(dist),
                           "--build", str(build)], capture_output=True, text=True, env=env)


def commit_time(root):
    r = subprocess.run(["git", "-C", str(root), "log", "-1", "--format=%ct"], capture_output=True, text=True)
    if r.returncode != 0:
        return "1980-01-01T00:00:00Z"
    when = datetime.datetime.fromtimestamp(int(r.stdout), datetime.timezone.utc)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def carriers(build, arch, objdump):
    """Which DLLs each part must be named for, the stack protector by the DLLs' own symbols."""
    tree = build / ("x64" if arch == "x64" else "") / "symbols"
    result = {}
    for word, dlls, symbol, _ in PARTS:
        if symbol:
            dlls = tuple(d for d in DLLS if re.search(r"\s_{0,2}%s$" % symbol, subprocess.run(
                [objdump, "-t", str(tree / (d + ".debug"))], capture_output=True, text=True).stdout, re.M))
        if dlls:
            result[word] = dlls
    return result


# --- the published files ------------------------------------------------------------------

def check_published(dist, stems):
    failures = []
    ok, out = sha256sum_check(dist)
    if not ok:
        failures.append("dist/SHA256SUMS does not verify:\n" + out)
    listed = sorted(line.split("  ", 1)[1] for line in (dist / "SHA256SUMS").read_text().splitlines())
    wanted = sorted([s + ".zip" for s in stems] + list(LOOSE))
    if listed != wanted:
        failures.append("dist/SHA256SUMS lists %s, not %s" % (listed, wanted))
    return failures


def unpack(zip_path, into, stem):
    failures = []
    with zipfile.ZipFile(zip_path) as z:
        outside = [n for n in z.namelist() if not n.startswith(stem + "/")]
        if outside:
            failures.append("%s has entries outside %s/: %s" % (zip_path.name, stem, outside))
        z.extractall(into)
    return failures


def check_same_as_published(folder, dist, arch):
    """The zip's DLLs and jar are those published loose, of the zip's architecture."""
    prefix = "x64/" if arch == "x64" else ""
    return ["%s/%s is not dist/%s%s" % (folder.name, name, prefix if name in DLLS else "", name)
            for name in DLLS + ("tessel-coreutil.jar",)
            if (folder / name).read_bytes() != (dist / ((prefix if name in DLLS else "") + name)).read_bytes()]


def check_zip_folder(folder):
    """The zip's own SHA256SUMS: verifies in the unpacked folder and covers every other file."""
    failures = []
    ok, out = sha256sum_check(folder)
    if not ok:
        failures.append("%s/SHA256SUMS does not verify:\n%s" % (folder.name, out))
    listed = {line.split("  ", 1)[1] for line in (folder / "SHA256SUMS").read_text().splitlines()}
    present = {p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()} - {"SHA256SUMS"}
    if listed != present:
        failures.append("%s/SHA256SUMS lists %s; the folder has %s" % (folder.name, sorted(listed), sorted(present)))
    return failures


# --- the SBOM -----------------------------------------------------------------------------

def check_licence(where, expression, defined):
    failures = []
    if not expression or expression in ("NOASSERTION", "NONE"):
        return ["%s has no licence" % where]
    for token in re.findall(r"[^\s()]+", expression):
        if token in ("AND", "OR", "WITH"):
            continue
        if not re.fullmatch(r"[A-Za-z0-9.+-]+", token):
            failures.append("%s: %r is not a licence id" % (where, token))
        elif token.startswith("LicenseRef-") and token not in defined:
            failures.append("%s uses %s, which hasExtractedLicensingInfos does not define" % (where, token))
    return failures


def check_sbom(folder, stem, created, expected):
    path = folder / (stem + ".spdx.json")
    if not path.is_file():
        return ["%s has no %s" % (folder.name, path.name)]
    doc = json.loads(path.read_text())
    failures = []
    for key, value in (("spdxVersion", "SPDX-2.3"), ("dataLicense", "CC0-1.0"), ("SPDXID", "SPDXRef-DOCUMENT")):
        if doc.get(key) != value:
            failures.append("%s: %s is %r, not %r" % (path.name, key, doc.get(key), value))
    for key in ("name", "documentNamespace", "creationInfo", "packages", "files", "relationships"):
        if not doc.get(key):
            failures.append("%s lacks %s" % (path.name, key))
    if failures:
        return failures
    if not re.fullmatch(r"https?://[^\s#]+", doc["documentNamespace"]):
        failures.append("%s: the namespace %r is not a URI without #" % (path.name, doc["documentNamespace"]))
    info = doc["creationInfo"]
    if info.get("created") != created:
        failures.append("%s: created %r, not the commit time %s" % (path.name, info.get("created"), created))
    if not info.get("creators") or not all(re.match(r"(Tool|Organization|Person): \S", c) for c in info["creators"]):
        failures.append("%s: creators %r" % (path.name, info.get("creators")))

    extracted = {e.get("licenseId"): e for e in doc.get("hasExtractedLicensingInfos", [])}
    for ref, e in extracted.items():
        if not (ref or "").startswith("LicenseRef-") or not e.get("extractedText"):
            failures.append("%s: extracted licence %r without id or text" % (path.name, ref))
    ids = ["SPDXRef-DOCUMENT"] + [x.get("SPDXID", "") for x in doc["packages"] + doc["files"]]
    for bad in [i for i in ids if not SPDX_ID.fullmatch(i)]:
        failures.append("%s: %r is not an SPDX id" % (path.name, bad))
    if len(set(ids)) != len(ids):
        failures.append("%s: SPDX ids are not unique" % path.name)

    files = {f.get("fileName"): f for f in doc["files"]}
    present = {"./" + p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()}
    wanted = present - {"./" + path.name, "./SHA256SUMS"}
    if set(files) != wanted:
        failures.append("%s lists the files %s; the folder has %s" % (path.name, sorted(files), sorted(wanted)))
    for name, f in sorted(files.items()):
        sums = {c.get("algorithm"): c.get("checksumValue") for c in f.get("checksums", [])}
        data = (folder / name).read_bytes() if name in wanted else b""
        for kind in ("SHA1", "SHA256"):
            if sums.get(kind) != sha(data, kind.lower()):
                failures.append("%s: the %s of %s is not that of the file" % (path.name, kind, name))

    for p in doc["packages"]:
        for key in ("name", "downloadLocation"):
            if not p.get(key):
                failures.append("%s: package %s lacks %s" % (path.name, p["SPDXID"], key))
    return failures + check_sbom_links(doc, path.name, set(ids), extracted, expected)


def check_sbom_links(doc, name, known, extracted, expected):
    """Relationships between defined ids; the product holds the files; every part linked in
    is a package with a version and a licence, linked from exactly its DLLs."""
    failures, links = [], {}
    for r in doc["relationships"]:
        a, kind, b = r.get("spdxElementId"), r.get("relationshipType"), r.get("relatedSpdxElement")
        if a not in known or b not in known:
            failures.append("%s: relationship %s %s %s names an undefined id" % (name, a, kind, b))
        links.setdefault(kind, set()).add((a, b))
    described = {b for a, b in links.get("DESCRIBES", ()) if a == "SPDXRef-DOCUMENT"}
    if not described:
        failures.append("%s: the document describes nothing" % name)
    contained = {b for a, b in links.get("CONTAINS", ()) if a in described}
    if contained != {f["SPDXID"] for f in doc["files"]}:
        failures.append("%s: the product does not contain exactly its files" % name)
    file_of = {f["SPDXID"]: f["fileName"][2:] for f in doc["files"]}
    components = [p for p in doc["packages"] if p["SPDXID"] not in described]
    for p in components:
        if not p.get("versionInfo") or p["versionInfo"] == "NOASSERTION":
            failures.append("%s: %s has no version" % (name, p.get("name")))
        for key in ("licenseConcluded", "licenseDeclared"):
            failures += check_licence("%s: %s %s" % (name, p.get("name"), key), p.get(key), extracted)
    for word, dlls in expected.items():
        match = [p for p in components if word in p.get("name", "")]
        if len(match) != 1:
            failures.append("%s: %d packages named %s" % (name, len(match), word))
            continue
        linked = sorted(file_of.get(a, a) for a, b in links.get("STATIC_LINK", set()) | links.get("DEPENDS_ON", set())
                        if b == match[0]["SPDXID"])
        if linked != sorted(dlls):
            failures.append("%s: %s is linked from %s, not %s" % (name, word, linked, sorted(dlls)))
    for p in components:
        if not any(word in p.get("name", "") for word in expected):
            failures.append("%s: package %s is in no DLL" % (name, p.get("name")))
    return failures


# --- the notices, the symbols -------------------------------------------------------------

def check_notices(folder, expected):
    path = folder / "THIRD-PARTY-NOTICES.txt"
    if not path.is_file():
        return ["%s has no %s" % (folder.name, path.name)]
    where = "%s/%s" % (folder.name, path.name)
    text = path.read_bytes().decode().replace("\r\n", "\n")
    failures = []
    for word, _, _, phrase in PARTS:
        heading = re.search(r"^\d+\. .*%s.*\n   In: (.*)$" % re.escape(word), text, re.M)
        if word not in expected:
            if heading:
                failures.append("%s names %s, which no DLL carries" % (where, word))
            continue
        if not heading:
            failures.append("%s does not name %s" % (where, word))
        elif sorted(heading.group(1).split(", ")) != sorted(expected[word]):
            failures.append("%s: %s in %s, not %s" % (where, word, heading.group(1), ", ".join(expected[word])))
        if phrase not in text:
            failures.append("%s lacks the licence text of %s (%r)" % (where, word, phrase))
    return failures


def check_symbols(zip_path, symbols):
    if not zip_path.is_file():
        return ["no %s" % zip_path]
    with zipfile.ZipFile(zip_path) as z:
        held = {pathlib.PurePosixPath(n).name: z.read(n) for n in z.namelist()}
    failures = []
    if sorted(held) != sorted(SYMBOL_FILES):
        failures.append("%s holds %s" % (zip_path.name, sorted(held)))
    for name in SYMBOL_FILES:
        if name in held and held[name] != (symbols / name).read_bytes():
            failures.append("%s: %s is not the build's" % (zip_path.name, name))
    return failures


def check_tampering(dist, folder):
    """One changed byte must make sha256sum -c fail, or the checks above prove nothing."""
    failures = []
    for where, name in ((folder, "libZelbrin.dll"), (dist, "tessel-coreutil.jar")):
        data = bytearray((where / name).read_bytes())
        data[len(data) // 2] ^= 1
        (where / name).write_bytes(data)
        ok, out = sha256sum_check(where)
        if ok or "%s: FAILED" % name not in out:
            failures.append("a changed byte in %s passes sha256sum -c" % (where / name))
    return failures


# --- the runs -----------------------------------------------------------------------------

def check_run(root, dist, build, out, objdump, work):
    failures = []
    version = (root / "VERSION").read_text().splitlines()[0].strip()
    stems = ["libTessel_JNI-%s-windows-%s" % (version, arch) for arch in ("x86", "x64")]
    unsigned = [l for l in out.splitlines() if "not signed" in l]
    if len(unsigned) != 1 or "SIGN_PFX=" not in unsigned[0]:
        failures.append("make-dist without SIGN_PFX said %r, not one line on how to sign" % unsigned)
    failures += check_published(dist, stems)
    created = commit_time(root)
    for stem, arch in zip(stems, ("x86", "x64")):
        failures += unpack(dist / (stem + ".zip"), work, stem)
        folder = work / stem
        expected = carriers(build, arch, objdump)
        failures += check_zip_folder(folder)
        failures += check_same_as_published(folder, dist, arch)
        failures += check_sbom(folder, stem, created, expected)
        failures += check_notices(folder, expected)
        tree = build / ("x64" if arch == "x64" else "") / "symbols"
        failures += check_symbols(dist / "symbols" / (stem + "-symbols.zip"), tree)
    return failures, stems


def check_same(first, second, names):
    return ["%s differs between two runs" % n for n in names
            if (first / n).read_bytes() != (second / n).read_bytes()]


def check_signing(root, source_dist, source_build, temp):
    """make-dist of a copy of the scripts, with a sign-dll that marks each DLL it is given."""
    copy = temp / "root"
    for name in ("scripts/make-dist", "scripts/make-zip", "scripts/pe_image.py", "cmake/release/README.txt.in",
                 "VERSION"):
        (copy / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(root / name, copy / name)
    tool = copy / "scripts" / "sign-dll"
    env = dict(os.environ, SIGN_PFX="test.pfx", SIGN_PASS="secret")
    failures = []

    tool.write_text("#!/bin/sh\nprintf SIGNED >> \"$1\"\n")
    tool.chmod(0o755)
    dist, build = stage(source_dist, source_build, temp / "signed")
    r = make_dist(copy, dist, build, env)
    if r.returncode != 0:
        return ["make-dist with a signing tool failed: " + r.stderr.strip()]
    if "not signed" in r.stdout:
        failures.append("make-dist with SIGN_PFX still says the DLLs are not signed")
    failures += check_published(dist, [p.stem for p in dist.glob("*.zip")])
    for dll in (n for n in LOOSE if n.endswith(".dll")):
        data = (dist / dll).read_bytes()
        if not data.endswith(b"SIGNED") or data.endswith(b"SIGNEDSIGNED"):
            failures.append("dist/%s is not signed once" % dll)
    for stem in (p.stem for p in dist.glob("*.zip")):
        with zipfile.ZipFile(dist / (stem + ".zip")) as z:
            z.extractall(temp / "signed-unpacked")
            failures += check_same_as_published(temp / "signed-unpacked" / stem, dist, stem.rsplit("-", 1)[1])
            if b"signed (Authenticode)" not in z.read(stem + "/README.txt"):
                failures.append("%s/README.txt does not say how to see the signature" % stem)
            sbom = json.loads(z.read("%s/%s.spdx.json" % (stem, stem)))
            if sbom["creationInfo"]["created"] != "1980-01-01T00:00:00Z":
                failures.append("outside a git checkout, the SBOM is dated %s" % sbom["creationInfo"]["created"])

    tool.write_text("#!/bin/sh\nexit 3\n")
    dist, build = stage(source_dist, source_build, temp / "failed")
    r = make_dist(copy, dist, build, env)
    left = sorted(p.name for p in dist.rglob("*") if p.suffix == ".zip" or p.name == "SHA256SUMS")
    if r.returncode == 0 or left:
        failures.append("a failed signing gave exit %d and left %s" % (r.returncode, left))

    (build / "x64" / "symbols" / "libZelbrin.pdb").unlink()
    r = make_dist(copy, dist, build, dict(env, SIGN_PFX=""))
    if r.returncode == 0 or "libZelbrin.pdb" not in r.stderr or "Traceback" in r.stderr:
        failures.append("a missing symbol file gave exit %d: %s" % (r.returncode, r.stderr.strip()))
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True, help="the source tree (its scripts/make-dist runs)")
    ap.add_argument("--dist", required=True, help="where the build copied the shipped files")
    ap.add_argument("--build", required=True, help="the x86 build tree; the x64 one is BUILD/x64")
    ap.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    a = ap.parse_args()
    root, source_dist, source_build = (pathlib.Path(p).resolve() for p in (a.source, a.dist, a.build))
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIGN_")}

    with tempfile.TemporaryDirectory() as temp:
        temp = pathlib.Path(temp)
        try:
            dist, build = stage(source_dist, source_build, temp / "one")
        except FileNotFoundError as e:
            print("FAIL: %s is missing (the build copies the shipped files to dist/ and leaves "
                  "the symbol files in each tree's symbols/)" % e.filename)
            return 1
        r = make_dist(root, dist, build, env)
        if r.returncode != 0:
            print("FAIL: make-dist failed:\n" + r.stdout + r.stderr)
            return 1
        (temp / "unpacked").mkdir()
        failures, stems = check_run(root, dist, build, r.stdout, a.objdump, temp / "unpacked")
        # No clock, no folder path: a second run elsewhere gives the same bytes.
        dist2, build2 = stage(source_dist, source_build, temp / "second-run-in-a-longer-folder")
        make_dist(root, dist2, build2, env)
        failures += check_same(dist, dist2, ["SHA256SUMS"] + [s + ".zip" for s in stems]
                               + ["symbols/%s-symbols.zip" % s for s in stems])
        failures += check_tampering(dist, temp / "unpacked" / stems[0])
        failures += check_signing(root, source_dist, source_build, temp / "signing")

    print("make dist: %s checked" % ", ".join(s + ".zip" for s in stems))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
