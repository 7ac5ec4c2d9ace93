#!/usr/bin/env python3
"""Remake the example working directories examples/basic and examples/invert.

basic: a synthetic data set in a uniform model (Vp 6.0 km/s, Vp/Vs 1.75): eight stations,
four earthquakes, one blast and one shot. Travel times are distance over velocity along
straight rays, computed in the program's own model frame from the rounded station and
event coordinates written to the files. The earthquake headers carry trial positions and
origin times away from the true ones, the blast header a trial origin time; the true
hypocentres are written to hypocentres.true. The run locates the events only (nitmax 0):
its 72 readings are far too few to invert for the 200 node parameters of the grid.

invert: a data set for a run that inverts. The true model has a P velocity that grows
linearly with depth (5.5 km/s at sea level, 0.05 km/s per km) and Vp/Vs 1.75, and every
station has a P delay; arrival times are the closed-form first-arrival times of that
model, t = acosh(1 + g^2 R^2 / (2 v1 v2)) / g, plus the delay. The starting model is
uniform (Vp 6.0 km/s, Vp/Vs 1.70) with no delays, and the run inverts for P velocity,
Vp/Vs and station delays in a few steps while it relocates the earthquakes. The true
model, delays and hypocentres are written to truth.txt.
"""
import math
import os
import struct

VP = 6.0
VPVS = 1.75
ORIGIN = (36, 0.0, 120, 0.0)  # latitude deg, min (north), longitude deg, min (west)

STATIONS = [  # name, x (km, west), y (km, north), elevation (m)
    ("ST01", 0.0, 0.0, 200), ("ST02", 20.0, 5.0, 350), ("ST03", -18.0, 12.0, 150),
    ("ST04", 5.0, -22.0, 600), ("ST05", -10.0, -15.0, 50), ("ST06", 15.0, 20.0, 800),
    ("ST07", -22.0, -3.0, 300), ("ST08", 8.0, 10.0, 450),
]
# true x, y, z (km), origin seconds; trial offsets dx, dy, dz (km), dt (s)
EARTHQUAKES = [
    ((2.0, 3.0, 8.0, 30.00), (1.5, -1.0, 2.0, 0.40)),
    ((-5.0, 6.0, 12.0, 12.50), (-1.0, 1.5, -3.0, -0.30)),
    ((7.0, -4.0, 5.5, 45.20), (2.0, 1.0, 1.5, 0.25)),
    ((-3.0, -8.0, 15.0, 5.75), (-1.5, -2.0, -2.0, 0.50)),
]
BLASTS = [((10.0, 2.0, 0.5, 20.00), (0.0, 0.0, 0.0, 0.35))]
SHOTS = [((-8.0, 12.0, 0.0, 40.00), (0.0, 0.0, 0.0, 0.0))]
S_STATIONS = {"ST01", "ST03", "ST05", "ST08"}  # stations with an S-P reading

XGRID = [-300.0, -30.0, -10.0, 0.0, 10.0, 30.0, 300.0]
YGRID = [-300.0, -30.0, -10.0, 0.0, 10.0, 30.0, 300.0]
ZGRID = [-50.0, 0.0, 5.0, 10.0, 20.0, 300.0]

CNTL = """\
4 1 1 1.0 3 1 0
10 0.5 0.01 0.005 0.0 5.0 0.03 1.0
2.0 0.5 0.1 0 20.0 20.0 10.0 0.5
0 2 0 0.0005 0 0.002 0
50.0 100.0 0.5 1.0 1.5
5 1 1.0 1.5
1.3 0.0005 10 5
1 1 0
0 0.0 0.0
"""

DEG = 0.017453292


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


class Frame:
    """The program's short-distance conversion (origin, then point to x, y and back)."""

    def __init__(self, latd, latm, lond, lonm):
        def signed(d, m):
            v = 60.0 * abs(d) + m
            return -v if d < 0 else v

        olat, olon = signed(latd, latm), signed(lond, lonm)
        lat1 = math.atan(0.99330647 * math.tan(olat * DEG / 60))
        lat2 = math.atan(0.99330647 * math.tan((olat + 1) * DEG / 60))
        r = f32(6378.163) * (1 - f32(0.0033527794) * math.sin(lat1) ** 2)
        self.kmlat = f32(r * (lat2 - lat1))
        lonkm = r * math.acos(1 - math.cos(lat1) ** 2 * (1 - math.cos(DEG / 60)))
        self.kmlon = f32(lonkm / math.cos(lat1))
        self.olat, self.olon = f32(olat), f32(olon)

    def xy(self, latd, latm, lond, lonm):
        def signed(d, m):
            v = abs(60.0 * d + m)
            return -v if (d < 0 or (d == 0 and m < 0)) else v

        plat, plon = signed(latd, f32(latm)), signed(lond, f32(lonm))
        g = math.atan(0.99330647 * math.tan((plat + self.olat) * DEG / 120))
        return f32((plon - self.olon) * self.kmlon * math.cos(g)), f32((plat - self.olat) * self.kmlat)

    def latlon(self, x, y):
        plat = self.olat + y / self.kmlat
        g = math.atan(0.99330647 * math.tan((self.olat + plat) * DEG / 120))
        plon = self.olon + x / (self.kmlon * math.cos(g))
        latd, lond = int(plat / 60), int(plon / 60)
        return latd, round(plat - 60 * latd, 2), lond, round(plon - 60 * lond, 2)


def header(sec, pos, depth, mag):
    latd, latm, lond, lonm = pos
    return f"990115 10{23:2d} {sec:5.2f}{latd:3d}N{latm:5.2f} {lond:3d}W{lonm:5.2f}{depth:7.2f}{mag:7.2f}"


def straight_time(a, b):
    """Time along the straight ray in the uniform model of the basic example."""
    return math.dist(a, b) / VP


def readings(stations, ex, ey, ez, t_arrival_rel, ptime=straight_time, vpvs=VPVS, s_stations=S_STATIONS,
             delays=None):
    """Reading records (14-column layout, six groups per record) and the end record."""
    groups = []
    for name, sx, sy, sz in stations:
        tp = ptime((sx, sy, sz), (ex, ey, ez))
        delay = delays.get(name, 0.0) if delays else 0.0
        groups.append(f"{name}IP 0{tp + delay + t_arrival_rel:6.2f}")
        if name in s_stations:
            groups.append(f"{name}ES 0{tp * (vpvs - 1.0):6.2f}")
    lines = ["".join(groups[i:i + 6]) for i in range(0, len(groups), 6)]
    return lines + ["0"]


def event_file(frame, stations, events, truth, kind, **trace):
    out = []
    for n, ((x, y, z, t0), (dx, dy, dz, dt)) in enumerate(events, 1):
        true_pos = frame.latlon(x, y)
        ex, ey = frame.xy(*true_pos)
        trial_pos = frame.latlon(x + dx, y + dy)
        trial_sec = t0 + dt
        out.append(header(trial_sec, trial_pos, z + dz, 2.0 + 0.1 * n))
        # times in the file are counted from the header's origin seconds
        out += readings(stations, ex, ey, z, t0 - trial_sec, **trace)
        truth.append(f"{kind} {n} x={ex:.3f} y={ey:.3f} z={z:.2f} origin_sec={t0:.2f}")
    return "\n".join(out) + "\n"


def station_file(frame, stations):
    """The station list and the stations as placed in the model frame."""
    stns = [f"{ORIGIN[0]} {ORIGIN[1]:.2f} {ORIGIN[2]} {ORIGIN[3]:.2f} 0.0 0", f"{len(stations)}"]
    placed = []
    for name, x, y, elev in stations:
        latd, latm, lond, lonm = frame.latlon(x, y)
        stns.append(f"  {name}{latd:2d}N{latm:5.2f}{lond:4d}W{lonm:5.2f}{elev:5d}{0.0:5.2f}{0.0:5.2f} 0")
        sx, sy = frame.xy(latd, latm, lond, lonm)
        placed.append((name, sx, sy, -elev * 0.001))
    return "\n".join(stns) + "\n", placed


def model_file(xgrid, ygrid, zgrid, vp, vpvs):
    """A model file with no fixed node; vp and vpvs give the node values by depth."""
    mod = [f"{1.0:4.1f}{len(xgrid):3d}{len(ygrid):3d}{len(zgrid):3d}"]
    for axis in (xgrid, ygrid, zgrid):
        mod.append(" ".join(f"{v:.1f}" for v in axis))
    mod.append("  0  0  0")
    for value in (vp, vpvs):
        for z in zgrid:
            for _ in ygrid:
                mod.append(" ".join(f"{value(z):.2f}" for _ in xgrid))
    return "\n".join(mod) + "\n"


def write_dir(name, files):
    outdir = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    os.makedirs(outdir, exist_ok=True)
    for fname, text in files.items():
        with open(os.path.join(outdir, fname), "w") as f:
            f.write(text)


def make_basic():
    frame = Frame(*ORIGIN)
    stns, placed = station_file(frame, STATIONS)
    truth = []
    files = {
        "CNTL": CNTL,
        "stns": stns,
        "MOD": model_file(XGRID, YGRID, ZGRID, lambda z: VP, lambda z: VPVS),
        "EQKS": event_file(frame, placed, EARTHQUAKES, truth, "earthquake"),
        "BLAS": event_file(frame, placed, BLASTS, truth, "blast"),
        "SHOT": event_file(frame, placed, SHOTS, truth, "shot"),
    }
    files["hypocentres.true"] = "\n".join(truth) + "\n"
    write_dir("basic", files)


# The inverting example: true model v(z) = INV_V0 + INV_G z, Vp/Vs INV_VPVS, P delays.
INV_V0, INV_G, INV_VPVS = 5.5, 0.05, 1.75
INV_START_VP, INV_START_VPVS = 6.0, 1.70
INV_STATIONS = [  # name, x (km, west), y (km, north), elevation (m), true P delay (s)
    ("ST01", 0.0, 0.0, 200, 0.04), ("ST02", 20.0, 5.0, 350, -0.03), ("ST03", -18.0, 12.0, 150, 0.02),
    ("ST04", 5.0, -22.0, 600, 0.05), ("ST05", -10.0, -15.0, 50, -0.02), ("ST06", 15.0, 20.0, 800, 0.03),
    ("ST07", -22.0, -3.0, 300, -0.04), ("ST08", 8.0, 10.0, 450, 0.01), ("ST09", 26.0, -14.0, 250, -0.01),
    ("ST10", -6.0, 24.0, 500, 0.02), ("ST11", -26.0, -20.0, 100, 0.0), ("ST12", 12.0, -6.0, 400, -0.02),
]
INV_S_STATIONS = {"ST01", "ST03", "ST05", "ST07", "ST08", "ST10", "ST12"}
# 20 earthquakes on a spiral beneath the network, 3 to 16 km deep; trial positions and
# origin times a little away from the true ones.
INV_EARTHQUAKES = [
    ((round((3.0 + 1.1 * n) * math.cos(2.4 * n), 2), round((3.0 + 1.1 * n) * math.sin(2.4 * n), 2),
      3.0 + (7 * n) % 14, round(5.0 + 2.5 * n, 2)),
     ((-1.0) ** n * 1.5, 1.0 - 0.1 * n, 1.5 if n % 3 else -1.5, 0.3 * (-1.0) ** (n // 2)))
    for n in range(20)
]
INV_SHOTS = [((-8.0, 12.0, 0.0, 40.00), (0.0, 0.0, 0.0, 0.0)), ((14.0, -16.0, 0.0, 15.00), (0.0, 0.0, 0.0, 0.0))]
INV_XGRID = [-300.0, -15.0, 0.0, 15.0, 300.0]
INV_YGRID = [-300.0, -15.0, 0.0, 15.0, 300.0]
INV_ZGRID = [-50.0, 0.0, 5.0, 10.0, 18.0, 300.0]
INV_CNTL = """\
20 2 0 1.0 3 1 0
10 0.5 0.01 0.005 -2.0 5.0 0.03 1.0
10.0 0.5 0.1 0 5.0 20.0 5.0 0.5
1 2 4 0.0005 0 0.002 0
50.0 100.0 0.5 1.0 1.5
5 1 1.0 1.5
1.3 0.0005 10 5
1 1 1
0 0.0 0.0
"""


def gradient_time(a, b):
    """First-arrival time in the linear-gradient model of the inverting example."""
    v1, v2 = INV_V0 + INV_G * a[2], INV_V0 + INV_G * b[2]
    r2 = sum((p - q) ** 2 for p, q in zip(a, b))
    return math.acosh(1.0 + INV_G * INV_G * r2 / (2.0 * v1 * v2)) / INV_G


def make_invert():
    frame = Frame(*ORIGIN)
    stns, placed = station_file(frame, [s[:4] for s in INV_STATIONS])
    delays = {s[0]: s[4] for s in INV_STATIONS}
    trace = dict(ptime=gradient_time, vpvs=INV_VPVS, s_stations=INV_S_STATIONS, delays=delays)
    truth = [f"true model: Vp = {INV_V0} + {INV_G} * z km/s (z in km, down), Vp/Vs = {INV_VPVS}"]
    truth += [f"station {s[0]} P delay {s[4]:+.2f} s" for s in INV_STATIONS]
    files = {
        "CNTL": INV_CNTL,
        "stns": stns,
        "MOD": model_file(INV_XGRID, INV_YGRID, INV_ZGRID, lambda z: INV_START_VP, lambda z: INV_START_VPVS),
        "EQKS": event_file(frame, placed, INV_EARTHQUAKES, truth, "earthquake", **trace),
        "SHOT": event_file(frame, placed, INV_SHOTS, truth, "shot", **trace),
    }
    files["truth.txt"] = "\n".join(truth) + "\n"
    write_dir("invert", files)


def main():
    make_basic()
    make_invert()


if __name__ == "__main__":
    main()
