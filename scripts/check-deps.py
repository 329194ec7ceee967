#!/usr/bin/env python3
"""Does scripts/install-deps.sh name every Debian package the build and its tests use?

    check-deps.py BUILD_DIR...

The packages a bare Debian 12 would end up with are worked out without installing anything:
the base system (the packages of priority required and Essential ones, with what they depend
on, as this machine has them) plus what `apt-get install --simulate` from that base state would
install for install-deps' list. The packages the build really used are those owning the files
it touched: the headers of every compiled file (the compilers' dependency files), every library
and archive it linked, the shared objects its programs load, the tools the build, tests,
reports, Python module and MPI runs call, and the Python modules the tests import. A package
used but not provided is printed with one of its files, and the check fails.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOOLS = ["cmake", "make", "c++", "g++", "clang++", "pkg-config", "python3", "chromium",
         "mpirun", "dpkg-shlibdeps", "file", "nm", "cpack"]
PYTHON_MODULES = ["numpy", "pytest"]


def status_paragraphs(path="/var/lib/dpkg/status"):
    with open(path) as f:
        return [p for p in f.read().split("\n\n") if p.strip()]


def field(paragraph, name):
    m = re.search(r"^%s: (.*(?:\n .*)*)" % name, paragraph, re.M)
    return m.group(1).replace("\n", " ") if m else ""


def base_system():
    """The installed packages of priority required or Essential, closed under their
    dependencies: the dpkg status of a bare system, as paragraphs by name."""
    installed, provides = {}, {}
    for p in status_paragraphs():
        if "install ok installed" in field(p, "Status"):
            name = field(p, "Package")
            installed[name] = p
            for v in field(p, "Provides").split(","):
                if v.strip():
                    provides.setdefault(v.split()[0], name)
    todo = [n for n, p in installed.items()
            if re.search(r"^(Priority: required|Essential: yes)", p, re.M)]
    seen = set()
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for kind in ("Depends", "Pre-Depends"):
            for alternatives in field(installed[name], kind).split(","):
                for alt in alternatives.split("|"):
                    dep = alt.split()[0].split(":")[0] if alt.strip() else ""
                    dep = dep if dep in installed else provides.get(dep, "")
                    if dep:
                        todo.append(dep)
                        break
    return {n: installed[n] for n in seen}


def provided(base):
    packages = subprocess.run(["bash", os.path.join(HERE, "install-deps.sh"), "--list"],
                              check=True, capture_output=True, text=True).stdout.split()
    with tempfile.NamedTemporaryFile("w", suffix=".status") as status:
        status.write("\n\n".join(base.values()) + "\n")
        status.flush()
        run = subprocess.run(["apt-get", "install", "--simulate", "--no-install-recommends",
                              "-o", "Dir::State::status=" + status.name] + packages,
                             capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("check-deps: apt-get cannot install install-deps' list on a bare system:\n"
                 + run.stdout[-2000:] + run.stderr[-2000:])
    installs = re.findall(r"^Inst (\S+)", run.stdout, re.M)
    return set(base) | {p.split(":")[0] for p in installs}


def is_fuzz_build(build):
    cache = os.path.join(build, "CMakeCache.txt")
    return os.path.exists(cache) and re.search(r"^MCSIM_FUZZ:\w+=ON$", open(cache).read(), re.M)


def used_files(build_dirs):
    files = set()
    for build in build_dirs:
        for dep in glob.glob(os.path.join(build, "**", "compiler_depend.make"), recursive=True):
            with open(dep) as f:
                files.update(re.findall(r"(/usr/\S+|/lib\S*/\S+)", f.read()))
        for link in glob.glob(os.path.join(build, "**", "link.txt"), recursive=True):
            with open(link) as f:
                files.update(t for t in f.read().split()
                             if t.startswith("/usr/") and re.search(r"\.(a|so[.\d]*)$", t))
        if is_fuzz_build(build):
            # The clang driver links libFuzzer and the sanitizer runtimes on its own.
            runtime = subprocess.run(["clang++", "-print-runtime-dir"], capture_output=True,
                                     text=True).stdout.strip()
            files.update(glob.glob(os.path.join(runtime, "libclang_rt.fuzzer*.a")))
        for binary in glob.glob(os.path.join(build, "bin", "*")) + glob.glob(
                os.path.join(build, "**", "*.so"), recursive=True):
            ldd = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
            files.update(re.findall(r"=> (/\S+)", ldd))
    for tool in TOOLS:
        path = shutil.which(tool, path="/usr/bin:/bin")
        if path:
            files.add(path)
    for module in PYTHON_MODULES:
        run = subprocess.run(["/usr/bin/python3", "-c", "import %s; print(%s.__file__)"
                              % (module, module)], capture_output=True, text=True)
        files.update(run.stdout.split())
    return {f.rstrip("\\") for f in files if not f.startswith((ROOT, "/tmp/"))}


def owners(files):
    """Package of each file, trying the path as given, resolved, and without /usr (Debian 12
    merges /lib into /usr/lib, while packages may list either)."""
    candidates = {}
    for f in files:
        for c in {f, os.path.realpath(f), re.sub(r"^/usr(/lib|/bin|/sbin)", r"\1", f),
                  re.sub(r"^/usr(/lib|/bin|/sbin)", r"\1", os.path.realpath(f))}:
            candidates.setdefault(c, f)
    run = subprocess.run(["dpkg", "-S"] + sorted(candidates), capture_output=True, text=True)
    owner = {}
    for line in run.stdout.splitlines():
        packages, _, path = line.partition(": ")
        if path in candidates and "diversion" not in packages:
            owner.setdefault(candidates[path], packages.split(",")[0].split(":")[0].strip())
    return owner


def main():
    build_dirs = [d for d in sys.argv[1:] if os.path.isdir(d)]
    if not build_dirs:
        sys.exit("usage: check-deps.py BUILD_DIR...")
    have = provided(base_system())
    owner = owners(used_files(build_dirs))
    missing = {}
    for path, package in sorted(owner.items()):
        if package not in have:
            missing.setdefault(package, path)
    for package, path in sorted(missing.items()):
        print("check-deps: %s is used (%s) but install-deps does not bring it" % (package, path))
    print("check-deps: %d packages used, %d on a bare system with install-deps' list, %s"
          % (len(set(owner.values())), len(have), "missing %d" % len(missing) if missing else
             "none missing"))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
