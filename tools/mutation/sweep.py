#!/usr/bin/python3
"""Mutation sweep: applies each mutation of mutations.tsv, one at a time, to
a copy of the tree, builds the release test binary and runs the tests
labelled `fast`. A mutation the tests notice is killed; one they miss
survived. See README.md beside this file."""

import argparse
import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
TABLE = HERE / "mutations.tsv"
RESULT = HERE / "last_result.txt"
KINDS = ("kill", "equivalent")


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "\\": "\\"}.get(m.group(1), "\\" + m.group(1)), text)


def snippet_pattern(snippet):
    # A snippet is found whatever the layout around its characters: line
    # breaks and indentation are the formatter's, the code is the same.
    return re.compile(r"\s*".join(re.escape(c) for c in snippet if not c.isspace()))


def find_snippet(text, snippet):
    return [m.span() for m in snippet_pattern(snippet).finditer(text)]


def read_table(path):
    mutations = []
    seen = set()
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 6:
            sys.exit(f"{path}:{number}: {len(fields)} fields, need 6 (id file original replacement kind reason)")
        ident, file, original, replacement, kind, reason = fields
        if ident in seen:
            sys.exit(f"{path}:{number}: id {ident} used twice")
        if kind not in KINDS:
            sys.exit(f"{path}:{number}: kind must be one of {KINDS}")
        seen.add(ident)
        mutations.append(dict(id=ident, file=file, original=unescape(original),
                              replacement=unescape(replacement), kind=kind, reason=reason))
    return mutations


def run(command, cwd, timeout=None):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=timeout)


def sync_tree(source, target):
    """Makes target's files those of source (build output and git data
    aside), writing only what differs so that the build folder stays valid."""
    skip = {"build", ".git"}
    wanted = set()
    for folder, folders, files in os.walk(source):
        relative = pathlib.Path(folder).relative_to(source)
        if relative == pathlib.Path("."):
            folders[:] = [f for f in folders if f not in skip]
        for name in files:
            wanted.add(relative / name)
            src, dst = source / relative / name, target / relative / name
            if not dst.exists() or dst.read_bytes() != src.read_bytes():
                dst.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(src, dst)
                shutil.copymode(src, dst)
    for folder, folders, files in os.walk(target):
        relative = pathlib.Path(folder).relative_to(target)
        if relative == pathlib.Path("."):
            folders[:] = [f for f in folders if f not in skip]
        for name in files:
            if relative / name not in wanted:
                (target / relative / name).unlink()


class Worker:
    """One copy of the tree with its own build folder, reused from run to run."""

    def __init__(self, base, index, test_jobs, tests=None):
        self.tree = base / f"worker-{index}"
        self.build = self.tree / "build" / "release"
        self.test_jobs = test_jobs
        self.tests = tests

    def prepare(self):
        self.tree.mkdir(parents=True, exist_ok=True)
        sync_tree(ROOT, self.tree)
        # A rule removed often leaves a value unused: warnings stay warnings here.
        configured = run(["cmake", "--preset", "release", "-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF"], self.tree)
        if configured.returncode != 0:
            raise RuntimeError(f"configure failed in {self.tree}:\n{configured.stdout}")

    def build_and_test(self):
        built = run(["cmake", "--build", str(self.build), "--target", "vesk_tests"], self.tree)
        if built.returncode != 0:
            return "build-failed", built.stdout.strip().splitlines()[-1:]
        try:
            selection = ["-R", self.tests] if self.tests else []
            tested = run(["ctest", "--test-dir", str(self.build), "-L", "fast", *selection, "-j", str(self.test_jobs),
                          "--timeout", "60", "--stop-on-failure", "--output-on-failure"], self.tree, timeout=600)
        except subprocess.TimeoutExpired:
            return "killed", ["(timed out)"]
        if tested.returncode == 0:
            return "survived", []
        failed = re.findall(r"\d+ - (\S+) \(", tested.stdout)
        return "killed", failed[:1] or ["(tests failed)"]

    def apply(self, mutation):
        path = self.tree / mutation["file"]
        if not path.exists():
            return None, "not-applicable", ["no such file"]
        text = path.read_text()
        found = find_snippet(text, mutation["original"])
        if len(found) != 1:
            return None, "not-applicable", [f"snippet found {len(found)} times"]
        start, end = found[0]
        path.write_text(text[:start] + mutation["replacement"] + text[end:])
        return text, None, []

    def revert(self, mutation, text):
        # A fresh write gives the file a new time stamp, so the next build
        # compiles the original again.
        (self.tree / mutation["file"]).write_text(text)

    def try_mutation(self, mutation):
        started = time.monotonic()
        original, status, detail = self.apply(mutation)
        if original is not None:
            try:
                status, detail = self.build_and_test()
            finally:
                self.revert(mutation, original)
        return dict(mutation, status=status, detail=" ".join(detail), seconds=time.monotonic() - started)


def verdict(result):
    if result["status"] == "survived" and result["kind"] == "equivalent":
        return "equivalent"
    if result["status"] == "killed" and result["kind"] == "equivalent":
        return "killed (recorded as equivalent: check the record)"
    return result["status"]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("-j", "--jobs", type=int, default=4, help="workers, each with its own tree copy")
    parser.add_argument("--test-jobs", type=int, default=3, help="ctest -j within each worker")
    parser.add_argument("--work", default=str(ROOT / "build" / "mutation"), help="folder for the tree copies")
    parser.add_argument("--table", default=str(TABLE))
    parser.add_argument("--no-write", action="store_true", help="do not overwrite last_result.txt")
    parser.add_argument("--tests", help="run only the fast tests matching this pattern (ctest -R)")
    parser.add_argument("--check", action="store_true", help="only check that every snippet is found once")
    parser.add_argument("only", nargs="*", help="ids (or regular expressions) of the mutations to try")
    args = parser.parse_args()

    mutations = read_table(pathlib.Path(args.table))
    if args.only:
        mutations = [m for m in mutations if any(re.fullmatch(p, m["id"]) for p in args.only)]
    if not mutations:
        sys.exit("no mutation selected")
    if args.check:
        bad = 0
        for m in mutations:
            path = ROOT / m["file"]
            count = len(find_snippet(path.read_text(), m["original"])) if path.exists() else -1
            if count != 1:
                bad += 1
                print(f"{m['id']}: {m['file']}: snippet found {count} times")
        print(f"{len(mutations)} mutations, {bad} not applicable")
        return 1 if bad else 0
    jobs = max(1, min(args.jobs, len(mutations)))
    workers = [Worker(pathlib.Path(args.work), i, args.test_jobs, args.tests) for i in range(jobs)]

    print(f"preparing {jobs} tree copies under {args.work} ...", flush=True)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(Worker.prepare, workers))
    baseline = workers[0].build_and_test()
    if baseline[0] != "survived":
        sys.exit(f"the unmutated tree does not pass its fast tests: {baseline}")

    free = list(workers)
    lock = threading.Lock()
    results = []

    def task(mutation):
        with lock:
            worker = free.pop()
        try:
            # The other workers' copies are built once before their first mutation.
            return worker.try_mutation(mutation)
        finally:
            with lock:
                free.append(worker)

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for result in pool.map(task, mutations):
            results.append(result)
            print(f"{result['id']:<34} {verdict(result):<12} {result['seconds']:5.1f}s {result['detail']}", flush=True)

    counts = {}
    for r in results:
        counts[verdict(r)] = counts.get(verdict(r), 0) + 1
    lines = [f"Mutation sweep of {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}: {len(results)} mutations",
             "  " + ", ".join(f"{v}: {n}" for v, n in sorted(counts.items())), ""]
    width = max(len(r["id"]) for r in results)
    for r in results:
        lines.append(f"{r['id']:<{width}}  {verdict(r):<14}  {r['file']}  {r['detail']}".rstrip())
    report = "\n".join(lines) + "\n"
    print()
    print(report, end="")
    if not args.no_write and not args.only and not args.tests:
        RESULT.write_text(report)
    bad = counts.get("survived", 0) + counts.get("not-applicable", 0) + counts.get("build-failed", 0)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
