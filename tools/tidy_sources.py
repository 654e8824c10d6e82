#!/usr/bin/env python3
"""Lists the sources check-tidy.sh checks, each as a NUL-ended pair: the
folder of its compile commands, then the file.

    tidy_sources.py ROOT LINUX_TREE [WINDOWS_TREE] [FILE...]

The Linux tree's compile commands serve every source it builds outside
tests/, fuzz/ and bench/. The Windows tree (a MinGW-w64 build), when given,
serves the sources only it builds (the *_windows.cpp ports): its commands are
rewritten for clang, which reads the MinGW-w64 headers but not GCC's own
intrinsics headers, into WINDOWS_TREE/clang-tidy/compile_commands.json.
With FILE arguments only those are listed; a file neither tree builds is an
error."""

import json
import os
import re
import shlex
import subprocess
import sys


def product_entries(root, tree):
    with open(os.path.join(tree, "compile_commands.json")) as commands:
        for entry in json.load(commands):
            path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
            room = os.path.relpath(path, root).split(os.sep)[0]
            if room not in ("tests", "fuzz", "bench", "..") and not room.startswith("build"):
                yield path, entry


def mingw_include_folders(compiler):
    probe = subprocess.run([compiler, "-xc++", "-E", "-v", "-"], input="", capture_output=True, text=True)
    listed = probe.stderr.split("#include <...> search starts here:")[1].split("End of search list.")[0].split()
    # GCC's own include and include-fixed hold its intrinsics; clang has its own.
    return [folder for folder in listed if not re.search(r"/gcc/[^/]+/[^/]+/include(-fixed)?$", folder)]


def for_clang(entry, includes):
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    target = re.sub(r"-g\+\+(-posix|-win32)?$", "", os.path.basename(words[0]))
    words = ["clang++", "--target=" + target, "-nostdlibinc"] + [
        word for word in words[1:] if word != "-fno-keep-inline-dllexport"]
    for folder in includes:
        words += ["-isystem", folder]
    return {"directory": entry["directory"], "file": entry["file"], "arguments": words}


def main():
    root, linux_tree = os.path.realpath(sys.argv[1]), sys.argv[2]
    windows_tree = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
    asked = [os.path.realpath(f) for f in sys.argv[4:]]
    chosen = {path: linux_tree for path, _ in product_entries(root, linux_tree)}
    if windows_tree:
        only_windows = [(p, e) for p, e in product_entries(root, windows_tree) if p not in chosen]
        if only_windows:
            compiler = shlex.split(only_windows[0][1]["command"])[0] if "command" in only_windows[0][1] \
                else only_windows[0][1]["arguments"][0]
            includes = mingw_include_folders(compiler)
            clang_tree = os.path.join(windows_tree, "clang-tidy")
            os.makedirs(clang_tree, exist_ok=True)
            with open(os.path.join(clang_tree, "compile_commands.json"), "w") as out:
                json.dump([for_clang(e, includes) for _, e in only_windows], out, indent=1)
            chosen.update({path: clang_tree for path, _ in only_windows})
    for path in asked:
        if path not in chosen:
            sys.exit("check-tidy: " + path + " is not a source the build compiles")
    for path in sorted(asked or chosen):
        sys.stdout.write(chosen[path] + "\0" + path + "\0")


main()
