#!/usr/bin/env python3
"""Writes dec_vectors.inc: the decimal formats read and written, with the
expected bytes, values, answers and details computed here from the formats'
definitions with Python's integers and its decimal rules of truncation, so
that the tests compare the library with arithmetic it does not share.

Run once and check in the output:  python3 make_dec_vectors.py > dec_vectors.inc

A value is (negative, magnitude, scale): (-1)^negative x magnitude x
10^-scale. Every cut is a truncation toward zero, never a rounding. The
column value lengths are the catalogue's length rules for each format.
"""

import random
from decimal import Decimal, ROUND_DOWN, getcontext

getcontext().prec = 1000
RNG = random.Random(28)

MAGLEN = [1] + [((10 ** p - 1).bit_length() + 7) // 8 for p in range(1, 145)] + [0, 0, 0]


# --- Values ------------------------------------------------------------------

def val(text):
    """A value from a decimal text, at the text's own scale."""
    d = Decimal(text)
    sign, digits, exp = d.as_tuple()
    mag = int("".join(map(str, digits)) or "0")
    return norm((sign == 1, mag, -exp))


def norm(v):
    neg, mag, sc = v
    return (neg and mag != 0, mag, sc)


def at_scale(v, s):
    """The value truncated (or extended) to scale s, and whether digits were cut."""
    neg, mag, sc = v
    if sc > s:
        q, r = divmod(mag, 10 ** (sc - s))
        return norm((neg, q, s)), r != 0
    return norm((neg, mag * 10 ** (s - sc), s)), False


def log10_floor(v):
    neg, mag, sc = v
    return len(str(mag)) - 1 - sc


def as_decimal(v):
    neg, mag, sc = v
    return Decimal((1 if neg else 0, tuple(int(c) for c in str(mag)), -sc))


def digits_and_scale(v):
    """The signed digit text and scale the tests build a work form from."""
    neg, mag, sc = v
    return ("-" if neg else "") + str(mag), sc


def sd_str(v):
    """The work form as the tests print it: sign, digits, scale; zero is +0/0."""
    neg, mag, sc = v
    if mag == 0:
        return "+0/0"
    return ("-" if neg else "+") + str(mag) + "/" + str(sc)


def read_scale_zqf(v):
    ds, sc = even_pairs(v)
    return norm((v[0], int("".join("%02d" % d for d in ds)), sc))


def base100(mag):
    out = []
    while mag:
        out.append(mag % 100)
        mag //= 100
    return out[::-1] or [0]


def even_pairs(v):
    """Base-100 digits at an even scale, trailing zero digits dropped."""
    neg, mag, sc = v
    if sc % 2:
        mag *= 10
        sc += 1
    ds = base100(mag)
    while len(ds) > 1 and ds[-1] == 0:
        ds.pop()
        sc -= 2
    return ds, sc


def hexs(bs):
    return " ".join("%02X" % b for b in bs)


def le16(v):
    return [v & 0xFF, (v >> 8) & 0xFF]


def padded(bs, n):
    return bs + [0] * (n - len(bs))


# --- Column lengths (the catalogue's rules) --------------------------------------

def len_packed(p):
    return p // 2 + 1


def len_ora(p):
    return min((p + 2) // 2 + 3, 22)


def len_syb(p):
    return 3 + MAGLEN[p]


def len_zqf(p, s):
    return min((p + (s & 1) + 3) // 2, 16) + 6


# --- Encodings of exact values ---------------------------------------------------

def enc_packed(v, p, s, sign_half=None):
    w, cut = at_scale(v, s)
    assert not cut and w[1] < 10 ** p
    ds = [int(c) for c in str(w[1]).zfill(p)]
    if p % 2 == 0:
        ds = [0] + ds
    half = sign_half if sign_half is not None else (0xD if w[0] else 0xC)
    ds.append(half)
    return [ds[i] << 4 | ds[i + 1] for i in range(0, len(ds), 2)]


def enc_text(v, p, s):
    """The column's text layout: sign, P - S integer digits, point, S fraction digits;
    with a scale of 0 or less the digits of the unscaled integer (the value x
    10^S), no point."""
    neg = v[0]
    if s > 0:
        w, cut = at_scale(v, s)
        assert not cut
        body = str(w[1]).zfill(p)
        body = body[:p - s] + "." + body[p - s:]
    else:
        w, cut = at_scale(v, s)
        assert not cut
        body = str(w[1]).zfill(p - s)
    return ("-" if neg else "+") + body


def enc_ora(v):
    neg, mag, sc = v
    if mag == 0:
        return [1, 0x80]
    ds, sc = even_pairs(v)
    assert len(ds) <= 20
    e = len(ds) - sc // 2 - 1
    if not neg:
        return [len(ds) + 1, 0xC1 + e] + [d + 1 for d in ds]
    body = [0x3E - e] + [101 - d for d in ds]
    if len(ds) < 20:
        body.append(102)
    return [len(body)] + body


def enc_syb(v, p, s):
    w, cut = at_scale(v, s)
    assert not cut
    return [p, s & 0xFF, 1 if w[0] else 0] + list(w[1].to_bytes(MAGLEN[p], "big"))


def enc_mss(v, p, s):
    w, cut = at_scale(v, s)
    assert not cut
    return [p, s & 0xFF, 0 if w[0] else 1] + list(w[1].to_bytes(16, "little"))


def enc_zqf(v):
    neg, mag, sc = v
    if mag == 0:
        return le16(-64 & 0xFFFF) + le16(1) + le16(0)
    ds, sc = even_pairs(v)
    assert len(ds) <= 16
    e = len(ds) - sc // 2
    return le16(e & 0xFFFF) + le16(0 if neg else 1) + le16(len(ds)) + ds


# --- Writers' rules ---------------------------------------------------------------

OK, WARN = 0, 1


def host_image(v, p, s, sd_precision=None):
    """The host decimal image of a value for a column (p, s): the magnitude is
    the value times 10^s, cut toward zero (answer 1); 405 when it outgrows the
    magnitude length of the image's precision."""
    pp = p if sd_precision is None else sd_precision
    if s < 0:
        pp = pp - s
    if p < s:
        pp = s
    if not 0 <= pp <= 147:
        return 441, "Precision=%d" % pp, ""
    n = MAGLEN[pp]
    w, cut = at_scale(v, s)
    if w[1] >= 256 ** n:
        return 405, "", ""
    image = "p=%d s=%d n=%d %s%s" % (pp, s, n, "-" if w[0] else "+", hexs(w[1].to_bytes(n, "big")))
    return (WARN if cut else OK), "", image


def write_packed(v, p, s):
    n = len_packed(p)
    w, _ = at_scale(v, s)  # dropped without a warning
    if w[1] >= 10 ** p:
        return 441, "T820 overflow", hexs([0] * (n - 1) + [0x0D if v[0] else 0x0C])
    return OK, "", hexs(enc_packed(w, p, s))


def write_ora(v, adt, p, s, vlen):
    untouched = hexs([0] * vlen)
    if v[1] == 0:
        return OK, "", hexs(padded([1, 0x80], vlen))
    lg = log10_floor(v)
    e = lg // 2
    t, cut = at_scale(v, 2 * (19 - e))  # at most 20 base-100 digits
    c = 62 - e if v[0] else e + 65
    if (c < 0) if v[0] else (c >= 128):
        return 441, "BCDORA overflow", untouched
    if (c >= 128) if v[0] else (c < 0):
        return WARN, "BCDORA", hexs(padded([1, 0x80], vlen))
    if adt == 24:
        f, cut2 = at_scale(t, p - 1 - lg)  # P significant digits
        detail = "ORANUM" if cut2 and p >= 40 else ("BCDORA" if cut else "")
    else:
        if p - s < lg + 1:
            return 441, "ORA overflow", untouched
        f, cut2 = at_scale(t, s)
        detail = "ORADEC" if cut2 else ("BCDORA" if cut else "")
    out = enc_ora(f)
    if len(out) > vlen:
        return 405, "", untouched
    return (WARN if detail else OK), detail, hexs(padded(out, vlen))


def write_zqf(v, adt, p, s, vlen):
    untouched = hexs([0] * vlen)
    zero = enc_zqf((False, 0, 0))
    if v[1] == 0:
        return OK, "", hexs(padded(zero, vlen))
    lg = log10_floor(v)
    e = lg // 2
    t, cut = at_scale(v, 2 * (15 - e))  # at most 16 base-100 digits
    exponent = e + 1
    if exponent >= 64:
        return 441, "BCDZQF overflow", untouched
    if exponent < -64:
        return WARN, "BCDZQF", hexs(padded(zero, vlen))
    if adt == 32:
        if exponent > 0 and p - s < lg + 1:
            return 441, "ZQF overflow", untouched
        f, cut2 = at_scale(t, s)
    else:
        f, cut2 = at_scale(t, p - 1 - lg)  # P significant digits
    detail = "ZQFDEC" if cut2 else ("BCDZQF" if cut else "")
    out = enc_zqf(f)
    if len(out) > vlen:
        return 405, "", untouched
    return (WARN if detail else OK), detail, hexs(padded(out, vlen))


# --- The text parser and its fitting ---------------------------------------------

def parse_text(text):
    """Digits kept, fraction digits counted and significant digits, as the
    parser counts them (the texts here hold no bad character)."""
    neg, point, nonzero = False, False, False
    kept, fraction = "", 0
    for c in text:
        if c in "+-":
            neg = c == "-"
        elif c in " ,":
            continue
        elif c == ".":
            point = True
        elif c.isdigit():
            if c == "0" and not nonzero and not point:
                continue
            if c != "0":
                nonzero = True
            kept += c
            if point:
                fraction += 1
        else:
            raise ValueError(text)
    mag = int(kept or "0")
    significant = len(str(mag))
    return norm((neg, mag, fraction)), len(kept), significant


def fit(v, significant, p, s):
    """Mds_DecRescale: the digit count after the change checked first, then
    the value brought to scale s by truncation."""
    if v[1] == 0:
        return OK, "", v
    count = significant + s - v[2]
    if count > p:
        return 441, "TooManyDigits=%d" % count, None
    w, cut = at_scale(v, s)
    return (WARN if cut else OK), "", w


def text_to_image(text, p, s):
    parsed = parse_text(text)
    v, count, significant = parsed
    if count > 144:
        return 443, "Too many digits=%d" % count, None
    if p == 0:
        p, s = significant, v[2]
    if p > 147:
        return 441, "Precision=%d" % p, None
    rc, detail, w = OK, "", v
    if significant != p or v[2] != s:
        rc, detail, w = fit(v, significant, p, s)
        if w is None:
            return rc, detail, None
    n = MAGLEN[p]
    if w[1] >= 256 ** n and w[1] != 0:
        return 405, "", None
    return rc, detail, [p, s & 0xFF, 1 if w[0] else 0] + list(w[1].to_bytes(n, "big"))


def text_to_money(text, nbytes):
    parsed = parse_text(text)
    v, count, significant = parsed
    rc, detail, w = fit(v, significant, 19 if nbytes == 8 else 10, 4)
    if w is None:
        return rc, detail, hexs([0] * nbytes)
    limit = 2 ** (63 if nbytes == 8 else 31)
    if not w[0] and w[1] >= limit:
        return 405, "", hexs([0] * nbytes)
    if w[0] and w[1] > limit:
        return 404, "", hexs([0] * nbytes)
    count = -w[1] if w[0] else w[1]
    raw = count & (2 ** (8 * nbytes) - 1)
    if nbytes == 8:
        bs = list((raw >> 32).to_bytes(4, "little")) + list((raw & 0xFFFFFFFF).to_bytes(4, "little"))
    else:
        bs = list(raw.to_bytes(4, "little"))
    return rc, detail, hexs(bs)


def text_to_mss(text, p, s):
    rc, detail, image = text_to_image(text, p, s)
    if image is None:
        return rc, detail, hexs([0] * 19)
    mag = int.from_bytes(bytes(image[3:]), "big")
    if mag.bit_length() > 128:
        return 405, "", hexs([0] * 19)
    return rc, detail, hexs([image[0], image[1], 0 if image[2] else 1] + list(mag.to_bytes(16, "little")))


# --- Values to test ----------------------------------------------------------------

def rand_mag(ndigits):
    return RNG.randrange(10 ** (ndigits - 1), 10 ** ndigits) if ndigits > 0 else 0


def column_values(p, s):
    """Values a column of precision p and scale s holds, at its limits."""
    most = 10 ** p - 1
    vals = [(False, 0, s), (False, 1, s), (True, 1, s), (False, most, s), (True, most, s)]
    for n in sorted({1, max(1, p // 2), p}):
        vals.append((RNG.random() < 0.5, rand_mag(n), s))
    return [norm(v) for v in vals if v[1] <= most]


def any_values(count, max_digits=45, scales=(-12, 50)):
    vals = []
    for _ in range(count):
        n = RNG.randint(1, max_digits)
        vals.append(norm((RNG.random() < 0.5, rand_mag(n), RNG.randint(*scales))))
    return vals


PACKED_COLUMNS = [(1, 0), (3, 1), (4, 2), (5, -2), (18, 0), (19, 2), (31, 31), (33, 5), (38, 10)]
TEXT_COLUMNS = [(1, 0), (5, 2), (7, -1), (18, 4), (31, 0), (31, 31)]
NUMBER_COLUMNS = [(1, 0), (3, 1), (5, -2), (10, 2), (38, 0), (38, 38), (38, 127), (38, -84), (20, 7)]
FLOAT_PRECISIONS = [1, 2, 22, 38]
SYB_COLUMNS = [(1, 0), (5, 2), (10, 0), (19, 4), (31, 10), (38, 0), (38, 38)]
MSS_COLUMNS = [(1, 0), (5, 2), (18, 0), (19, 4), (38, 0), (38, 38)]
ZQF_DECIMAL_COLUMNS = [(1, 0), (5, 2), (5, 1), (16, 0), (16, 15), (31, 31), (32, 0)]
ZQF_MONEY_PRECISIONS = [1, 5, 16, 31, 32]


def main():
    read_cases, write_cases, to_host, from_host = [], [], [], []

    def read(adt, p, s, vlen, bs, rc, result):
        read_cases.append('{%d, %d, %d, %d, "%s", %d, "%s"}' % (adt, p, s, vlen, hexs(bs), rc, result))

    def write(adt, p, s, vlen, v, rc, detail, result):
        digits, sc = digits_and_scale(v)
        write_cases.append('{%d, %d, %d, %d, "%s", %d, %d, "%s", "%s"}' %
                           (adt, p, s, vlen, digits, sc, rc, detail, result))

    def host(adt, p, s, vlen, bs, rc, detail, image):
        to_host.append('{%d, %d, %d, %d, "%s", %d, "%s", "%s"}' %
                       (adt, p, s, vlen, hexs(bs), rc, detail, image))

    def text_in(adt, p, s, vlen, text, rc, detail, result):
        from_host.append('{%d, %d, %d, %d, "%s", %d, "%s", "%s"}' %
                         (adt, p, s, vlen, text, rc, detail, result))

    # Packed decimal: every sign half-byte read, values at the limits both
    # ways, and any value written.
    for p, s in PACKED_COLUMNS:
        n = len_packed(p)
        for v in column_values(p, s):
            bs = enc_packed(v, p, s)
            read(21, p, s, n, bs, 0, sd_str(at_scale(v, s)[0]))
            rc, detail, image = host_image(at_scale(v, s)[0], p, s)
            host(21, p, s, n, bs, rc, detail, image)
            rc, detail, result = write_packed(v, p, s)
            text_in(21, p, s, n, enc_host_text(v, p, s), rc, detail, result)
        for v in any_values(6, 40):
            rc, detail, result = write_packed(v, p, s)
            write(21, p, s, n, v, rc, detail, result)
    for half, negative in [(0xA, False), (0xB, True), (0xC, False), (0xD, True), (0xE, False), (0xF, False)]:
        v = (negative, 12345, 2)
        read(21, 5, 2, 3, enc_packed((False, 12345, 2), 5, 2, half), 0, sd_str(v))

    # Decimal text columns.
    for p, s in TEXT_COLUMNS:
        n = p + 2
        for v in column_values(p, s):
            w = at_scale(v, s)[0]
            # A negative scale: every character after the sign is a digit of
            # the value's unscaled integer, the value that integer x 10^-S.
            text = enc_text(w, p, s) if s >= 0 else ("-" if w[0] else "+") + str(w[1]).zfill(p + 1)
            if len(text) > n:
                continue
            bs = list(text.encode())
            read(22, p, s, n, bs, 0, sd_str(w))
            rc, detail, image = host_image(w, p, s)
            host(22, p, s, n, bs, rc, detail, image)

    # Oracle NUMBER and FLOAT: canonical bytes of any value read; values
    # written with every fitting rule.
    for p, s in NUMBER_COLUMNS:
        n = len_ora(p)
        for v in column_values(min(p, 38), max(min(s, 38), -38)) + any_values(8, 40, (-40, 60)):
            if ora_holds(v):
                bs = enc_ora(v)
                read(25, p, s, 22, bs, 0, sd_str(read_scale_ora(v)))
                rc, detail, image = host_image(v, p, s)
                host(25, p, s, 22, bs, rc, detail, image)
            rc, detail, result = write_ora(v, 25, p, s, n)
            write(25, p, s, n, v, rc, detail, result)
        for v in column_values(min(p, 38), s) if s <= p else []:  # the text has P - S digits
            rc, detail, result = write_ora(v, 25, p, s, n)
            text_in(25, p, s, n, enc_host_text(v, p, s), rc, detail, result)
    for p in FLOAT_PRECISIONS:
        n = len_ora(p)
        for v in any_values(8, 42, (-30, 40)) + [val("1e-130"), val("-1e-131"), val("9e125"), val("1e126")]:
            rc, detail, result = write_ora(v, 24, p, 0, n)
            write(24, p, 0, n, v, rc, detail, result)

    # Sybase numeric: read through the column, copied into the host image,
    # written from text at the column's precision and scale.
    for p, s in SYB_COLUMNS:
        n = len_syb(p)
        for v in column_values(p, s):
            bs = enc_syb(v, p, s)
            read(26, p, s, n, bs, 0, sd_str(at_scale(v, s)[0]))
            w = at_scale(v, s)[0]
            host(26, p, s, n, bs, 0, "", "p=%d s=%d n=%d %s%s" % (p, s, MAGLEN[p], "-" if w[0] else "+", hexs(bs[3:])))
        for text in free_texts(p, s):
            rc, detail, image = text_to_image(text, p, s)
            text_in(26, p, s, n, text, rc, detail, hexs(image) if image else hexs([0] * n))

    # SQL Server numeric structure.
    for p, s in MSS_COLUMNS:
        for v in column_values(p, s):
            bs = enc_mss(v, p, s)
            read(29, p, s, 19, bs, 0, sd_str(at_scale(v, s)[0]))
            w = at_scale(v, s)[0]
            host(29, p, s, 19, bs, 0, "", "p=%d s=%d n=%d %s%s" %
                 (p, s, MAGLEN[p], "-" if w[0] else "+", hexs(w[1].to_bytes(MAGLEN[p], "big"))))
        for text in free_texts(p, s):
            rc, detail, result = text_to_mss(text, p, s)
            text_in(29, p, s, 19, text, rc, detail, result)

    # Money: counts at the limits into the host image, texts at the limits.
    for adt, nbytes, p in [(27, 8, 19), (28, 4, 10), (30, 8, 19), (31, 4, 10)]:
        limit = 2 ** (63 if nbytes == 8 else 31)
        for count in [0, 1, -1, limit - 1, -limit, RNG.randrange(-limit, limit)]:
            raw = count & (2 ** (8 * nbytes) - 1)
            bs = (list((raw >> 32).to_bytes(4, "little")) + list((raw & 0xFFFFFFFF).to_bytes(4, "little"))
                  if nbytes == 8 else list(raw.to_bytes(4, "little")))
            v = norm((count < 0, abs(count), 4))
            rc, detail, image = host_image(v, p, 4)
            host(adt, p, 4, nbytes, bs, rc, detail, image)
        top = Decimal(limit) / 10000
        for text in ["+" + str(top - Decimal("0.0001")), "+" + str(top), "-" + str(top),
                     "-" + str(top + Decimal("0.0001")), "+1.23456", "-0.00009", "+0",
                     "+" + "9" * 16, "-12345678.9"]:
            rc, detail, result = text_to_money(text, nbytes)
            text_in(adt, p, 4, nbytes, text, rc, detail, result)

    # Morvane decimal structure.
    for p, s in ZQF_DECIMAL_COLUMNS:
        n = len_zqf(p, s)
        for v in column_values(p, s) + any_values(8, 36, (-20, 40)):
            if len(even_pairs(v)[0]) <= 16 and v[1] != 0 and -64 <= log10_floor(v) // 2 + 1 <= 63:
                bs = enc_zqf(v)
                read(32, p, s, 22, bs, 0, sd_str(read_scale_zqf(v)))
                rc, detail, image = host_image(v, p, s)
                host(32, p, s, 22, bs, rc, detail, image)
            rc, detail, result = write_zqf(v, 32, p, s, n)
            write(32, p, s, n, v, rc, detail, result)
        for v in column_values(p, s):
            rc, detail, result = write_zqf(v, 32, p, s, n)
            text_in(32, p, s, n, enc_host_text(v, p, s), rc, detail, result)
    for p in ZQF_MONEY_PRECISIONS:
        n = len_zqf(p, 0)
        for v in any_values(8, 36, (-20, 40)) + [val("1e-129"), val("1e126"), val("-1e125")]:
            for adt in (33, 34):
                rc, detail, result = write_zqf(v, adt, p, 0, n)
                write(adt, p, 0, n, v, rc, detail, result)

    # The host decimal image written from any value for any column.
    for p, s in [(5, 2), (5, -2), (10, 0), (38, 0), (38, 38), (3, 5), (144, 0), (20, 140), (146, 0)]:
        for v in any_values(6, 50, (-20, 60)) + [norm((False, 0, 0))]:
            rc, detail, image = host_image(v, p, s)
            write(220, p, s, 102, v, rc, detail, image)

    print("// Generated by make_dec_vectors.py from Python's integers and decimal")
    print("// truncation; do not edit. See the script for each format's rules.")
    print()
    print("// adt, p, s, value length, bytes, answer, the work form (SdStr)")
    print("constexpr DecReadCase kDecRead[] = {")
    for line in read_cases:
        print("    " + line + ",")
    print("};")
    print()
    print("// adt (220: the host image), p, s, value length, digits, scale, answer, detail, bytes or image")
    print("constexpr DecWriteCase kDecWrite[] = {")
    for line in write_cases:
        print("    " + line + ",")
    print("};")
    print()
    print("// adt, p, s, value length, column bytes, answer, detail, host image (HostDecStr)")
    print("constexpr DecToHostCase kDecToHost[] = {")
    for line in to_host:
        print("    " + line + ",")
    print("};")
    print()
    print("// adt, p, s, value length, host text, answer, detail, column bytes")
    print("constexpr DecFromHostCase kDecFromHost[] = {")
    for line in from_host:
        print("    " + line + ",")
    print("};")


def enc_host_text(v, p, s):
    """The host text the bridge writes for a column value: sign, P - S digits,
    and with a positive scale a point before the last S; with a negative
    scale the digits are those of the unscaled integer (the value x 10^S),
    as the text reader reads them."""
    w, _ = at_scale(v, s)
    body = str(w[1]).zfill(p if s > 0 else p - s)
    if s > 0:
        body = body[:len(body) - s] + "." + body[len(body) - s:]
    return ("-" if v[0] else "+") + body


def free_texts(p, s):
    """Texts in any form the parser takes, around the column's limits."""
    top = 10 ** (p - s) if p - s >= 0 else 1
    texts = ["+0", "-0.00", str(as_decimal(norm((False, 10 ** p - 1, s)))),
             str(as_decimal(norm((True, 10 ** p - 1, s)))), str(as_decimal(norm((False, 10 ** p, s)))),
             " 1,234.5 ", "-.5", "12.345678901", "007"]
    return [t.replace("E", "e") for t in texts if "e" not in t.lower()]


def ora_holds(v):
    """True when the NUMBER format has a form for the value as it stands."""
    if v[1] == 0:
        return True
    return len(even_pairs(v)[0]) <= 20 and -65 <= log10_floor(v) // 2 <= 62


def read_scale_ora(v):
    """The scale the Oracle reader gives: two per base-100 digit after the exponent's."""
    ds, sc = even_pairs(v)
    return norm((v[0], int("".join("%02d" % d for d in ds)), sc))


if __name__ == "__main__":
    main()
