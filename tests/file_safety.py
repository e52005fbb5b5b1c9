#!/usr/bin/env python3
"""Random command lines against a folder of traps: symbolic and hard links,
a dangling link, a read-only folder holding a writable file, a sticky folder
holding a file of another user, a folder named like an output, devices and
descriptors. Run as root, half of the runs go as an unprivileged user.

After every run:
  - no source (the main source, an INCL file, a hard link to one) changed;
  - no temporary file is left in any folder;
  - a file that no output names (through its links) is unchanged;
  - a run that ended before its first pass changed no file at all;
  - the run ended with a status, not a signal.

usage: file_safety.py MORVIK [ROUNDS] [SEED]
"""
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

OTHER = 65534  # the unprivileged user
PRE_PASS = ("No Source File Specified", "Source File Did Not Open", "Illegal -D",
            "Illegal --fill")
MID_RUN = ("INCL reads it", "read as a source by this run")

SOURCE = "\tINCL\t'inc.inc'\n\tMVI\tA,X\n\tEND\n"
INCLUDE = "X\tEQU\t5\n"


def build(root):
    """The traps, in root/run; returns that folder."""
    run = os.path.join(root, "run")
    os.makedirs(run)
    os.chmod(root, 0o755)
    os.chmod(run, 0o777)

    def put(name, text, mode=0o666):
        path = os.path.join(run, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)

    put("prog.asm", SOURCE)
    put("inc.inc", INCLUDE)
    put("old.lst", "old listing\n")
    put("old.hex", "old hex\n")
    put("mine.hex", "not yours\n", 0o644)
    os.link(os.path.join(run, "prog.asm"), os.path.join(run, "hard.asm"))
    os.symlink("old.hex", os.path.join(run, "sym.hex"))
    os.symlink("inc.inc", os.path.join(run, "sym.inc"))
    os.symlink("nowhere", os.path.join(run, "dangling"))
    os.mkdir(os.path.join(run, "dir.lst"))
    os.mkdir(os.path.join(run, "ro"))
    put("ro/p.asm", SOURCE)
    put("ro/inc.inc", INCLUDE)
    put("ro/w.hex", "old in ro\n")
    os.chmod(os.path.join(run, "ro"), 0o555)
    os.mkdir(os.path.join(run, "st"))
    put("st/other.hex", "someone else's\n")
    put("st/inc.inc", INCLUDE)
    put("st/p.asm", SOURCE)
    os.chmod(os.path.join(run, "st"), 0o1777)
    return run


def snapshot(run):
    files = {}
    for dirpath, dirnames, filenames in os.walk(run):
        for n in filenames + dirnames:
            p = os.path.join(dirpath, n)
            rel = os.path.relpath(p, run)
            st = os.lstat(p)
            if stat.S_ISLNK(st.st_mode):
                files[rel] = ("link", os.readlink(p))
            elif stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    files[rel] = ("file", f.read())
            else:
                files[rel] = ("other", None)
    return files


TARGETS = ["prog.asm", "./prog.asm", "inc.inc", "sym.inc", "old.lst", "old.hex", "sym.hex",
           "hard.asm", "dangling", "dir.lst", "new.out", "mine.hex", "ro/w.hex", "ro/new.hex",
           "ro/inc.inc", "st/other.hex", "st/new.hex", "st/inc.inc", "/dev/null", "/dev/fd/3",
           "nodir/x", "ro/p.asm"]
SOURCES = ["prog.asm", "hard.asm", "ro/p.asm", "st/p.asm", "missing.asm", None]


def one_line(rng):
    args = []
    for opt in rng.sample(["-l", "-o", "-b", "-M", "-l", "-o"], rng.randint(0, 4)):
        args += [opt, rng.choice(TARGETS)]
    src = rng.choice(SOURCES)
    if src:
        args.insert(rng.randint(0, len(args)) // 2 * 2, src)
    if rng.random() < 0.1:
        args += ["-D", rng.choice(["OK=1", "1BAD"])]
    if rng.random() < 0.1:
        args += ["--fill=" + rng.choice(["0", "300"])]
    return ["-e"] + args


def resolve(run, name):
    """The file an output name writes, relative to the run folder."""
    path = os.path.realpath(os.path.join(run, name))
    return os.path.relpath(path, run)


def check(run, args, before, result):
    faults = []
    after = snapshot(run)
    named = {resolve(run, args[i + 1]) for i in range(len(args) - 1)
             if args[i] in ("-l", "-o", "-b", "-M")}
    out = result.stdout.decode(errors="replace")
    err = result.stderr.decode(errors="replace")
    if result.returncode < 0:
        faults.append("killed by signal %d" % -result.returncode)
    for rel in after:
        if ".morvik-" in rel:
            faults.append("temporary file left: " + rel)
    # The source (a hard link is the same file) and its INCL file, which the
    # search finds in the working folder first.
    srcs = [a for i, a in enumerate(args) if i and args[i - 1] not in ("-l", "-o", "-b", "-M", "-D")
            and not a.startswith("-")]
    used = set()
    if srcs and srcs[0] != "missing.asm":
        used = {resolve(run, srcs[0]), "inc.inc"}
        if srcs[0] in ("prog.asm", "hard.asm"):
            used |= {"prog.asm", "hard.asm"}
    for rel in sorted(used):
        if after.get(rel) != before.get(rel):
            faults.append("source changed: " + rel)
    fatal = out[out.find("Fatal Error -- "):] if "Fatal Error -- " in out else ""
    pre_pass = fatal and (any(m in fatal for m in PRE_PASS) or (
        "Did Not Open" in fatal and "Dependency" not in fatal and
        not any(m in err for m in MID_RUN)))
    for rel, what in before.items():
        if after.get(rel) == what:
            continue
        if pre_pass:
            faults.append("changed by a run that never started: " + rel)
        elif rel not in named:
            faults.append("changed but not an output: " + rel)
    return faults


def main():
    exe = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    rng = random.Random(seed)
    as_root = os.geteuid() == 0
    failures = 0
    for n in range(rounds):
        root = tempfile.mkdtemp(prefix="morvik-safety-")
        try:
            run = build(root)
            args = one_line(rng)
            other = as_root and rng.random() < 0.5

            def drop():
                os.setgroups([])
                os.setgid(OTHER)
                os.setuid(OTHER)

            before = snapshot(run)
            result = subprocess.run([exe] + args, cwd=run, capture_output=True, timeout=20,
                                    preexec_fn=drop if other else None)
            faults = check(run, args, before, result)
            if faults:
                failures += 1
                print("round %d%s: morvik %s" % (n, " (unprivileged)" if other else "",
                                                 " ".join(args)))
                for f in faults:
                    print("   ", f)
                print("   ", result.stdout.decode(errors="replace").strip().splitlines()[-1:])
        finally:
            for dirpath, dirnames, _ in os.walk(root):
                for d in dirnames:
                    os.chmod(os.path.join(dirpath, d), 0o755)
            shutil.rmtree(root, ignore_errors=True)
    print("%d of %d runs broke a rule" % (failures, rounds))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
