"""Hostile but valid queries, of the kind a model writes when it falls into a
repetition loop: each validated once in a fresh process under an
address-space cap (3 GiB, all that a 32-bit process has), with its time, its
peak memory per query byte, its findings and whether validate raised.

Usage: python bench/hostile_shapes.py [SHAPE,...|all [KIB,...]] [--timeout SECONDS] [--cap GIB]
Sizes default to 64, 256 and 1024 KiB; a query still running after the
timeout (default 120 s) is stopped and shown as such. Each row gives:
  seconds    the validate call alone
  rss/B      the process's peak resident set (ru_maxrss: interpreter, module,
             schema and query string included) per query byte
  peak/B     the peak growth during the call per query byte, as python_bench.py's
             large-query figures count it
  findings   errors and warnings of the result
  raised     the exception that validate, or reading its findings, raised
The shapes:
  e303_products       MATCH (n:Person:Person...) RETURN n.x, n.x, ...: one
                      finding per label occurrence and access
  e301_products       the same labels with an inline map of k unknown keys
  e401_products       MATCH (a:Movie:L0:L1...)-[:ACTED_IN|ACTED_IN...]->(b):
                      each message lists every label of the node
  known_labels_keys   MATCH (n:L0:...:L19) RETURN n.k0, n.k1, ...: 20 known
                      labels, each lacking every key
  split               WITH n, n AS m MATCH (n:X0), (m:Y0) WITH m AS n ...:
                      a label list split off again and again
  split_known         the same of known labels on a schema of 50,000 labels,
                      read at every split
  rotated             four variables rotated through three WITH clauses, one
                      list split off per part (c AS d, c), each variable
                      given a label of its own
  aliased             two to five variables, each the alias of one drawn at
                      random at every WITH, about half given a label
  corrected_keys      MATCH (n:Person:Persn... {nameXYZ: 1, ...}): k look-alike
                      labels and k keys three edits from `name`, each with a
                      suggestion for the corrected query
  closest_long        5,000 labels of 64 bytes sharing a 60-byte prefix;
                      distinct unknown names of that prefix, of 64 to 67, 128
                      and 256 bytes in turn
  closest_many        100,000 labels; distinct unknown names
"""
import json
import os
import random
import resource
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import python_bench as pb  # noqa: E402  (beside this file)

tv = pb.tv

SIZES = (64, 256, 1024)
TIMEOUT = 120
CAP_GIB = 3

ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789"
PREFIX = "Label" + "x" * 55  # 60 bytes


def key(i):
    return "name" + ALPHABET[i % 36] + ALPHABET[i // 36 % 36] + ALPHABET[i // 1296 % 36]


def labelled(names, properties):
    return tv.Schema({n: list(properties) for n in names}, {})


def example_schema():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "examples", "schema.json"), encoding="utf-8") as f:
        return tv.Schema.from_json(f.read())


# The lengths of closest_long's unknown names in turn: just past the 64
# bytes of the labels, where a search can no longer rule a label out by its
# length, and well past them.
LONG_LENGTHS = (64, 65, 66, 67, 128, 256)


def long_names(k):
    out = []
    for j in range(k):
        name = f"{PREFIX}Q{j:x}"
        out.append(":" + name + "z" * (LONG_LENGTHS[j % len(LONG_LENGTHS)] - len(name)))
    return "".join(out)


def aliased_at_random(k):
    rng = random.Random(11)
    out, bound = ["MATCH (v0), (v1)"], 2
    for i in range(k):
        projected = rng.randrange(2, 6)
        out.append("WITH " + ", ".join(f"v{rng.randrange(bound)} AS v{j}"
                                       for j in range(projected)))
        bound = projected
        out.extend(f"MATCH (v{j}:Z{i}_{j})" for j in range(bound) if rng.random() < 0.5)
    return " ".join(out) + " RETURN 1"


# name: (schema, query of k repetitions)
SHAPES = {
    "e303_products": (example_schema, lambda k: "MATCH (n" + ":Person" * k + ") RETURN " +
                      ", ".join(["n.x"] * k)),
    "e301_products": (example_schema, lambda k: "MATCH (n" + ":Person" * k + " {" +
                      ", ".join(f"x{i}: 1" for i in range(k)) + "}) RETURN n"),
    "e401_products": (example_schema, lambda k: "MATCH (a:Movie" +
                      "".join(f":L{i}" for i in range(k)) + ")-[:" +
                      "|".join(["ACTED_IN"] * k) + "]->(b) RETURN a"),
    "known_labels_keys": (lambda: labelled([f"L{i}" for i in range(20)], ["name"]),
                          lambda k: "MATCH (n" + "".join(f":L{i}" for i in range(20)) +
                          ") RETURN " + ", ".join(f"n.k{i}" for i in range(k))),
    "split": (example_schema, lambda k: "MATCH (n:A) " + "".join(
        f"WITH n, n AS m MATCH (n:X{i}), (m:Y{i}) WITH m AS n " for i in range(k)) + "RETURN n"),
    "split_known": (lambda: labelled([f"L{i}" for i in range(50_000)], ["a"]),
                    lambda k: "MATCH (n:L0) " + "".join(
                        f"WITH n, n AS m MATCH (n:L{2 * i + 1}), (m:L{2 * i + 2}) "
                        "WITH m AS n WHERE n.a = 1 " for i in range(k)) + "RETURN n.zz"),
    "rotated": (example_schema, lambda k: "MATCH (a), (b), (c), (d) " + "".join(
        "WITH a, b, c AS d, c WITH a AS b, b AS d, d AS c, a "
        f"WITH a AS c, b AS a, c AS b, d MATCH (d:X{i}d), (c:X{i}c), (b:X{i}b), (a:X{i}a) "
        for i in range(k)) + "RETURN 1"),
    "aliased": (example_schema, lambda k: aliased_at_random(k)),
    "corrected_keys": (example_schema, lambda k: "MATCH (n:Person" + ":Persn" * k + " {" +
                       ", ".join(f"{key(i)}: 1" for i in range(k)) + "}) RETURN n"),
    "closest_long": (lambda: labelled([f"{PREFIX}{i:04d}" for i in range(5000)], ["name"]),
                     lambda k: "MATCH (n" + long_names(k) + ") RETURN n"),
    "closest_many": (lambda: labelled([f"Label{i}" for i in range(100_000)], ["name"]),
                     lambda k: "MATCH (n" + "".join(f":U{j}" for j in range(k)) +
                     ") RETURN n"),
}


def of_size(make, size):
    """make(k) for the largest k whose text fits in `size` bytes."""
    lo, hi = 1, 2
    while len(make(hi)) <= size:
        lo, hi = hi, hi * 2
    while lo + 1 < hi:
        mid = (lo + hi) // 2
        if len(make(mid)) <= size:
            lo = mid
        else:
            hi = mid
    return make(lo)


def child(shape, size, cap):
    """In the child process: the figures of one query, as JSON."""
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    make_schema, make = SHAPES[shape]
    v = tv.Torvane(make_schema())
    q = of_size(make, size)
    v.validate("RETURN 1")
    r, raised, figures = pb.measured_call(v.validate, q)
    figures["findings"] = None
    if r is not None:
        try:  # the findings become Python objects only when asked for
            figures["findings"] = len(r.diagnostics)
        except (KeyboardInterrupt, SystemExit):
            raise
        except BaseException as e:
            raised = e
    figures["maxrss"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    figures["raised"] = f"{type(raised).__name__}: {raised}"[:60] if raised else None
    json.dump(figures, sys.stdout)


def row(shape, kib, timeout, cap):
    head = f"{shape:<20}{kib:>6} KiB"
    try:
        r = pb.run_child(__file__, ["--child", shape, str(kib << 10), str(cap)], timeout)
    except subprocess.TimeoutExpired:
        return f"{head}  stopped after {timeout} s"
    except subprocess.CalledProcessError as e:
        lines = (e.stderr or "").strip().splitlines()
        return f"{head}  process failed ({e.returncode}): {lines[-1] if lines else ''}"
    findings = "-" if r["findings"] is None else f"{r['findings']:,}"
    return (f"{head}{r['seconds']:>10.2f}{r['maxrss'] / r['bytes']:>10.0f}"
            f"{r['peak'] / r['bytes']:>10.0f}{findings:>13}  {r['raised'] or '-'}")


def main(argv):
    if len(argv) > 1 and argv[1] == "--child":
        child(argv[2], int(argv[3]), int(argv[4]))
        return 0
    timeout, cap = TIMEOUT, CAP_GIB << 30
    args = []
    i = 1
    while i < len(argv):
        if argv[i] == "--timeout":
            timeout = float(argv[i + 1])
            i += 2
        elif argv[i] == "--cap":
            cap = int(float(argv[i + 1]) * (1 << 30))
            i += 2
        else:
            args.append(argv[i])
            i += 1
    shapes = list(SHAPES) if not args or args[0] == "all" else args[0].split(",")
    sizes = tuple(int(k) for k in args[1].split(",")) if len(args) > 1 else SIZES
    unknown = [s for s in shapes if s not in SHAPES]
    if unknown:
        print(f"unknown shapes: {', '.join(unknown)}; known: {', '.join(SHAPES)}",
              file=sys.stderr)
        return 2
    print(f"{'shape':<20}{'size':>10}{'seconds':>10}{'rss/B':>10}{'peak/B':>10}"
          f"{'findings':>13}  raised")
    for shape in shapes:
        for kib in sizes:
            print(row(shape, kib, timeout, cap), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
