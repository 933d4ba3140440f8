#!/usr/bin/env python3
"""Real drawings, read back by an independent DXF reader.

Every drawing under $VORANDEL_SAMPLES (sub-folders included) is copied into a scratch
folder as S.DXF and translated from the command line for each of the five targets
(`vorandel <target> S`, giving S$.DXF). Each output is then checked against its input:

1. Exit code, report and line ends. A drawing with an EOF group exits with 0; one without
   exits with 2 and says "ERROR : Unexpected end in DXF file". Every output line ends in
   CR LF; only the last may lack it (the input's last line had none, or the input ended
   early, see below).
2. Only groups were dropped. Apart from the version marker (the two lines after
   $ACADVER, which must read "  1" and the target's marker), the output's lines are a
   subsequence of the input's lines, taken as the translator takes them: carriage
   returns dropped, the text ended at a Ctrl-Z. For Release 12 they are the input's lines
   themselves, up to its EOF group.
3. Entity counts. A plain scan of the code-0 groups of the BLOCKS and ENTITIES sections
   of the input counts the entities per type; the removal rules below are applied to
   that scan, and the result must equal the same scan of the output and, type by type,
   what ezdxf reads from the output.
4. ezdxf loads the output without a structure error, and when the input's HEADER had
   $ACADVER, ezdxf sees the target's marker there (Drawing.loaded_dxfversion: ezdxf
   itself upgrades anything older than AC1009 to AC1009 once loaded).

The removal rules, per target (1 = 2.5, 2 = 2.6, 3 = 9.0, 4 = 10.0, 5 = 12, which
removes nothing):
  - VIEWPORT for targets 1 to 4; 3DMESH for targets 1 to 3; DIMENSION, 3DFACE and 3DLINE for 1.
  - A POLYLINE whose 70 flags are 8 to 63 (targets 1 to 3: 3D polylines and meshes) or
    exactly 64 (targets 1 to 4: polyface meshes) goes with every entity up to and
    including the next SEQEND, its vertices and SEQEND.
  - Of the rest, a VERTEX whose 70 flags are exactly 8 (targets 1 and 2: made by spline
    fitting), or exactly 32 or 64 (targets 1 to 3: 3D polyline and mesh vertices).
Type names are compared whole after stripping blanks; the scan reads a flags value and
a group code as the translator does: leading white space, a sign, digits, low 16 bits,
0 when there are no digits.

Which ezdxf loader, decided per drawing:
  - The input is first offered to ezdxf.readfile, the strict loader. If it takes the
    input, it must take every output as well: the translator only drops groups, so a
    drawing must not come out harder to read than it went in.
  - If readfile takes the input but refuses an output, the input is offered to it once
    more with nothing changed but its $ACADVER value, set to the target's marker. If it
    refuses that too, the refusal is ezdxf's way with the older release, not the
    translation's doing: it is printed, and the output must load with recover.
    (ezdxf__cc_dxflib: its OBJECTS section points at BLOCK_RECORD handles the file never
    gives; ezdxf passes over that in an AC1009 drawing but not under an older marker.)
  - If readfile refuses the input (a malformed sample, or one that trips ezdxf's own
    checks: a DWGMGR table, empty handles, names it will not take), input and outputs
    are loaded with ezdxf.recover, which repairs what it can and says so; the output
    must still load, and what its auditor reported is printed.
  - If recover refuses the input too, ezdxf cannot judge that drawing: what it says of
    the outputs is printed and is no failure; checks 1 to 3 still apply in full.
  - Per type: where ezdxf's count of the input already differs from the scan's (ezdxf
    repairs, merges or drops entities on loading), ezdxf is no judge of that type in
    that drawing; the difference is printed and the scan alone checks the type.
  - BLOCK and ENDBLK of the model and paper space blocks are left out of the comparison
    with ezdxf, which makes up those two blocks when a drawing has none.

Malformed samples, what is expected of them:
  - No EOF group (recover01): exit 2 with the report; the output ends with the last code
    line the translator read and "ENDSEC" without a line end (the section end it
    presents at the end of the input); these two lines are exempt from check 2,
    everything before them is checked as usual. ezdxf loads it with recover.
  - Bytes after the EOF group (trash_beyond_EOF): nothing after EOF is read; the scan
    stops there too, and the output ends with the EOF group.
  - A TABLE outside TABLES (orphaned_tables): copied as it stands; nothing special.
  - Decimal commas: values are text to the translator and copied; ezdxf's complaint is
    printed.
  - LWPOLYLINE, SPLINE in AC1006 files, and the R13 and newer drawings of newer/: types
    the rules do not name pass through, so counts stay; the newer drawings are no
    inputs the translator is meant for, but it must still only drop groups, and ezdxf
    must still load what it wrote.

Exit code: 0 when every check passed; 1 when one failed, VORANDEL_SAMPLES names no
folder, or ezdxf is missing; 77 when VORANDEL_SAMPLES is not set (ctest reports the test
as skipped), so that a clone without the drawings passes.
"""

import argparse
import collections
import io
import logging
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

SKIPPED = 77
TARGETS = (1, 2, 3, 4, 5)
RELEASE = {1: "2.5", 2: "2.6", 3: "9.0", 4: "10.0", 5: "12"}
MARKER = {1: "AC1002", 2: "AC1003", 3: "AC1004", 4: "AC1006", 5: "AC1009"}
EARLY_END = "ERROR : Unexpected end in DXF file"
LAYOUT_BLOCKS = {"$MODEL_SPACE", "$PAPER_SPACE", "*MODEL_SPACE", "*PAPER_SPACE"}

# ---------------------------------------------------------------------------- the scan


def read_lines(data: bytes):
    """The lines of a DXF text as the translator reads it: a Ctrl-Z ends the text,
    carriage returns are dropped. Returns (lines without line ends, whether the last
    line had a line end)."""
    data = data.split(b"\x1a", 1)[0].replace(b"\r", b"")
    text = data.decode("latin-1")
    lines = text.split("\n")
    terminated = lines[-1] == ""
    if terminated:
        lines.pop()
    return lines, terminated


def lineint(text: str) -> int:
    m = re.match(r"[ \t\n\v\f\r]*([+-]?)([0-9]*)", text)
    value = int(m.group(2) or "0")
    if m.group(1) == "-":
        value = -value
    return (value + 0x8000) % 0x10000 - 0x8000


@dataclass
class Entity:
    kind: str                                   # the code-0 value, blanks stripped
    section: int                                # which section, counted from 0
    flags: list = field(default_factory=list)   # values of its 70 groups
    layout: bool = False                        # BLOCK/ENDBLK of model or paper space


@dataclass
class Scan:
    entities: list
    eof: bool = False          # a code-0 EOF group ends the drawing
    acadver: object = None     # the $ACADVER value in HEADER; None when HEADER has none
    notes: list = field(default_factory=list)


def scan(lines) -> Scan:
    """Walks the group pairs: SECTION, its name, ENDSEC; in BLOCKS and ENTITIES every
    code-0 group opens an entity. Reading stops at the code-0 EOF group."""
    result = Scan(entities=[])
    pairs = [(lineint(lines[i]), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]
    section, section_no, name_next = None, -1, False
    entity, in_layout_block = None, False
    for i, (code, value) in enumerate(pairs):
        v = value.strip()
        if code == 0 and v == "EOF":
            result.eof = True
            break
        if code == 0 and v == "SECTION":
            section, entity, name_next = None, None, True
            section_no += 1
            continue
        if name_next:
            name_next = False
            if code == 2:
                section = v
                continue
        if code == 0 and v == "ENDSEC":
            section, entity = None, None
            continue
        if section == "HEADER" and code == 9 and v == "$ACADVER":
            result.acadver = pairs[i + 1][1].strip() if i + 1 < len(pairs) else ""
        if section not in ("BLOCKS", "ENTITIES"):
            continue
        if code == 0:
            entity = Entity(v, section_no)
            if v == "ENDBLK":
                entity.layout = in_layout_block
            result.entities.append(entity)
        elif entity is not None:
            if code == 70:
                entity.flags.append(lineint(value))
            if entity.kind == "BLOCK" and code == 2:
                entity.layout = in_layout_block = v.upper() in LAYOUT_BLOCKS
    if any(len(line) > 253 for line in lines):
        result.notes.append("a line longer than 253 characters (the reader splits it)")
    return result


def removed_alone(e: Entity, target: int) -> bool:
    if e.kind == "VIEWPORT":
        return target <= 4
    if e.kind == "3DMESH":
        return target <= 3
    if e.kind in ("DIMENSION", "3DFACE", "3DLINE"):
        return target == 1
    if e.kind == "VERTEX":
        return any((f == 8 and target <= 2) or (f in (32, 64) and target <= 3) for f in e.flags)
    return False


def removes_polyline(e: Entity, target: int) -> bool:
    return e.kind == "POLYLINE" and any((8 <= f <= 63 and target <= 3) or (f == 64 and target <= 4) for f in e.flags)


def surviving(s: Scan, target: int, fails):
    """The entities the rules keep for TARGET, in input order. A removed polyline that
    runs out of its section is not modelled: FAILS says so, for a look at the drawing."""
    kept, polyline = [], None
    for e in s.entities:
        if polyline is not None:
            if e.section != polyline.section:
                fails.append("a removed POLYLINE has no SEQEND in its section")
                polyline = None
            elif e.kind == "SEQEND":
                polyline = None
                continue
            else:
                continue
        if removes_polyline(e, target):
            polyline = e
        elif not removed_alone(e, target):
            kept.append(e)
    return kept


def count(entities, with_layout_blocks=True):
    return collections.Counter(e.kind for e in entities if with_layout_blocks or not e.layout)


# ---------------------------------------------------------------------------- ezdxf


def ezdxf_load(path, strict):
    """Loads PATH with ezdxf.readfile (STRICT) or ezdxf.recover. Returns (doc, auditor
    or None, error text or None)."""
    import ezdxf
    from ezdxf import recover
    try:
        if strict:
            return ezdxf.readfile(str(path)), None, None
        doc, auditor = recover.readfile(str(path))
        return doc, auditor, None
    except Exception as ex:  # ezdxf raises more than DXFStructureError on bad input
        return None, None, f"{type(ex).__name__}: {str(ex).strip()[:120]}"


def ezdxf_count(doc):
    """Entities per type as ezdxf holds them: every block layout (model and paper space
    included), with the vertices and SEQEND of polylines and the attributes and SEQEND
    of inserts; BLOCK and ENDBLK of every block but model and paper space."""
    c = collections.Counter()
    for block in doc.blocks:
        if block.name.upper() not in ("*MODEL_SPACE", "*PAPER_SPACE"):
            c["BLOCK"] += 1
            c["ENDBLK"] += 1
        for e in block:
            kind = e.dxftype()
            c[kind] += 1
            if kind == "POLYLINE":
                c["VERTEX"] += len(e.vertices)
                c["SEQEND"] += e.seqend is not None
            elif kind == "INSERT" and len(e.attribs):
                c["ATTRIB"] += len(e.attribs)
                c["SEQEND"] += e.seqend is not None
    return +c


def auditor_text(auditor):
    if auditor is None or not (auditor.errors or auditor.fixes):
        return ""
    first = (auditor.errors or auditor.fixes)[0].message
    return f"{len(auditor.errors)} errors, {len(auditor.fixes)} fixes (first: {first[:70]})"


def differences(want, got):
    return ", ".join(f"{k} {want.get(k, 0)}->{got.get(k, 0)}"
                     for k in sorted(set(want) | set(got)) if want.get(k, 0) != got.get(k, 0))


# ---------------------------------------------------------------------------- checks


def subsequence_failure(out_lines, in_lines, skip):
    """None when OUT_LINES, less the indices in SKIP, is a subsequence of IN_LINES; else
    where it stops being one."""
    j = 0
    for k, line in enumerate(out_lines):
        if k in skip:
            continue
        while j < len(in_lines) and in_lines[j] != line:
            j += 1
        if j == len(in_lines):
            return f"output line {k + 1} {line!r} does not follow in the input"
        j += 1
    return None


def check_output(target, rc, report, out, in_lines, in_terminated, s_in, expected, fails):
    """Checks 1 to 3 on one output (bytes OUT); appends to FAILS. Returns the scan."""
    early = not s_in.eof
    if rc != (2 if early else 0):
        fails.append(f"exit code {rc}, expected {2 if early else 0}")
    if early and EARLY_END not in report:
        fails.append("no end-of-input report on standard output")
    pieces = out.split(b"\r\n")
    last_open = pieces[-1] != b""
    if any(b"\r" in p or b"\n" in p for p in pieces):
        fails.append("a line end other than CR LF")
    out_lines = [p.decode("latin-1") for p in pieces]
    if not last_open:
        out_lines.pop()
    if not out_lines:
        fails.append("empty output")
        return scan([])

    skip = set()
    for k, line in enumerate(out_lines):
        if line == "$ACADVER" and out_lines[k + 1:k + 3] == ["  1", MARKER[target]]:
            skip |= {k + 1, k + 2}
    if early:
        # The reader keeps the code line it read last, and gives it "ENDSEC" for a value.
        last_code_line = in_lines[(len(in_lines) - 1) // 2 * 2] if in_lines else ""
        if not (last_open and out_lines[-1] == "ENDSEC" and len(out_lines) >= 2
                and out_lines[-2] == last_code_line):
            fails.append(f"the output does not end with {last_code_line!r} and an open 'ENDSEC'")
        skip |= {len(out_lines) - 2, len(out_lines) - 1}
    elif last_open and in_terminated:
        fails.append("the last line has no line end")
    failure = subsequence_failure(out_lines, in_lines, skip)
    if failure:
        fails.append(failure)
    if target == 5 and not early:
        # Release 12: a copy up to the EOF group, the version marker alone rewritten.
        end = next((k for k in range(0, len(in_lines) - 1, 2)
                    if lineint(in_lines[k]) == 0 and in_lines[k + 1].strip() == "EOF"), None)
        if end is not None:
            copied = in_lines[:end + 2]
            if len(copied) != len(out_lines) or any(a != b for k, (a, b) in enumerate(zip(copied, out_lines))
                                                    if k not in skip):
                fails.append("target 12 is not a copy of the input")

    s_out = scan(out_lines)
    if not early and not s_out.eof:
        fails.append("the output has no EOF group")
    if s_in.acadver is not None and s_out.acadver != MARKER[target]:
        fails.append(f"$ACADVER in HEADER reads {s_out.acadver!r}")
    if s_in.acadver is None and s_out.acadver is not None:
        fails.append("$ACADVER appeared in HEADER")
    got = count(s_out.entities)
    if got != expected:
        fails.append("entities by the scan: " + differences(expected, got))
    return s_out


def marker_refused(folder, in_lines, target):
    """Whether ezdxf.readfile refuses the input once its HEADER $ACADVER value alone is
    set to the target's marker: then a refused output is ezdxf's way with that release,
    not the translation's doing."""
    lines, header, k = list(in_lines), False, 0
    for k in range(0, len(lines) - 3, 2):
        code, value = lineint(lines[k]), lines[k + 1].strip()
        if code == 2 and value == "HEADER":
            header = True
        elif code == 0 and value == "ENDSEC":
            header = False
        elif header and code == 9 and value == "$ACADVER":
            lines[k + 3] = MARKER[target]
            break
    variant = folder / f"M{target}.DXF"
    variant.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))
    doc, _, _ = ezdxf_load(variant, strict=True)
    return doc is None


def run_sample(job):
    """Translates one drawing for every target and checks each output. Notes are
    (target or None, text)."""
    name, path, binary, work = job
    folder = Path(work) / re.sub(r"[^A-Za-z0-9_.-]", "_", name)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    data = Path(path).read_bytes()
    (folder / "S.DXF").write_bytes(data)
    in_lines, in_terminated = read_lines(data)
    s_in = scan(in_lines)
    result = {"name": name, "cells": {}, "fails": [], "notes": [(None, n) for n in s_in.notes],
              "in": count(s_in.entities), "out": {}, "loader": "", "exit": None}
    notes = result["notes"]

    # How ezdxf takes the input decides how it must take the outputs.
    in_doc, auditor, error = ezdxf_load(folder / "S.DXF", strict=True)
    strict, judge = True, True
    result["loader"] = "readfile"
    if in_doc is None:
        strict, refusal = False, error
        in_doc, auditor, error = ezdxf_load(folder / "S.DXF", strict=False)
        if in_doc is None:
            judge = False
            result["loader"] = "none"
            notes.append((None, f"ezdxf cannot load the input: {error}"))
        else:
            result["loader"] = "recover"
            notes.append((None, f"ezdxf.readfile refuses the input ({refusal})"))
            if auditor_text(auditor):
                notes.append((None, "recover on the input: " + auditor_text(auditor)))
    # Per loader, the types of which ezdxf's count of the input differs from the scan's.
    untrusted = {}
    scan_in = count(s_in.entities, with_layout_blocks=False)

    def untrusted_for(strict_load):
        if strict_load not in untrusted:
            doc = in_doc if strict_load == strict else ezdxf_load(folder / "S.DXF", strict_load)[0]
            ez_in = ezdxf_count(doc) if doc is not None else collections.Counter()
            untrusted[strict_load] = {k for k in set(ez_in) | set(scan_in)
                                      if ez_in.get(k, 0) != scan_in.get(k, 0)}
            if untrusted[strict_load]:
                loader = "readfile" if strict_load else "recover"
                notes.append((None, f"ezdxf.{loader} counts the input otherwise than the scan "
                              "(scan->ezdxf): " + differences(scan_in, ez_in)))
        return untrusted[strict_load]

    if judge:
        untrusted_for(strict)

    for target in TARGETS:
        fails = []
        output = folder / "S$.DXF"
        output.unlink(missing_ok=True)
        proc = subprocess.run([binary, str(target), "S"], cwd=folder, capture_output=True,
                              timeout=120)
        report = proc.stdout.decode("latin-1") + proc.stderr.decode("latin-1")
        result["exit"] = proc.returncode
        kept = surviving(s_in, target, fails)
        expected = count(kept)
        result["out"][target] = collections.Counter()
        if not output.exists():
            fails.append(f"no S$.DXF (exit {proc.returncode}): {report.strip()[:100]}")
        else:
            kept_file = folder / f"T{target}.DXF"
            output.replace(kept_file)
            s_out = check_output(target, proc.returncode, report, kept_file.read_bytes(),
                                 in_lines, in_terminated, s_in, expected, fails)
            result["out"][target] = count(s_out.entities)
            readback(folder, kept_file, in_lines, target, s_in, kept, strict, judge,
                     untrusted_for, fails, notes)
        result["cells"][target] = "FAIL" if fails else "ok"
        result["fails"] += [f"target {target}: {f}" for f in fails]
    return result


def readback(folder, kept_file, in_lines, target, s_in, kept, strict, judge, untrusted_for,
             fails, notes):
    """Check 4 and the ezdxf side of check 3 on one output. UNTRUSTED_FOR(strict) gives
    the types ezdxf miscounts in the input with that loader."""
    doc, auditor, error = ezdxf_load(kept_file, strict)
    if doc is None and strict and marker_refused(folder, in_lines, target):
        notes.append((target, "ezdxf.readfile refuses the output, and so the input once it "
                      f"says {MARKER[target]} ({error}); recover used"))
        strict = False
        doc, auditor, error = ezdxf_load(kept_file, strict)
    if doc is None:
        loader = "readfile" if strict else "recover"
        if judge:
            fails.append(f"ezdxf.{loader} refuses the output: {error}")
        else:
            notes.append((target, f"ezdxf.{loader} refuses the output: {error}"))
        return
    if not judge:
        notes.append((target, "ezdxf.recover loads the output"))
    if auditor_text(auditor):
        notes.append((target, "recover on the output: " + auditor_text(auditor)))
    if not judge:
        return
    if s_in.acadver is not None and doc.loaded_dxfversion != MARKER[target]:
        fails.append(f"ezdxf sees $ACADVER {doc.loaded_dxfversion}")
    want, got, untrusted = count(kept, with_layout_blocks=False), ezdxf_count(doc), untrusted_for(strict)
    wrong = {k for k in set(want) | set(got) if k not in untrusted and want.get(k, 0) != got.get(k, 0)}
    if wrong:
        fails.append("entities by ezdxf: " + differences({k: want.get(k, 0) for k in wrong},
                                                         {k: got.get(k, 0) for k in wrong}))


# ---------------------------------------------------------------------------- report


def table(rows, header):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths)))
    return "\n".join([line(header), line(["-" * w for w in widths])] + [line(r) for r in rows])


def summary(results):
    out = io.StringIO()
    rows = [[r["name"], r["exit"], *[r["cells"].get(t, "-") for t in TARGETS], r["loader"]]
            for r in results]
    print("Samples by target (exit code of the last run; ezdxf loader used)", file=out)
    print(table(rows, ["sample", "exit", *[RELEASE[t] for t in TARGETS], "ezdxf"]), file=out)

    total_in = sum((r["in"] for r in results), collections.Counter())
    total_out = {t: sum((r["out"].get(t, collections.Counter()) for r in results),
                        collections.Counter()) for t in TARGETS}
    kinds = sorted(set(total_in).union(*total_out.values()), key=lambda k: (-total_in[k], k))
    rows = [[k, total_in[k], *[total_out[t][k] for t in TARGETS]] for k in kinds]
    rows.append(["all", sum(total_in.values()), *[sum(total_out[t].values()) for t in TARGETS]])
    print("\nEntities in BLOCKS and ENTITIES over the corpus, input and output per target",
          file=out)
    print(table(rows, ["type", "in", *[f"out {RELEASE[t]}" for t in TARGETS]]), file=out)

    print("\nWhat ezdxf and the scan reported", file=out)
    for r in results:
        by_text = collections.defaultdict(list)
        for target, text in r["notes"]:
            by_text[text].append(target)
        for text, targets in by_text.items():
            where = "" if None in targets else ("targets " if len(targets) > 1 else "target ") + ",".join(
                RELEASE[t] for t in sorted(targets)) + ": "
            print(f"  {r['name']}: {where}{text}", file=out)

    fails = [(r["name"], f) for r in results for f in r["fails"]]
    print(f"\nFailures: {len(fails)}", file=out)
    for name, f in fails:
        print(f"  {name}: {f}", file=out)
    return out.getvalue(), not fails


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vorandel", required=True, help="the built program")
    parser.add_argument("--work", required=True, help="scratch folder, emptied first")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()

    samples = os.environ.get("VORANDEL_SAMPLES")
    if not samples:
        print("skipped: VORANDEL_SAMPLES is not set; point it at the folder of sample "
              "drawings (.ci/run sets it to ../shared/samples) to run the real-drawing suite")
        return SKIPPED
    root = Path(samples)
    if not root.is_dir():
        print(f"VORANDEL_SAMPLES={samples} is not a folder")
        return 1
    try:
        import ezdxf
    except ImportError:
        print(f"ezdxf cannot be imported by {sys.executable}; install python3-ezdxf "
              "(scripts/deps.sh lists it)")
        return 1
    logging.getLogger("ezdxf").setLevel(logging.CRITICAL)

    # The drawings of Release 12 and older lie at the top of the folder.
    drawings = sorted(p for p in root.glob("*") if p.is_file() and p.suffix.lower() == ".dxf")
    if not drawings:
        print(f"no drawings under {root}")
        return 1
    binary = str(Path(args.vorandel).resolve())
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    jobs = [(p.relative_to(root).as_posix(), str(p), binary, str(work)) for p in drawings]
    print(f"ezdxf {ezdxf.__version__}, {len(drawings)} drawings under {root}\n")
    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        results = pool.map(run_sample, jobs, chunksize=1)
    text, passed = summary(results)
    print(text)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
