#!/usr/bin/env python3
"""Writes drawings as ASCII and as binary DXF from one document, for the binary-input tests.

    ezdxf_twins.py OUTDIR

For each release (R12 and R2000) OUTDIR gets <release>.asc.dxf and <release>.bin.dxf, the
same document saved twice. Exit code 77 (skipped) when ezdxf cannot be imported.
"""
import math
import sys
from pathlib import Path

try:
    import ezdxf
except ImportError:
    print("skipped: python3-ezdxf is not installed")
    sys.exit(77)


def drawing(version):
    doc = ezdxf.new(version)
    doc.appids.new("VORANDEL")
    doc.layers.new("PARTS", dxfattribs={"color": 3})
    msp = doc.modelspace()
    msp.add_line((0, 0, 0), (1e-5, 12.5, -0.0), dxfattribs={"layer": "PARTS"})
    msp.add_circle((1 / 3, 2 / 3), 1e20)
    msp.add_arc((-7.25, 3), 0.1, 15, 352.5, dxfattribs={"color": 256})
    msp.add_text("caret ^ and %%d", dxfattribs={"height": 2.5, "rotation": 33.3})
    msp.add_polyline2d([(0, 0), (3, 0), (3, 4)], dxfattribs={"closed": True})
    msp.add_polyline3d([(0, 0, 1), (math.pi, math.e, 2)])
    blk = doc.blocks.new("MARK")
    blk.add_point((0, 0))
    blk.add_attdef("TAG", (0, 1))
    ins = msp.add_blockref("MARK", (5, 5), dxfattribs={"xscale": 2.0})
    ins.add_attrib("TAG", "value", (5, 6))
    line = msp.add_line((1, 1), (2, 2))
    line.set_xdata("VORANDEL", [(1000, "text"), (1040, 1.0 / 7.0), (1070, -12), (1071, 123456),
                                (1004, b"\x00\x01\xfe"), (1010, (1, 2, 3))])
    if version != "R12":
        msp.add_lwpolyline([(0, 0, 0, 0, 0.5), (10, 0), (10, 10)], format="xyseb")
        msp.add_ellipse((0, 0), (4, 1), 0.5)
        msp.add_mtext("multi\\Pline")
    return doc


def main():
    # Fixed save times and GUIDs, so that the two saves of a document hold the same bytes.
    ezdxf.options.write_fixed_meta_data_for_testing = True
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for version in ("R12", "R2000"):
        doc = drawing(version)
        doc.saveas(out / f"{version}.asc.dxf")
        doc.saveas(out / f"{version}.bin.dxf", fmt="bin")
    return 0


if __name__ == "__main__":
    sys.exit(main())
