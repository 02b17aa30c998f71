#!/usr/bin/env python3
"""Writes dsm_vectors.inc: expected results of the multi-precision number
operations, computed with Python's own integers so that the tests compare the
library against arithmetic it does not share.

Run once and check in the output:  python3 make_dsm_vectors.py > dsm_vectors.inc

Numbers are written as signed hexadecimal ("-1f", "0"); the tests read and
write magnitude bytes themselves to compare. Python's // and % round toward
minus infinity, so the truncating quotient and the library's remainder rule
are computed from the magnitudes explicitly.
"""

import random

RNG = random.Random(17)


def rand_digits(n):
    return RNG.randrange(10 ** (n - 1), 10 ** n)


# Magnitudes at the limits the store meets, and a few ordinary ones.
LIMITS = [
    0, 1, 2, 7, 255, 256,
    2 ** 31, 2 ** 32 - 1,
    2 ** 63 - 1, 2 ** 63, 2 ** 64 - 1, 2 ** 64,
    10 ** 19, 10 ** 38 - 1, 10 ** 38, 2 ** 128 - 1, 2 ** 128,
    10 ** 240 - 1, 10 ** 240,
]
ORDINARY = [rand_digits(n) for n in (5, 20, 30, 39, 77, 120, 200)]
CORE = [0, 1, 2 ** 63, 2 ** 64, 10 ** 38, 10 ** 240]

# Divisions that reach the rare steps of a long division in 64-bit limbs
# (the top limb of the window equal to the divisor's, the estimate's
# remainder outgrowing a limb, the add-back after a quotient limb one too
# large), found by searching operands built from 0, 1, 2^63 and 2^64 - 1.
LONG_DIVISION_EDGES = [
    (0x7fffffffffffffffffffffffffffffff00000000000000038000000000000001, 0x10000000000000003),
    (0x280000000000000000000000000000003, 0x37fffffffffffffff),
    (0x7fffffffffffffff7fffffffffffffff800000000000000080000000000000018000000000000000,
     0x7fffffffffffffffffffffffffffffff8000000000000001),
    (0x800000000000000100000000000000007fffffffffffffff, 0x100000000000000020000000000000001),
    (0x3ffffffffffffffff00000000000000030000000000000003, 0x300000000000000000000000000000003),
    (0x800000000000000100000000000000030000000000000003ffffffffffffffff,
     0x80000000000000010000000000000003fffffffffffffffe),
]

# A quotient limb whose first estimate is two too large, so that the
# estimate's correction is needed before the single add-back.
ESTIMATE_TWO_TOO_LARGE = [
    (0x800000000000000080000000000000000000000000000003fffffffffffffffe,
     0x8000000000000001fffffffffffffffe),
]


def hx(v):
    return ("-" if v < 0 else "") + format(abs(v), "x")


def mag_bytes(m):
    """Little-endian bytes of a magnitude, at least one."""
    out = []
    while True:
        out.append(m & 0xFF)
        m >>= 8
        if m == 0:
            return out


def signs_of(m):
    return [1] if m == 0 else [1, -1]


def compare_mag(a, b):
    """Mds_DsmCompareMag: used-length difference, else the first unequal byte."""
    x, y = mag_bytes(abs(a)), mag_bytes(abs(b))
    if len(x) != len(y):
        return len(x) - len(y)
    for i in range(len(x) - 1, -1, -1):
        if x[i] != y[i]:
            return x[i] - y[i]
    return 0


def divide(a, b):
    """(floor quotient, truncated quotient, remainder) as the library defines them."""
    if b == 0:
        return 0, 0, 0
    negative = (a < 0) != (b < 0)
    q, r = abs(a) // abs(b), abs(a) % abs(b)
    trunc_q = -q if negative else q
    rem = -r if negative else r
    floor_q = -(q + 1) if negative and r != 0 else trunc_q
    assert floor_q == a // b, (a, b)  # the sign rule is floor division
    return floor_q, trunc_q, rem


SIGN_PAIRS = [(1, 1), (-1, 1), (1, -1), (-1, -1)]


def binary_cases():
    """Every sign combination over the limits; one combination, in turn, elsewhere."""
    pairs = [(x, y, SIGN_PAIRS) for x in CORE for y in CORE]
    turn = 0

    def add(x, y):
        nonlocal turn
        pairs.append((x, y, [SIGN_PAIRS[turn % 4]]))
        turn += 1

    for x in LIMITS + ORDINARY:
        for y in (1, 255, 2 ** 64 - 1, 10 ** 38):
            add(x, y)
    pool = LIMITS + ORDINARY
    for _ in range(24):
        add(RNG.choice(pool), RNG.choice(pool))
    for x, y in LONG_DIVISION_EDGES:
        add(x, y)
    # near-equal magnitudes exercise the quotient estimate's corrections
    for n in (17, 38, 120, 240):
        v = rand_digits(n)
        for x, y in [(v, v), (v, v - 1), (v - 1, v), (v * v + v - 1, v), (2 ** (3 * n) - 1, 2 ** (3 * n // 2) + 1)]:
            add(x, y)
    for x, y in ESTIMATE_TWO_TOO_LARGE:
        add(x, y)
    cases = []
    seen = set()
    for x, y, combos in pairs:
        for sx, sy in combos:
            a, b = (sx if x else 1) * x, (sy if y else 1) * y
            if (a, b) in seen:
                continue
            seen.add((a, b))
            fq, tq, r = divide(a, b)
            cases.append((a, b, a + b, a - b, a * b, fq, tq, r, compare_mag(a, b)))
    return cases


def shift_cases():
    cases = []
    for m in LIMITS + ORDINARY[:3]:
        used = len(mag_bytes(m))
        for i, k in enumerate(sorted({0, 1, 7, 9, 63, 64, 65, 8 * used - 1, 8 * used})):
            s = -1 if m and i % 2 else 1
            cases.append((s * m, k, s * (m >> k) if (m >> k) else 0))
    return cases


def power(a, b):
    if a == 0:
        return 0
    if b == 0:
        return 1
    if abs(a) == 1:
        return -1 if a < 0 and b % 2 else 1
    return a ** b


def pow_cases():
    bases = [0, 1, -1, 2, -2, 3, 10, -10, 255, 256, 2 ** 63, -(10 ** 19)]
    exps = [0, 1, 2, 3, 5, 8, 40, 63, 64, 100]
    return [(a, b, power(a, b)) for a in bases for b in exps if len(hx(power(a, b))) < 700]


def to_int_cases():
    cases = []
    for m in LIMITS + ORDINARY[:4] + [2 ** 31 - 1, 2 ** 31 + 1, 2 ** 63 + 1, 2 ** 64 + 2 ** 63, 2 ** 32 + 5]:
        for s in signs_of(m):
            low32 = m & 0xFFFFFFFF
            low64 = m & 0xFFFFFFFFFFFFFFFF
            v32 = low32 & 0x7FFFFFFF
            v64 = low64 & 0x7FFFFFFFFFFFFFFF
            if s < 0:
                v32 = -(2 ** 31) if m == 2 ** 31 else -v32
                v64 = -(2 ** 63) if m == 2 ** 63 else -v64
            cases.append((s * m, v32, v64, low64))
    return cases


def digits_of(m):
    return len(str(m))


def dec_str_cases():
    """(text, expected or None for StringEmpty)."""
    cases = [
        ("0", 0), ("-0", 0), ("000", 0), ("007", 7), ("+42", 42), ("  -13", -13),
        ("12abc", 12), ("-0x1F", 0), ("1 2", 1), ("", None), ("-", None), ("   ", None),
        ("+", None), ("abc", None), ("--1", None), (" - 5", None),
    ]
    for m in LIMITS + ORDINARY:
        for s in signs_of(m):
            cases.append((("-" if s < 0 else "") + str(m), s * m))
    cases.append(("000000" + str(10 ** 240 - 1), 10 ** 240 - 1))
    cases.append(("-" + "9" * 400, -(10 ** 400 - 1)))
    return cases


def num_text(text, p, s):
    """Mds_DsmFromNumText: (rc, detail, value)."""
    sign, kept, frac, point, nonzero = 1, [], 0, False, False
    for c in text:
        if c in "+-":
            sign = -1 if c == "-" else 1
        elif c in " ,":
            continue
        elif c == ".":
            point = True
        elif c.isdigit():
            if c == "0" and not nonzero and not point:
                continue
            nonzero = nonzero or c != "0"
            kept.append(c)
            if point:
                frac += 1
        else:
            return 443, "Bad char=" + c, 0
    if len(kept) > 240:
        return 443, "Too many digits=%d" % len(kept), 0
    v = int("".join(kept) or "0")
    d = digits_of(v)
    rc = 0
    if p > 0 and (d != p or frac != s) and v != 0:
        count = d + s - frac
        if count > p:
            return 441, "TooManyDigits=%d" % count, 0
        if s < frac:
            v, r = divmod(v, 10 ** (frac - s))
            rc = 1 if r else 0
        elif s > frac:
            v *= 10 ** (s - frac)
    return rc, "", sign * v if v else 0


def num_text_cases():
    texts = [
        ("-0", 0, 0), ("000", 0, 0), ("007", 0, 0), ("12.50", 0, 0), ("abc", 0, 0), ("", 0, 0),
        ("1e5", 0, 0), (" 1,234.50 ", 0, 0), ("+-12", 0, 0), ("-+12", 0, 0), (".05", 0, 0),
        ("12.50", 5, 2), ("12.50", 4, 2), ("12.50", 3, 1), ("12.56", 3, 1), ("12.50", 6, 3),
        ("12.5", 3, 0), ("123.4", 2, 0), ("1.23456", 19, 4), ("-1.23456", 19, 4),
        ("922337203685477.5807", 19, 4), ("-922337203685477.5808", 19, 4),
        ("0.001", 5, 0), ("-0.001", 5, 2), ("-0.00", 3, 2), (".", 1, 0), ("5", 1, 3),
        ("99999999999999999999999999999999999999", 38, 0),
        ("9999999999999999999999999999999999999.9", 38, 0),
        ("1" + "0" * 239, 240, 0), ("1" + "0" * 240, 0, 0), ("-" + "7" * 240, 240, 0),
        ("1" * 120 + "." + "2" * 120, 200, 80), ("1" * 120 + "." + "2" * 120, 250, 130),
        ("12.5", 300, 290), ("1" * 200, 240, 0),
    ]
    return [(t, p, s) + num_text(t, p, s) for t, p, s in texts]


def fmt(m, p, flags):
    """Mds_DsmMagFormat's text of a magnitude."""
    digits = str(m)
    point = bool(flags & 4) and p > 0
    if point:
        digits = digits.rjust(p, "0")
        integer, fraction = digits[: len(digits) - p], digits[len(digits) - p:]
    else:
        integer, fraction = digits, ""
    if flags & 8 and integer:
        groups = []
        while len(integer) > 3:
            groups.insert(0, integer[-3:])
            integer = integer[:-3]
        integer = ",".join([integer] + groups)
    return integer + ("." + fraction if point else "")


def format_cases():
    cases = []
    for m in [0, 5, 7, 123, 1234, 1234567, 1000000, 2 ** 64 - 1, 10 ** 19, 10 ** 38 - 1,
              10 ** 38, 2 ** 128, 10 ** 240 - 1, 10 ** 240] + ORDINARY:
        for p, flags in [(0, 0), (0, 8), (3, 4), (2, 12), (40, 12), (5, 8)]:
            cases.append((m, p, flags, fmt(m, p, flags)))
    return cases


def c_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    out = []
    w = out.append
    w("// Generated by make_dsm_vectors.py from Python's integers; do not edit.")
    w("// Numbers are signed hexadecimal; see the script for each rule.")
    w("")
    w("// a, b, a + b, a - b, a x b, floor a / b, truncated a / b, remainder, compare")
    w("constexpr DsmBinaryCase kDsmBinary[] = {")
    for c in binary_cases():
        w("    {%s, %s, %s, %s, %s, %s, %s, %s, %d}," % (tuple(c_str(hx(v)) for v in c[:8]) + (c[8],)))
    w("};")
    w("")
    w("// a, bit count, a shifted right")
    w("constexpr DsmShiftCase kDsmShift[] = {")
    for a, k, r in shift_cases():
        w("    {%s, %d, %s}," % (c_str(hx(a)), k, c_str(hx(r))))
    w("};")
    w("")
    w("// a, b, a to the power b")
    w("constexpr DsmPowCase kDsmPow[] = {")
    for a, b, r in pow_cases():
        w("    {%s, %s, %s}," % (c_str(hx(a)), c_str(hx(b)), c_str(hx(r))))
    w("};")
    w("")
    w("// a, to 32-bit, to 64-bit, to unsigned 64-bit")
    w("constexpr DsmToIntCase kDsmToInt[] = {")
    for a, v32, v64, u64 in to_int_cases():
        t32 = "INT32_MIN" if v32 == -(2 ** 31) else "%d" % v32
        t64 = "INT64_MIN" if v64 == -(2 ** 63) else "%dll" % v64
        w("    {%s, %s, %s, 0x%xull}," % (c_str(hx(a)), t32, t64, u64))
    w("};")
    w("")
    w("// text, value (or null for \"StringEmpty\"), decimal digits of the value")
    w("constexpr DsmDecStrCase kDsmDecStr[] = {")
    for t, v in dec_str_cases():
        if v is None:
            w("    {%s, nullptr, 0}," % c_str(t))
        else:
            w("    {%s, %s, %d}," % (c_str(t), c_str(hx(v)), digits_of(abs(v))))
    w("};")
    w("")
    w("// text, precision, scale, code, detail, value")
    w("constexpr DsmNumTextCase kDsmNumText[] = {")
    for t, p, s, rc, detail, v in num_text_cases():
        w("    {%s, %d, %d, %d, %s, %s}," % (c_str(t), p, s, rc, c_str(detail), c_str(hx(v))))
    w("};")
    w("")
    w("// magnitude, point position, flags, text")
    w("constexpr DsmFormatCase kDsmFormat[] = {")
    for m, p, flags, text in format_cases():
        w("    {%s, %d, %d, %s}," % (c_str(hx(m)), p, flags, c_str(text)))
    w("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
