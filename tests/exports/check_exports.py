#!/usr/bin/env python3
"""The names the mcsim shared libraries export, against the list kept beside this script.

    check_exports.py LIBDIR            fails, printing the difference, when they disagree
    check_exports.py LIBDIR --update   rewrites the list (review the change before committing)

Each exported symbol of mcsim's own namespaces is reduced to its namespace and first name (a
class or a free function), so adding a method to a public class changes nothing here, while a
class or function that starts being exported shows up. Weak copies of inline functions are
left out (they come and go with the optimiser's inlining); type information and vtables count.
Weak copies of library templates (std, Boost, Xerces-C) that the compiler emits with their own
default visibility are not ours to hide; any other strong symbol outside mcsim's namespaces is
an error.
"""
import os
import re
import subprocess
import sys

LIBRARIES = ["mccommon", "mcthread", "mcxml", "mcmath", "mcsim"]
OURS = re.compile(r"^MC\w*_800$")
FOREIGN = ("std", "__gnu_cxx", "boost", "xercesc_3_2", "Eigen")
PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
            "non-virtual thunk to ", "virtual thunk to ", "guard variable for ")
LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "exported.txt")


def split_scope(name):
    """Splits `a::b<c::d>::e(...)` into its top-level scope parts, ignoring the arguments and
    the return type that the demangler prints before a template function's name."""
    name = re.sub(r"\[abi:\w+\]", "", name)
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(name):
        if ch == " " and depth == 0:
            parts, start = [], i + 1
        elif ch in "<(":
            if ch == "(" and depth == 0:
                break
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif ch == ":" and depth == 0 and name.startswith("::", i) and i >= start:
            parts.append(name[start:i])
            start = i + 2
    else:
        i = len(name)
    parts.append(name[start:i])
    return parts


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", path], check=True,
                         capture_output=True, text=True).stdout
    ours, stray = set(), []
    for line in out.splitlines():
        fields = line.split(" ", 2)
        if len(fields) < 3:
            continue
        kind, name = fields[1], fields[2]
        name = next((name[len(p):] for p in PREFIXES if name.startswith(p)), name)
        parts = split_scope(name)
        if OURS.match(parts[0]) and len(parts) > 1:
            # Weak copies of inline functions come and go with the optimiser's inlining; the
            # list holds the functions defined out of line and the classes' type information.
            if kind not in "Ww":
                ours.add("::".join(parts[:2]))
        elif parts[0] not in FOREIGN and kind not in "VWvwu" and not name.startswith("_"):
            stray.append(name)
    return ours, stray


def main():
    libdir, update = sys.argv[1], "--update" in sys.argv[2:]
    found, errors = [], []
    for lib in LIBRARIES:
        ours, stray = exported(os.path.join(libdir, "lib%s.so" % lib))
        found += ["%s %s" % (lib, name) for name in sorted(ours)]
        errors += ["lib%s.so exports %s, outside mcsim's namespaces" % (lib, s) for s in stray]
    if update:
        with open(LIST, "w") as f:
            f.write("".join(line + "\n" for line in found))
        return 0
    with open(LIST) as f:
        kept = {line.strip() for line in f if line.strip()}
    errors += ["newly exported: %s" % line for line in sorted(set(found) - kept)]
    errors += ["no longer exported: %s" % line for line in sorted(kept - set(found))]
    print("".join(e + "\n" for e in errors), end="")
    if errors:
        print("If the change is meant, run %s %s --update and review %s"
              % (sys.argv[0], libdir, LIST))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
