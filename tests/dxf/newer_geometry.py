#!/usr/bin/env python3
"""Newer entities drawn with what the old releases have, end to end.

A Release 2018 drawing with every kind of entity the geometry converters take (each on a
layer of its own, some inside a block definition) is written with ezdxf, translated from
the command line for every target (`vorandel <target> G`), and read back with
`ezdxf.readfile`. For Release 12 (target 5) the geometry is checked as geometry:

- every curve's POLYLINE stays within max(0.001, 1e-5 x diagonal) of the curve, measured
  at many points of the curve (ends of arcs and seams included) and of the polyline;
- the SOLIDs of a solid fill add up to the region's area within 0.1 % and lie inside it;
- pattern LINEs lie inside the region; XLINE and RAY lines inside the extents;
- the TEXTs of an MTEXT carry its words in order; a mesh's faces index its vertices.

A second drawing holds bad input (wrong knot counts, zero weights, degrees 0 and 30, an
open hatch boundary, a pattern line with zero offset, a mesh face index out of range, an
MTEXT of a megabyte, a self-intersecting boundary): it must translate without a crash or
a hang, with the bad entities left out and counted in the report line. Finally the
drawings of $VORANDEL_SAMPLES/newer are translated for every target and read back.

Exit code 0 when every check passed, 1 otherwise (or when ezdxf is missing).
"""

import argparse
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

try:
    import ezdxf
except ImportError:
    print("python3-ezdxf is missing", file=sys.stderr)
    sys.exit(1)

FAILS = []


def check(ok, what):
    if not ok:
        FAILS.append(what)
        print("FAIL:", what, file=sys.stderr)
    return ok


# ------------------------------------------------------------------------------------------
# Geometry of the inputs, computed here (not by ezdxf).

def ellipse_point(c, major, ratio, t, normal=(0, 0, 1)):
    n = math.sqrt(sum(x * x for x in normal))
    nz = [x / n for x in normal]
    minor = (nz[1] * major[2] - nz[2] * major[1], nz[2] * major[0] - nz[0] * major[2], nz[0] * major[1] - nz[1] * major[0])
    return tuple(c[k] + major[k] * math.cos(t) + ratio * minor[k] * math.sin(t) for k in range(3))


def nurbs_point(degree, knots, ctrl, weights, t):
    p, n = degree, len(ctrl)
    k = p
    while k + 1 < n and not t < knots[k + 1]:
        k += 1
    basis = [0.0] * (p + 1)
    basis[0] = 1.0
    left, right = [0.0] * (p + 1), [0.0] * (p + 1)
    for j in range(1, p + 1):
        left[j] = t - knots[k + 1 - j]
        right[j] = knots[k + j] - t
        saved = 0.0
        for r in range(j):
            tmp = basis[r] / (right[r + 1] + left[j - r])
            basis[r] = saved + right[r + 1] * tmp
            saved = left[j - r] * tmp
        basis[j] = saved
    s, ws = [0.0, 0.0, 0.0], 0.0
    for j in range(p + 1):
        i = k - p + j
        w = weights[i] if weights else 1.0
        for d in range(3):
            s[d] += ctrl[i][d] * basis[j] * w
        ws += basis[j] * w
    return tuple(x / ws for x in s)


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def norm(a):
    return math.sqrt(sum(x * x for x in a))


def segdist(p, a, b):
    d = sub(b, a)
    dd = sum(x * x for x in d)
    t = 0.0 if dd == 0 else max(0.0, min(1.0, sum(x * y for x, y in zip(sub(p, a), d)) / dd))
    return norm(sub(p, tuple(a[k] + d[k] * t for k in range(len(a)))))


def arc_of(a, b, bulge):
    """Centre, radius, start angle and sweep of the arc a bulge puts between a and b."""
    cx, cy = b[0] - a[0], b[1] - a[1]
    length = math.hypot(cx, cy)
    d = length * (1 - bulge * bulge) / (4 * bulge)
    o = (a[0] + cx / 2 - cy * d / length, a[1] + cy / 2 + cx * d / length)
    return o, math.hypot(a[0] - o[0], a[1] - o[1]), math.atan2(a[1] - o[1], a[0] - o[0]), 4 * math.atan(bulge)


class Poly:
    """A POLYLINE of the output: vertices (x, y, z), bulges, closed, 2D or 3D."""

    def __init__(self, e):
        self.closed = e.is_closed
        self.planar = e.is_2d_polyline
        elev = e.dxf.elevation[2] if self.planar else 0.0
        self.points = []
        self.bulges = []
        for v in e.vertices:
            x, y, z = v.dxf.location
            self.points.append((x, y, elev if self.planar else z))
            self.bulges.append(v.dxf.get("bulge", 0.0))

    def segments(self):
        n = len(self.points)
        return range(n if self.closed else n - 1)

    def seg_distance(self, i, p):
        a, b = self.points[i], self.points[(i + 1) % len(self.points)]
        bu = self.bulges[i]
        if bu == 0:
            return segdist(p, a, b)
        o, r, a0, sweep = arc_of(a, b, bu)
        ap = math.atan2(p[1] - o[1], p[0] - o[0])
        rel = (ap - a0) if bu > 0 else (a0 - ap)
        rel %= 2 * math.pi
        planar = abs(math.hypot(p[0] - o[0], p[1] - o[1]) - r) if rel <= abs(sweep) else min(
            math.hypot(p[0] - a[0], p[1] - a[1]), math.hypot(p[0] - b[0], p[1] - b[1]))
        return math.hypot(planar, p[2] - a[2])

    def distance(self, p):
        return min(self.seg_distance(i, p) for i in self.segments())

    def samples(self, per=5):
        out = []
        for i in self.segments():
            a, b = self.points[i], self.points[(i + 1) % len(self.points)]
            bu = self.bulges[i]
            for k in range(per + 1):
                t = k / per
                if bu == 0:
                    out.append(tuple(a[d] + (b[d] - a[d]) * t for d in range(3)))
                else:
                    o, r, a0, sweep = arc_of(a, b, bu)
                    out.append((o[0] + r * math.cos(a0 + sweep * t), o[1] + r * math.sin(a0 + sweep * t), a[2]))
        return out


def deviation(curve, t0, t1, poly, n=1500):
    dense = [curve(t0 + (t1 - t0) * i / n) for i in range(n + 1)]
    lo = [min(p[k] for p in dense) for k in range(3)]
    hi = [max(p[k] for p in dense) for k in range(3)]
    tol = max(0.001, 1e-5 * norm(sub(hi, lo)))
    # The dense samples are within (chord)^2/8 x curvature of the curve: negligible here.
    out = max(poly.distance(p) for p in dense)
    back = max(min(segdist(q, dense[i], dense[i + 1]) for i in range(n)) for q in poly.samples(4))
    return out, back, tol


# ------------------------------------------------------------------------------------------
# The drawings.

def patch_extents(path, lo, hi):
    """ezdxf writes its own extents; the test wants sensible ones in the header."""
    text = path.read_text()
    for name, v in (("$EXTMIN", lo), ("$EXTMAX", hi)):
        text = re.sub(r"(%s\r?\n 10\r?\n)[^\r\n]+(\r?\n 20\r?\n)[^\r\n]+(\r?\n 30\r?\n)[^\r\n]+" % re.escape(name),
                      lambda m: "%s%r%s%r%s%r" % (m.group(1), v[0], m.group(2), v[1], m.group(3), v[2]), text)
    path.write_text(text)


def good_drawing(path):
    doc = ezdxf.new("R2018")
    for name in ("ELL_FULL", "ELL_ARC", "ELL_TILT", "SPL_CTRL", "SPL_RAT", "SPL_FIT", "SPL_3D", "MTEXT1",
                 "H_SOLID", "H_EDGES", "H_PATTERN", "H_GRADIENT", "MPOLY", "LEADER1", "MLINE1", "XLINES", "MESH1",
                 "MLEADER1", "TOL1", "IN_BLOCK"):
        doc.layers.add(name)
    msp = doc.modelspace()
    msp.add_ellipse((10, 10), major_axis=(40, 10), ratio=0.5, dxfattribs={"layer": "ELL_FULL"})
    msp.add_ellipse((0, 0), major_axis=(3, 4), ratio=0.3, start_param=5.5, end_param=0.8, dxfattribs={"layer": "ELL_ARC"})
    msp.add_ellipse((0, 0, 5), major_axis=(10, 0, 0), ratio=0.6, dxfattribs={"layer": "ELL_TILT", "extrusion": (0, 1, 1)})
    msp.add_open_spline([(0, 0), (10, 0), (10, 0.1), (0, 0.1), (0, 20), (50, 20), (-50, 25)], degree=3,
                        dxfattribs={"layer": "SPL_CTRL"})
    h = math.sqrt(0.5)
    msp.add_rational_spline([(10, 0), (10, 10), (0, 10)], [1, h, 1], degree=2, dxfattribs={"layer": "SPL_RAT"})
    msp.add_spline([(0, 0), (3, 4), (7, 3), (10, 8), (12, 0)], dxfattribs={"layer": "SPL_FIT"})
    msp.add_open_spline([(0, 0, 0), (5, 5, 1), (10, 0, 2), (15, 5, 3), (20, 0, 2)], degree=4, dxfattribs={"layer": "SPL_3D"})
    msp.add_mtext("{\\fArial|b1;The} quick brown fox jumps over the lazy dog\\Pand \\S1/2; more",
                  dxfattribs={"layer": "MTEXT1", "char_height": 2.0, "width": 30, "insert": (100, 100),
                              "attachment_point": 5})

    hs = msp.add_hatch(color=1, dxfattribs={"layer": "H_SOLID"})
    hs.paths.add_polyline_path([(0, 0), (30, 0), (30, 20), (0, 20)], is_closed=True)
    hs.paths.add_polyline_path([(10, 5, 0.5), (20, 5, 0.5)], is_closed=True)  # a round hole
    he = msp.add_hatch(color=2, dxfattribs={"layer": "H_EDGES"})
    ep = he.paths.add_edge_path()
    ep.add_line((0, 50), (20, 50))
    ep.add_arc((20, 60), 10, -90, 90, ccw=True)
    ep.add_ellipse((10, 70), major_axis=(10, 0), ratio=0.5, start_angle=0, end_angle=180, ccw=True)
    ep.add_line((0, 70), (0, 50))
    hp = msp.add_hatch(color=3, dxfattribs={"layer": "H_PATTERN"})
    hp.set_pattern_fill("ANSI31", scale=0.5)
    hp.paths.add_polyline_path([(40, 0), (70, 0), (70, 20), (40, 20)], is_closed=True)
    hp.paths.add_polyline_path([(50, 5), (60, 5), (60, 15), (50, 15)], is_closed=True)
    hg = msp.add_hatch(dxfattribs={"layer": "H_GRADIENT"})
    hg.set_gradient((255, 0, 0), (0, 0, 255))
    hg.paths.add_polyline_path([(80, 0), (90, 0), (90, 10)], is_closed=True)
    mp = msp.add_mpolygon(color=4, fill_color=5, dxfattribs={"layer": "MPOLY"})
    mp.paths.add_polyline_path([(100, 0), (110, 0), (110, 10), (100, 10)], is_closed=True)
    mp.set_solid_fill(color=5)

    msp.add_leader([(0, 100), (10, 110), (20, 110)], dxfattribs={"layer": "LEADER1"})
    msp.add_mline([(0, 130), (20, 130), (20, 150)], dxfattribs={"layer": "MLINE1"})
    msp.add_xline((0, 0), (1, 1), dxfattribs={"layer": "XLINES"})
    msp.add_ray((5, 5), (1, 0), dxfattribs={"layer": "XLINES"})
    mesh = msp.add_mesh(dxfattribs={"layer": "MESH1"})
    with mesh.edit_data() as md:
        md.vertices = [(0, 0, 0), (2, 0, 0), (3, 1, 0), (1, 3, 0), (-1, 1, 0), (1, -2, 0)]
        md.faces = [(0, 1, 2, 3, 4), (0, 1, 5)]
    ml = msp.add_multileader_mtext("Standard", dxfattribs={"layer": "MLEADER1"})
    ml.set_content("Item 7", char_height=2.0)
    from ezdxf.render import mleader
    ml.add_leader_line(mleader.ConnectionSide.left, [ezdxf.math.Vec2(140, 90), ezdxf.math.Vec2(145, 95)])
    ml.build(insert=ezdxf.math.Vec2(150, 100))
    msp.new_entity("TOLERANCE", dxfattribs={"layer": "TOL1", "content": "{\\Fgdt;j}%%v0.5%%vA", "insert": (0, 200)})

    blk = doc.blocks.new("CURVES")
    blk.add_ellipse((0, 0), major_axis=(5, 0), ratio=0.5, dxfattribs={"layer": "IN_BLOCK"})
    blk.add_mtext("in a block", dxfattribs={"layer": "IN_BLOCK", "char_height": 1})
    msp.add_blockref("CURVES", (200, 200))
    tagged = doc.blocks.new("TAGGED")
    tagged.add_attdef("NOTE", (0, 0), dxfattribs={"height": 1})
    ins = msp.add_blockref("TAGGED", (10, 300))
    att = ins.add_attrib("NOTE", "first line", (10, 300), dxfattribs={"height": 2})
    att.embed_mtext(msp.add_mtext("first line\\Psecond line\\Pthird", dxfattribs={"char_height": 2, "insert": (10, 300)}))
    doc.saveas(path)
    patch_extents(path, (-10, -10, 0), (250, 250, 0))


def raw(*pairs):
    return "".join("%3d\n%s\n" % (c, v) for c, v in pairs)


def bad_drawing(path):
    doc = ezdxf.new("R2018")
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 10))
    doc.saveas(path)
    knots4 = [(40, k) for k in (0, 0, 0, 0, 1, 1, 1, 1)]
    ctrl4 = [x for p in ((0, 0), (1, 1), (2, 0), (3, 1)) for x in ((10, p[0]), (20, p[1]), (30, 0))]
    sp = [(100, "AcDbEntity"), (8, "BAD"), (100, "AcDbSpline")]
    bad = [
        raw((0, "SPLINE"), *sp, (70, 8), (71, 3), (72, 7), (73, 4), *knots4[:7], *ctrl4),                # wrong knot count
        raw((0, "SPLINE"), *sp, (70, 12), (71, 3), (72, 8), (73, 4), *knots4, *ctrl4,
            (41, 1), (41, 0), (41, 1), (41, 1)),                                                        # a zero weight
        raw((0, "SPLINE"), *sp, (70, 8), (71, 0), (72, 4), (73, 4), *knots4[:4], *ctrl4),                # degree 0
        raw((0, "SPLINE"), *sp, (70, 8), (71, 30), (72, 35), (73, 4), *([(40, 0)] * 35), *ctrl4),        # degree 30
        raw((0, "HATCH"), (100, "AcDbEntity"), (8, "BAD"), (100, "AcDbHatch"), (10, 0), (20, 0), (30, 0),
            (2, "SOLID"), (70, 1), (71, 0), (91, 1), (92, 1), (93, 3),
            (72, 1), (10, 0), (20, 0), (11, 10), (21, 0), (72, 1), (10, 10), (20, 0), (11, 10), (21, 10),
            (72, 1), (10, 10), (20, 10), (11, 0), (21, 5), (97, 0), (75, 0), (76, 1)),                  # open boundary
        raw((0, "HATCH"), (100, "AcDbEntity"), (8, "BAD"), (100, "AcDbHatch"), (10, 0), (20, 0), (30, 0),
            (2, "USER"), (70, 0), (71, 0), (91, 1), (92, 3), (72, 0), (73, 1), (93, 4),
            (10, 0), (20, 0), (10, 10), (20, 0), (10, 10), (20, 10), (10, 0), (20, 10), (97, 0),
            (75, 0), (76, 0), (52, 0), (41, 1), (77, 0), (78, 1), (53, 0), (43, 0), (44, 0), (45, 0), (46, 0),
            (79, 0)),                                                                                   # zero offset
        raw((0, "MESH"), (100, "AcDbEntity"), (8, "BAD"), (100, "AcDbSubDMesh"), (71, 2), (72, 0), (91, 0),
            (92, 3), (10, 0), (20, 0), (30, 0), (10, 1), (20, 0), (30, 0), (10, 1), (20, 1), (30, 0),
            (93, 4), (90, 3), (90, 0), (90, 1), (90, 7), (94, 0), (95, 0), (90, 0)),                    # index 7
        raw((0, "HATCH"), (100, "AcDbEntity"), (8, "BOWTIE"), (100, "AcDbHatch"), (10, 0), (20, 0), (30, 0),
            (2, "SOLID"), (70, 1), (71, 0), (91, 1), (92, 3), (72, 0), (73, 1), (93, 4),
            (10, 0), (20, 0), (10, 4), (20, 4), (10, 4), (20, 0), (10, 0), (20, 4), (97, 0), (75, 0), (76, 1)),
    ]
    chunk = "word \\fArial;x{\\H2;y} "
    big = chunk * (1_000_000 // len(chunk) + 1)
    groups = [(3, big[i:i + 250]) for i in range(0, len(big), 250)]
    bad.append(raw((0, "MTEXT"), (100, "AcDbEntity"), (8, "BIGTEXT"), (100, "AcDbMText"), (10, 0), (20, 0), (30, 0),
                   (40, 1), (41, 200), (71, 1), *groups, (1, "end")))
    text = path.read_text()
    at = text.rfind("ENDSEC", 0, text.index("OBJECTS"))
    at = text.rfind("\n", 0, text.rfind("\n", 0, at)) + 1
    path.write_text(text[:at] + "".join(bad) + text[at:])


# ------------------------------------------------------------------------------------------
# Translating and reading back.

def translate(vorandel, work, src, target):
    name = "G"
    shutil.copy(src, work / (name + ".DXF"))
    out = work / (name + "$.DXF")
    if out.exists():
        out.unlink()
    start = time.monotonic()
    r = subprocess.run([vorandel, str(target), name], cwd=work, capture_output=True, timeout=300)
    seconds = time.monotonic() - start
    report = r.stderr.decode("latin-1")
    check(r.returncode == 0, "%s target %d: exit code %d" % (src.name, target, r.returncode))
    check(out.exists(), "%s target %d: no output" % (src.name, target))
    return out, report, seconds


def on(msp, layer, kind=None):
    return [e for e in msp if e.dxf.layer == layer and (kind is None or e.dxftype() == kind)]


def check_no_exponents(path):
    lines = path.read_bytes().split(b"\r\n")
    in_entities = False
    for i in range(0, len(lines) - 1, 2):
        code, value = lines[i].strip(), lines[i + 1]
        if code == b"2" and value in (b"ENTITIES", b"BLOCKS"):
            in_entities = True
        if in_entities and code.isdigit() and 10 <= int(code) < 60 and re.search(rb"[eE]", value):
            return check(False, "exponent in %s: %r" % (path.name, value))
    return True


def check_good(vorandel, work):
    src = work / "good.dxf"
    good_drawing(src)
    for target in (1, 2, 3, 4, 5):
        out, report, _ = translate(vorandel, work, src, target)
        try:
            doc = ezdxf.readfile(out)
        except Exception as exc:  # noqa: BLE001 - any failure to read is the finding
            check(False, "good drawing target %d: ezdxf cannot read the output: %s" % (target, exc))
            continue
        if target != 5:
            continue
        first = out.read_bytes()
        again, _, _ = translate(vorandel, work, src, target)
        check(again.read_bytes() == first, "two translations of the same drawing differ")
        check("converted" in report and "4 ELLIPSE" in report and "4 SPLINE" in report and "4 HATCH" in report,
              "report line lacks the conversions: %r" % report)
        check("left out" not in report or "XLINE" not in report, "XLINE left out: %r" % report)
        check_no_exponents(out)
        msp = doc.modelspace()
        check_curves(doc, msp)
        check_fills(msp)
        check_texts(doc, msp)
        check_rest(msp)
        check_attributes(msp)


def poly_on(msp, layer):
    ps = [Poly(e) for e in on(msp, layer, "POLYLINE")]
    check(len(ps) >= 1, "no POLYLINE on " + layer)
    return ps


def check_curves(doc, msp):
    cases = [
        ("ELL_FULL", lambda t: ellipse_point((10, 10, 0), (40, 10, 0), 0.5, t), 0, 2 * math.pi, True),
        ("ELL_ARC", lambda t: ellipse_point((0, 0, 0), (3, 4, 0), 0.3, t), 5.5, 0.8 + 2 * math.pi, True),
        ("ELL_TILT", lambda t: ellipse_point((0, 0, 5), (10, 0, 0), 0.6, t, (0, 1, 1)), 0, 2 * math.pi, False),
    ]
    src = ezdxf.readfile(pathlib.Path(WORK) / "good.dxf").modelspace()
    for layer in ("SPL_CTRL", "SPL_RAT", "SPL_3D"):
        s = on(src, layer, "SPLINE")[0]
        knots = list(s.knots)
        ctrl = [tuple(p) for p in s.control_points]
        weights = list(s.weights)
        deg = s.dxf.degree
        t0, t1 = knots[deg], knots[len(ctrl)]
        cases.append((layer, (lambda d, k, c, w, e: lambda t: nurbs_point(d, k, c, w, min(t, e)))(
            deg, knots, ctrl, weights, t1 - 1e-12 * (t1 - t0)), t0, t1, layer != "SPL_3D"))
    for layer, curve, t0, t1, planar in cases:
        ps = poly_on(msp, layer)
        if not ps:
            continue
        p = ps[0]
        check(p.planar == planar, "%s: planar %s, expected %s" % (layer, p.planar, planar))
        if not planar:
            check(all(b == 0 for b in p.bulges), layer + ": bulges on a 3D polyline")
        out, back, tol = deviation(curve, t0, t1, p)
        check(out <= tol * 1.0001, "%s: curve strays %.6g from the polyline (tolerance %.6g)" % (layer, out, tol))
        check(back <= tol * 1.0001, "%s: polyline strays %.6g from the curve (tolerance %.6g)" % (layer, back, tol))
        check(len(p.points) <= 10000, layer + ": more than 10000 vertices")
    # Fit points: the polyline passes through them.
    fit = [tuple(p) for p in on(src, "SPL_FIT", "SPLINE")[0].fit_points]
    ps = poly_on(msp, "SPL_FIT")
    if ps:
        worst = max(ps[0].distance(f) for f in fit)
        check(worst <= 0.001, "SPL_FIT: fit point %.6g from the polyline" % worst)
    # Inside the block definition too.
    blk = doc.blocks.get("CURVES")
    check(blk is not None and any(e.dxftype() == "POLYLINE" for e in blk), "no POLYLINE in block CURVES")
    check(blk is not None and any(e.dxftype() == "TEXT" for e in blk), "no TEXT in block CURVES")


def inside(rings, p):
    c = False
    for r in rings:
        for i in range(len(r)):
            a, b = r[i], r[(i + 1) % len(r)]
            if (a[1] > p[1]) != (b[1] > p[1]) and p[0] < a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]):
                c = not c
    return c


def ring_dist(rings, p):
    return min(segdist(p, r[i], r[(i + 1) % len(r)]) for r in rings for i in range(len(r)))


def solid_area(s):
    p = [s.dxf.vtx0, s.dxf.vtx1, s.dxf.vtx2, s.dxf.vtx3]
    # Corners 1 2 along the bottom, 3 4 along the top: the quadrilateral 1-2-4-3.
    q = [p[0], p[1], p[3], p[2]]
    return abs(sum(q[i][0] * q[(i + 1) % 4][1] - q[(i + 1) % 4][0] * q[i][1] for i in range(4))) / 2


def check_fills(msp):
    circle_hole = [(15 + 5 * math.cos(a), 5 + 5 * math.sin(a)) for a in (i * math.pi / 2000 for i in range(4000))]
    # The hole of bulges 0.5 from (10, 5) to (20, 5) and back: two arcs of 4 atan(0.5).
    sweep = 4 * math.atan(0.5)
    r = 5 / math.sin(sweep / 2)
    seg = r * r / 2 * (sweep - math.sin(sweep))
    hole = 2 * seg  # two circular segments on a chord of 10 (the chord itself has no area)
    fills = [
        ("H_SOLID", 600 - hole, [[(0, 0), (30, 0), (30, 20), (0, 20)]]),
        ("H_EDGES", 20 * 20 + math.pi * 100 / 2 + math.pi * 10 * 5 / 2, None),
        ("H_GRADIENT", 50, [[(80, 0), (90, 0), (90, 10)]]),
        ("MPOLY", 100, [[(100, 0), (110, 0), (110, 10), (100, 10)]]),
    ]
    del circle_hole
    for layer, area, rings in fills:
        solids = on(msp, layer, "SOLID")
        check(len(solids) > 0, layer + ": no SOLID")
        got = sum(solid_area(s) for s in solids)
        check(abs(got - area) <= area * 0.001, "%s: SOLIDs cover %.6f, the region %.6f" % (layer, got, area))
        if rings:
            for s in solids:
                c = [(sum(v[0] for v in (s.dxf.vtx0, s.dxf.vtx1, s.dxf.vtx2, s.dxf.vtx3)) / 4,
                      sum(v[1] for v in (s.dxf.vtx0, s.dxf.vtx1, s.dxf.vtx2, s.dxf.vtx3)) / 4)]
                check(inside(rings, c[0]) or ring_dist(rings, c[0]) < 1e-6, "%s: a SOLID outside the region" % layer)
    check(all(s.dxf.color == 5 for s in on(msp, "MPOLY", "SOLID")), "MPOLY: SOLIDs not in the fill colour")
    rings = [[(40, 0), (70, 0), (70, 20), (40, 20)], [(50, 5), (60, 5), (60, 15), (50, 15)]]
    lines = on(msp, "H_PATTERN", "LINE")
    check(len(lines) > 20, "H_PATTERN: %d LINEs" % len(lines))
    total = 0
    for ln in lines:
        a, b = ln.dxf.start, ln.dxf.end
        total += math.dist(a, b)
        for t in (0.0, 0.5, 1.0):
            m = (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)
            check(inside(rings, m) or ring_dist(rings, m) < 1e-6, "H_PATTERN: a line outside the region at %r" % (m,))
    spacing = 3.175 * 0.5  # ANSI31 in millimetres, at scale 0.5
    check(abs(total * spacing - 500) < 500 * 0.05, "H_PATTERN: %.3f of lines at spacing %.4f over an area of 500" % (total, spacing))


def check_texts(doc, msp):
    texts = on(msp, "MTEXT1", "TEXT")
    words = " ".join(t.dxf.text for t in texts)
    check(words == "The quick brown fox jumps over the lazy dog and 1/2 more", "MTEXT1 words: %r" % words)
    check(len(texts) >= 3, "MTEXT1: %d lines, the width makes at least three" % len(texts))
    for t in texts:
        check(t.dxf.halign == 1 and t.dxf.valign == 2, "MTEXT1: not centred in the middle")
        check(abs(t.dxf.align_point[0] - 100) < 1e-9, "MTEXT1: line not centred on the insertion point")
    ys = [t.dxf.align_point[1] for t in texts]
    check(abs((ys[0] + ys[-1]) / 2 - 100) < 1e-9 and all(a > b for a, b in zip(ys, ys[1:])),
          "MTEXT1: lines not stacked around the insertion point: %r" % ys)
    tol = [t.dxf.text for t in on(msp, "TOL1", "TEXT")]
    check(tol == ["j | 0.5 | A"], "TOL1: %r" % tol)
    ml = [t.dxf.text for t in on(msp, "MLEADER1", "TEXT")]
    check(ml == ["Item 7"], "MLEADER1 text: %r" % ml)
    check(len(on(msp, "MLEADER1", "POLYLINE")) >= 1, "MLEADER1: no leader line")


def check_attributes(msp):
    ins = [i for i in msp.query("INSERT") if i.dxf.name == "TAGGED"]
    check(len(ins) == 1, "no INSERT of TAGGED")
    if ins:
        got = [(a.dxf.tag, a.dxf.text) for a in ins[0].attribs]
        check(got == [("NOTE", "first line"), ("NOTE_2", "second line"), ("NOTE_3", "third")],
              "multi-line attribute: %r" % got)
        ys = [a.dxf.align_point[1] for a in ins[0].attribs]
        check(all(a > b for a, b in zip(ys, ys[1:])), "multi-line attribute: lines not one below the other")


def check_rest(msp):
    lead = poly_on(msp, "LEADER1")
    if lead:
        check([p[:2] for p in lead[0].points] == [(0, 100), (10, 110), (20, 110)], "LEADER1: %r" % lead[0].points)
    check(len(on(msp, "LEADER1", "SOLID")) == 1, "LEADER1: no arrowhead")
    ml = poly_on(msp, "MLINE1")
    check(len(ml) >= 2, "MLINE1: %d element lines" % len(ml))
    xl = on(msp, "XLINES", "LINE")
    check(len(xl) == 2, "XLINES: %d LINEs" % len(xl))
    for ln in xl:
        for p in (ln.dxf.start, ln.dxf.end):
            check(-10 - 1e-9 <= p[0] <= 250 + 1e-9 and -10 - 1e-9 <= p[1] <= 250 + 1e-9, "XLINES: end outside the extents")
    meshes = on(msp, "MESH1", "POLYLINE")
    check(len(meshes) == 1 and meshes[0].is_poly_face_mesh, "MESH1: no polyface mesh")
    if meshes:
        faces = [v for v in meshes[0].vertices if v.dxf.flags & 128 and not v.dxf.flags & 64]
        vertices = [v for v in meshes[0].vertices if v.dxf.flags & 64]
        check(len(vertices) == 6 and len(faces) == 3, "MESH1: %d vertices, %d faces" % (len(vertices), len(faces)))
        for f in faces:
            idx = [f.dxf.get(k, 0) for k in ("vtx0", "vtx1", "vtx2", "vtx3")]
            check(all(abs(i) <= 6 for i in idx) and sum(1 for i in idx if i) >= 3, "MESH1: face %r" % idx)


def check_bad(vorandel, work):
    src = work / "bad.dxf"
    bad_drawing(src)
    for target in (5, 4, 1):
        out, report, seconds = translate(vorandel, work, src, target)
        check(seconds < 60, "bad drawing target %d took %.1f s" % (target, seconds))
        try:
            doc = ezdxf.readfile(out)
        except Exception as exc:  # noqa: BLE001
            check(False, "bad drawing target %d: ezdxf cannot read the output: %s" % (target, exc))
            continue
        m = re.search(r"left out ([^;]*)", report)
        left = m.group(1) if m else ""
        check("4 SPLINE" in left and "2 HATCH" in left and "1 MESH" in left,
              "bad drawing target %d: left out %r (report %r)" % (target, left, report))
        conv = re.search(r"converted ([^;]*)", report)
        check(conv and "1 HATCH" in conv.group(1) and "1 MTEXT" in conv.group(1),
              "bad drawing target %d: converted %r" % (target, conv.group(1) if conv else None))
        if target == 5:
            msp = doc.modelspace()
            check(len(on(msp, "BAD")) == 0, "bad entities drawn")
            bow = on(msp, "BOWTIE", "SOLID")
            check(abs(sum(solid_area(s) for s in bow) - 8) < 0.008, "BOWTIE: even-odd area")
            check(len(on(msp, "BIGTEXT", "TEXT")) > 1000, "BIGTEXT: a megabyte of text gives many lines")
        deleted = work / "G.DEL"
        del deleted  # the command line keeps no deleted-entity file


def check_samples(vorandel, work):
    root = os.environ.get("VORANDEL_SAMPLES")
    if not root:
        print("VORANDEL_SAMPLES not set: the sample drawings are not translated")
        return
    for src in sorted(pathlib.Path(root, "newer").glob("*.dxf")):
        for target in (1, 2, 3, 4, 5):
            out, report, _ = translate(vorandel, work, src, target)
            try:
                ezdxf.readfile(out)
            except Exception as exc:  # noqa: BLE001
                check(False, "%s target %d: ezdxf cannot read the output: %s" % (src.name, target, exc))


WORK = None


def main():
    global WORK
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorandel", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    WORK = str(work)
    check_good(args.vorandel, work)
    check_bad(args.vorandel, work)
    check_samples(args.vorandel, work)
    if FAILS:
        print("%d checks failed" % len(FAILS), file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
