#!/usr/bin/env python3
"""Writes demo.replay: two minutes of a quiet book for EUR/USD and USD/JPY,
twenty price levels a side, about twenty changes a second each. Fixed seed,
so the same file comes out every time."""
import random

INSTRUMENTS = [("EUR/USD", 1.10000, 5), ("USD/JPY", 110.000, 3)]
LEVELS = 20
SECONDS = 120
RATE = 20

rng = random.Random(7)
lines = ["# A recorded demo book: <ms> <instrument> <event> ...", ""]
for name, mid0, digits in INSTRUMENTS:
    point = 10.0 ** -digits
    lines.append(f"0 {name} reset")
    for side in ("bid", "ask"):
        for level in range(LEVELS):
            price = mid0 - (level + 1) * point if side == "bid" else mid0 + (level + 1) * point
            key = f"{side[0]}{price:.{digits}f}"
            lines.append(f"0 {name} upsert {key} {side} {price:.{digits}f} {rng.randint(5, 80) / 10:.1f}")

events = []
for name, mid0, digits in INSTRUMENTS:
    point = 10.0 ** -digits
    for tick in range(SECONDS * RATE):
        ms = tick * 1000 // RATE + rng.randint(0, 1000 // RATE - 1)
        side = rng.choice(("bid", "ask"))
        level = min(int(rng.expovariate(0.25)), LEVELS - 1)
        price = mid0 - (level + 1) * point if side == "bid" else mid0 + (level + 1) * point
        key = f"{side[0]}{price:.{digits}f}"
        if rng.random() < 0.05:
            events.append((ms, f"{ms} {name} remove {key}"))
        else:
            events.append((ms, f"{ms} {name} upsert {key} {side} {price:.{digits}f} {rng.randint(5, 120) / 10:.1f}"))
events.sort(key=lambda e: e[0])
lines += [text for _, text in events]
with open("demo.replay", "w") as out:
    out.write("\n".join(lines) + "\n")
