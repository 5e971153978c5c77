#!/usr/bin/env python3
"""Writes stress.json: a JSON text that exercises the reader and the writer.

Strings mix raw UTF-8, escaped BMP and astral characters (either hex case),
lone surrogates, controls and every short escape; numbers sit on the float
and int64 boundaries and come in every spelling the grammar allows;
containers nest deeply, repeat keys and sit among assorted blanks.
Run it again to regenerate the fixture (the seed keeps it stable).
"""
import os
import random
import struct

rng = random.Random(20250304)

BOUNDARY_FLOATS = [
    "0.0", "-0.0", "5e-324", "-5e-324", "2.2250738585072009e-308", "2.2250738585072014e-308",
    "1.7976931348623157e308", "1e16", "1e15", "9999999999999998.0", "9999999999999999.0",
    "1e-4", "1e-5", "0.0001", "0.00009999", "123456789012345678901234567890.0",
    "1e22", "1e21", "1e23", "0.1", "0.2", "0.30000000000000004", "2.675", "1.005",
    "4.35", "1e308", "1e309", "-1e309", "1e-323", "3e-324", "2e-324", "1E+2", "1e-0",
    "-0E0", "12.5e-1", "100e-2", "1.000000000000000000000000000001", "7e-10", "1.5e300",
]
BOUNDARY_INTS = [
    "0", "-0", "1", "-1", "9223372036854775807", "-9223372036854775808", "9223372036854775806",
    "4294967295", "4294967296", "-2147483648", "9007199254740992", "9007199254740993",
    "999999999999999999", "1000000000000000000",
]


def random_float_text():
    kind = rng.random()
    if kind < 0.4:
        bits = rng.getrandbits(64)
        x = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if x != x or x in (float("inf"), float("-inf")):
            return "1.0"
        return repr(x)
    if kind < 0.7:
        return repr(round(rng.uniform(-1e6, 1e6), rng.randint(0, 6)))
    mant = str(rng.randint(1, 10**rng.randint(1, 25)))
    exp = rng.randint(0, 340)
    e = rng.choice(["e", "E", "e+", "E+", "e-", "E-", "e0", "e-00"])
    frac = str(rng.randint(0, 999999)) if rng.random() < 0.5 else ""
    return mant + ("." + frac if frac else "") + e + str(exp)


def random_int_text():
    if rng.random() < 0.3:
        return rng.choice(BOUNDARY_INTS)
    return str(rng.randint(-(2**63), 2**63 - 1) >> rng.randint(0, 62))


SHORT_ESCAPES = ['\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"]


def esc_unit(u):
    text = "\\u%04x" % u
    return text.upper().replace("\\U", "\\u") if rng.random() < 0.3 else text


def random_string():
    parts = []
    for _ in range(rng.randint(0, 24)):
        k = rng.random()
        if k < 0.35:
            parts.append(rng.choice("abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789.,-_:;!?#@$%^&*()[]{}<>~`'|"))
        elif k < 0.45:
            parts.append(rng.choice(SHORT_ESCAPES))
        elif k < 0.5:
            parts.append(esc_unit(rng.choice([0, 1, 0x1F, 0x7F, 0x80, 0x9F, 0xA0])))
        elif k < 0.62:
            c = rng.choice([0xE9, 0xDF, 0x20AC, 0x4E2D, 0x65E5, 0x0416, 0x05D0, 0x0627, 0xFFFD, 0xFEFF, 0x2028, 0xFFFF])
            parts.append(chr(c) if rng.random() < 0.5 else esc_unit(c))
        elif k < 0.74:
            c = rng.choice([0x1F600, 0x1F680, 0x10000, 0x10FFFF, 0x1D7CE, 0x20000, 0xE0001])
            if rng.random() < 0.5:
                parts.append(chr(c))
            else:
                v = c - 0x10000
                parts.append(esc_unit(0xD800 + (v >> 10)) + esc_unit(0xDC00 + (v & 0x3FF)))
        elif k < 0.8:
            # Lone surrogates, only expressible as escapes.
            parts.append(rng.choice([
                esc_unit(0xD800), esc_unit(0xDBFF) + "x", esc_unit(0xDC00), esc_unit(0xDFFF),
                esc_unit(0xD83D) + esc_unit(0x0041), esc_unit(0xDC00) + esc_unit(0xD800),
            ]))
        else:
            parts.append(rng.choice(["Pumpe", "Füllstand", "温度", "Ωmega", "naïve", "\u00a0nbsp"]))
    return '"' + "".join(parts) + '"'


def ws():
    return "".join(rng.choice([" ", "\t", "\n", "\r\n", ""]) for _ in range(rng.randint(0, 2)))


def random_value(depth):
    k = rng.random()
    if depth > 0 and k < 0.35:
        if rng.random() < 0.5:
            items = [random_value(depth - 1) for _ in range(rng.randint(0, 6))]
            return "[" + ws() + ("," + ws()).join(items) + ws() + "]"
        keys = [random_string() for _ in range(rng.randint(0, 6))]
        if keys and rng.random() < 0.3:
            keys.append(rng.choice(keys))  # a repeated key
        entries = [k + ws() + ":" + ws() + random_value(depth - 1) for k in keys]
        return "{" + ws() + ("," + ws()).join(entries) + ws() + "}"
    if k < 0.55:
        return random_string()
    if k < 0.7:
        return random_float_text()
    if k < 0.85:
        return random_int_text()
    return rng.choice(["true", "false", "null", "NaN", "Infinity", "-Infinity"])


def deep(levels):
    text = '"bottom"'
    for i in range(levels):
        text = ("[%s]" % text) if i % 2 else ('{"level %d":%s}' % (i, text))
    return text


def main():
    sections = [
        '"floats":[' + ",".join(BOUNDARY_FLOATS) + "]",
        '"ints":[' + ",".join(BOUNDARY_INTS) + "]",
        '"deep":' + deep(120),
        '"records":[' + ",\n".join(random_value(5) for _ in range(220)) + "]",
        '"numbers":[' + ",".join(random_float_text() for _ in range(600)) + "]",
        '"strings":[' + ",\n".join(random_string() for _ in range(400)) + "]",
    ]
    text = "{" + ws() + ("," + ws()).join(sections) + ws() + "}" + ws()
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stress.json")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
