#!/usr/bin/env python3
"""Drawing files read back by an independent DXF reader.

Every drawing file (.dwg) under $VORANDEL_SAMPLES/dwg of a release the program reads
(AC1009, AC1006, AC1004, AC1003, AC2.10) is copied into a scratch folder as S.DWG, with no S.DXF
beside it, and translated from the command line for each of the four targets
(`vorandel <target> S`, giving S$.DXF). Each output must:

1. come with exit code 0 and have CR LF line ends throughout;
2. load in ezdxf's strict loader (ezdxf.readfile), with the target's version marker;
3. hold, type by type, as many entities in its ENTITIES section as ezdxf finds in the
   model and paper space.

A drawing file of another release must be refused with exit code 1 and the message
"ERROR : S.DWG is a drawing file of a release this program cannot read (<version>)",
leaving no S$.DXF behind. Without VORANDEL_SAMPLES the test reports itself skipped
(exit code 77).
"""
import argparse
import collections
import os
import shutil
import subprocess
import sys
from pathlib import Path

MARKERS = {1: "AC1002", 2: "AC1003", 3: "AC1004", 4: "AC1006"}
READ = ("AC1009", "AC1006", "AC1004", "AC1003", "AC2.10")


def entity_scan(text):
    """Entity types per count in the ENTITIES section, from the group pairs."""
    lines = text.split("\r\n")
    counts = collections.Counter()
    inside = False
    for i in range(0, len(lines) - 1, 2):
        code, value = lines[i].strip(), lines[i + 1]
        if code == "2" and i >= 2 and lines[i - 1] == "SECTION":
            inside = value == "ENTITIES"
        elif code == "0" and inside:
            if value == "ENDSEC":
                inside = False
            else:
                counts[value] += 1
    return counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorandel", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    samples = os.environ.get("VORANDEL_SAMPLES")
    if not samples:
        print("VORANDEL_SAMPLES is not set: skipped")
        return 77
    import ezdxf

    work = Path(args.work)
    failures = []
    checked = 0
    for dwg in sorted((Path(samples) / "dwg").glob("*.dwg")):
        version = dwg.read_bytes()[:6].decode("latin-1")
        for target in (1, 2, 3, 4):
            shutil.rmtree(work, ignore_errors=True)
            work.mkdir(parents=True)
            shutil.copy(dwg, work / "S.DWG")
            run = subprocess.run([args.vorandel, str(target), "S"], cwd=work, capture_output=True, text=True,
                                 timeout=60)
            out = work / "S$.DXF"
            name = f"{dwg.name} for {target}"
            if version not in READ:
                want = f"\nERROR : S.DWG is a drawing file of a release this program cannot read ({version})\n"
                if run.returncode != 1 or want not in run.stdout or out.exists():
                    failures.append(f"{name}: not refused as it should be: {run.returncode} {run.stdout!r}")
                break
            if run.returncode != 0:
                failures.append(f"{name}: exit {run.returncode}: {run.stdout}")
                continue
            raw = out.read_bytes()
            if b"\n" in raw.replace(b"\r\n", b""):
                failures.append(f"{name}: a line end without its CR")
            try:
                doc = ezdxf.readfile(out)
            except Exception as e:  # ezdxf's structure errors
                failures.append(f"{name}: ezdxf.readfile: {e}")
                continue
            if doc.loaded_dxfversion != MARKERS[target]:
                failures.append(f"{name}: ezdxf sees {doc.loaded_dxfversion}")
            ours = entity_scan(raw.decode("latin-1"))
            theirs = collections.Counter(e.dxftype() for layout in doc.layouts for e in layout)
            for kind in ("VERTEX", "SEQEND", "ATTRIB"):
                ours.pop(kind, None)
            if ours != theirs:
                failures.append(f"{name}: entities {dict(ours)} but ezdxf reads {dict(theirs)}")
            checked += 1
    for f in failures:
        print("FAIL", f)
    print(f"{checked} translations of drawing files read back, {len(failures)} failures")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
