#!/usr/bin/env python3
"""Newer drawings (Release 13 to 2018) taken down to every target, read back.

Every drawing under $VORANDEL_SAMPLES/newer is copied into a scratch folder as S.DXF and
translated from the command line for each target (`vorandel <target> S`). Each output is
checked:

1. Exit code 0, and the report line on standard error names the drawing's release.
2. A scan of our own: every line ends in CR LF; only the sections HEADER, TABLES, BLOCKS,
   ENTITIES; only the header variables, tables and entity types Release 12 has, less what
   the target's rules remove (no VIEWPORT below 12, no DIMENSION or 3DFACE for 2.5, no 3D
   polylines or meshes for 9.0 and older, no APPID or DIMSTYLE below 12, no UCS, VPORT or
   VIEW for 9.0 and older); only group codes of the Release 12 value ranges; the LTYPE
   table before LAYER; names of tables, layers, line types, styles and blocks of at most 31
   characters of A-Z 0-9 $ - _ (a leading '*' for anonymous blocks and *ACTIVE); texts of
   at most 255 bytes; $ACADVER the target's marker.
3. ezdxf.readfile (not recover) loads the output and sees the target's marker.
4. LWPOLYLINE geometry: where ezdxf.readfile loads the input, every LWPOLYLINE of its model
   space and active paper space has a 2D POLYLINE in the output with the same vertices,
   start and end widths and bulges (as numbers, to 1e-9) and the same closed flag.

Exit code: 0 when every check passed; 1 when one failed or ezdxf is missing; 77 when
VORANDEL_SAMPLES is not set (ctest reports the test as skipped).
"""

import argparse
import collections
import logging
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

SKIPPED = 77
TARGETS = (1, 2, 3, 4, 5)
MARKER = {1: "AC1002", 2: "AC1003", 3: "AC1004", 4: "AC1006", 5: "AC1009"}

SECTIONS = {"HEADER", "TABLES", "BLOCKS", "ENTITIES"}
ENTITIES = {"LINE", "POINT", "CIRCLE", "ARC", "TRACE", "SOLID", "TEXT", "SHAPE", "BLOCK", "ENDBLK",
            "INSERT", "ATTDEF", "ATTRIB", "POLYLINE", "VERTEX", "SEQEND", "3DFACE", "VIEWPORT",
            "DIMENSION"}
TABLES = {"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "DIMSTYLE", "APPID"}
VARIABLES = set("""$ACADVER $ANGBASE $ANGDIR $ATTDIA $ATTMODE $ATTREQ $AUNITS $AUPREC $AXISMODE $AXISUNIT
$BLIPMODE $CECOLOR $CELTYPE $CHAMFERA $CHAMFERB $CLAYER $COORDS $DIMALT $DIMALTD $DIMALTF $DIMAPOST
$DIMASO $DIMASZ $DIMBLK $DIMBLK1 $DIMBLK2 $DIMCEN $DIMCLRD $DIMCLRE $DIMCLRT $DIMDLE $DIMDLI $DIMEXE
$DIMEXO $DIMGAP $DIMLFAC $DIMLIM $DIMPOST $DIMRND $DIMSAH $DIMSCALE $DIMSE1 $DIMSE2 $DIMSHO $DIMSOXD
$DIMSTYLE $DIMTAD $DIMTFAC $DIMTIH $DIMTIX $DIMTM $DIMTOFL $DIMTOH $DIMTOL $DIMTP $DIMTSZ $DIMTVP
$DIMTXT $DIMZIN $DWGCODEPAGE $DRAGMODE $ELEVATION $EXTMAX $EXTMIN $FILLETRAD $FILLMODE $HANDLING
$HANDSEED $INSBASE $LIMCHECK $LIMMAX $LIMMIN $LTSCALE $LUNITS $LUPREC $MAXACTVP $MENU $MIRRTEXT
$ORTHOMODE $OSMODE $PDMODE $PDSIZE $PELEVATION $PEXTMAX $PEXTMIN $PLIMCHECK $PLIMMAX $PLIMMIN
$PLINEGEN $PLINEWID $PSLTSCALE $PUCSNAME $PUCSORG $PUCSXDIR $PUCSYDIR $QTEXTMODE $REGENMODE $SHADEDGE
$SHADEDIF $SKETCHINC $SKPOLY $SPLFRAME $SPLINESEGS $SPLINETYPE $SURFTAB1 $SURFTAB2 $SURFTYPE $SURFU
$SURFV $TDCREATE $TDINDWG $TDUPDATE $TDUSRTIMER $TEXTSIZE $TEXTSTYLE $THICKNESS $TILEMODE $TRACEWID
$UCSNAME $UCSORG $UCSXDIR $UCSYDIR $UNITMODE $USERI1 $USERI2 $USERI3 $USERI4 $USERI5 $USERR1 $USERR2
$USERR3 $USERR4 $USERR5 $USRTIMER $VISRETAIN $WORLDVIEW $FASTZOOM $GRIDMODE $GRIDUNIT $SNAPANG
$SNAPBASE $SNAPISOPAIR $SNAPMODE $SNAPSTYLE $SNAPUNIT $VIEWCTR $VIEWDIR $VIEWSIZE""".split())
NAME = re.compile(r"^\*?[A-Z0-9$_-]{0,31}$")


def r12code(code):
    return (0 <= code <= 79 or 140 <= code <= 147 or 170 <= code <= 178 or 210 <= code <= 239
            or code == 999 or 1000 <= code <= 1071)


def absent_for(target):
    """Entity types and tables the target's rules remove."""
    types, tables = set(), set()
    if target <= 4:
        types.add("VIEWPORT")
        tables |= {"APPID", "DIMSTYLE"}
    if target <= 3:
        tables |= {"UCS", "VPORT", "VIEW"}
    if target == 1:
        types |= {"DIMENSION", "3DFACE"}
    return types, tables


def scan(data, target):
    """Check 2 on the bytes of one output; returns the failures."""
    fails = []
    pieces = data.split(b"\r\n")
    if pieces[-1] != b"":
        fails.append("the output does not end with a line end")
    pieces.pop()
    if any(b"\n" in p or b"\r" in p for p in pieces):
        fails.append("a line end other than CR LF")
    lines = [p.decode("latin-1") for p in pieces]
    types, removed_tables = absent_for(target)
    section, table, entity, seen_tables, flags, variable = None, None, None, [], None, None
    bad = set()

    def fail(text):
        if text not in bad:
            bad.add(text)
            fails.append(text)

    for k in range(0, len(lines) - 1, 2):
        code_line, value = lines[k], lines[k + 1]
        try:
            code = int(code_line)
        except ValueError:
            fail(f"line {k + 1}: not a group code: {code_line!r}")
            continue
        if not r12code(code):
            fail(f"group code {code} (a code Release 12 lacks)")
        if 0 <= code <= 9 and len(value.encode("latin-1")) > 255:
            fail(f"a text of {len(value)} bytes")
        if code == 0 and value == "SECTION":
            section, entity = "", None
            continue
        if section == "" and code == 2:
            section = value
            if value not in SECTIONS:
                fail(f"section {value}")
            continue
        if code == 0 and value == "ENDSEC":
            section, table = None, None
            continue
        if section == "HEADER":
            if code == 9:
                variable = value
                if value not in VARIABLES:
                    fail(f"header variable {value}")
            elif variable == "$ACADVER" and code == 1 and value != MARKER[target]:
                fail(f"$ACADVER {value}")
            elif variable in ("$CLAYER", "$CELTYPE", "$TEXTSTYLE", "$DIMSTYLE") and not NAME.match(value):
                fail(f"{variable} names {value!r}")
        elif section == "TABLES":
            if code == 0 and value == "TABLE":
                table = ""
            elif table == "" and code == 2:
                table = value
                seen_tables.append(value)
                if value not in TABLES or value in removed_tables:
                    fail(f"table {value}")
            elif code == 2 and table and not NAME.match(value):
                fail(f"{table} name {value!r}")
            elif code == 0 and value not in (table, "ENDTAB"):
                fail(f"{value} in table {table}")
        elif section in ("BLOCKS", "ENTITIES"):
            if code == 0:
                entity, flags = value, None
                if value not in ENTITIES or value in types:
                    fail(f"entity {value}")
            elif code in (6, 8) and not NAME.match(value):
                fail(f"{entity} {'layer' if code == 8 else 'line type'} {value!r}")
            elif code == 2 and entity in ("BLOCK", "INSERT", "DIMENSION") and not NAME.match(value):
                fail(f"{entity} block name {value!r}")
            elif code == 70 and entity == "POLYLINE":
                flags = int(value)
                if target <= 3 and 8 <= flags <= 63 or target <= 4 and flags == 64:
                    fail(f"POLYLINE with flags {flags}")
    if "LAYER" in seen_tables and "LTYPE" in seen_tables and seen_tables.index("LTYPE") > seen_tables.index("LAYER"):
        fail("the LAYER table before LTYPE")
    return fails


def polylines(doc, kind):
    """The geometry of the LWPOLYLINEs (kind "LWPOLYLINE") or 2D POLYLINEs (kind "POLYLINE")
    of the model space and the active paper space, each as a key of rounded numbers: the
    closed flag, then per vertex x, y, start and end width, bulge."""
    keys = []
    for layout in (doc.modelspace(), doc.layouts.active_layout()):
        for e in layout.query(kind):
            if kind == "LWPOLYLINE":
                closed, pts = e.closed, [tuple(p) for p in e.get_points("xyseb")]
            elif e.get_mode() == "AcDb2dPolyline":
                closed = e.is_closed
                pts = [(v.dxf.location[0], v.dxf.location[1], v.dxf.get("start_width", 0.0),
                        v.dxf.get("end_width", 0.0), v.dxf.get("bulge", 0.0)) for v in e.vertices]
            else:
                continue
            keys.append((bool(closed),) + tuple(round(x, 9) + 0.0 for p in pts for x in p))
    return keys


def run_sample(job):
    import ezdxf
    logging.getLogger("ezdxf").setLevel(logging.CRITICAL)
    name, path, binary, work = job
    folder = Path(work) / re.sub(r"[^A-Za-z0-9_.-]", "_", name)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copyfile(path, folder / "S.DXF")
    fails, notes = [], []
    try:
        source = polylines(ezdxf.readfile(str(folder / "S.DXF")), "LWPOLYLINE")
    except Exception as e:  # noqa: BLE001 - ezdxf's refusal of the input is a note
        source = None
        notes.append(f"ezdxf.readfile refuses the input ({type(e).__name__}); geometry not compared")
    converted = 0
    for target in TARGETS:
        out = folder / "S$.DXF"
        out.unlink(missing_ok=True)
        proc = subprocess.run([binary, str(target), "S"], cwd=folder, capture_output=True, timeout=120)
        where = f"target {target}"
        if proc.returncode != 0:
            fails.append(f"{where}: exit code {proc.returncode}")
        report = proc.stderr.decode("latin-1")
        if not re.match(r"S\.DXF: (Release \d+|AC\d+) drawing", report):
            fails.append(f"{where}: no report line on standard error ({report.strip()[:80]!r})")
        if not out.exists():
            fails.append(f"{where}: no output")
            continue
        data = out.read_bytes()
        fails += [f"{where}: {f}" for f in scan(data, target)]
        try:
            doc = ezdxf.readfile(str(out))
        except Exception as e:  # noqa: BLE001
            fails.append(f"{where}: ezdxf.readfile refuses the output: {type(e).__name__}: {str(e)[:100]}")
            continue
        if doc.loaded_dxfversion != MARKER[target]:
            fails.append(f"{where}: ezdxf sees {doc.loaded_dxfversion}")
        if source is None:
            continue
        # Every LWPOLYLINE of the input is a 2D POLYLINE of the output, vertex for vertex.
        got = collections.Counter(polylines(doc, "POLYLINE"))
        missing = 0
        for key in source:
            if got[key] > 0:
                got[key] -= 1
            else:
                missing += 1
        converted += len(source) - missing
        if missing:
            fails.append(f"{where}: {missing} of {len(source)} LWPOLYLINEs have no POLYLINE of the same "
                         "vertices, widths and bulges")
        shutil.copyfile(out, folder / f"T{target}.DXF")
    return name, fails, notes, converted // len(TARGETS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vorandel", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    samples = os.environ.get("VORANDEL_SAMPLES")
    if not samples:
        print("skipped: VORANDEL_SAMPLES is not set")
        return SKIPPED
    root = Path(samples) / "newer"
    try:
        import ezdxf
    except ImportError:
        print(f"ezdxf cannot be imported by {sys.executable}; install python3-ezdxf")
        return 1
    drawings = sorted(p for p in root.glob("*") if p.is_file() and p.suffix.lower() == ".dxf")
    if not drawings:
        print(f"no drawings under {root}")
        return 1
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    binary = str(Path(args.vorandel).resolve())
    jobs = [(p.name, str(p), binary, str(work)) for p in drawings]
    print(f"ezdxf {ezdxf.__version__}, {len(drawings)} newer drawings under {root}\n")
    with multiprocessing.Pool(max(1, min(args.jobs, 8))) as pool:
        results = pool.map(run_sample, jobs, chunksize=1)
    failed = 0
    for name, fails, notes, converted in results:
        print(f"{'FAIL' if fails else 'ok  '} {name}: {converted} LWPOLYLINE compared")
        for n in notes:
            print(f"       note: {n}")
        for f in fails[:12]:
            print(f"       {f}")
        failed += bool(fails)
    print(f"\n{failed} of {len(results)} drawings failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
