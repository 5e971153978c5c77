#!/usr/bin/python3
"""Writes scan_table.json: what the declaration scans of the Structured Text
editors find in a set of texts, and which characters their "\\s" and "\\w"
classes take, as Python's own `re` module computes them. The C++ scans are
checked against this table (tests/widgets/st).

Run with Debian's interpreter: /usr/bin/python3 make_scan_table.py
"""
import json
import os
import re
import sys
import unicodedata

VAR_DECL_RE = re.compile(r"^\s*([A-Za-z_]\w*(?:\.\w+)*)\s*:(?!=)", re.MULTILINE)
VAR_DECL_TYPE_RE = re.compile(r"^\s*([A-Za-z_]\w*(?:\.\w+)*)\s*:\s*(?!=)\s*([A-Za-z_]\w*)", re.MULTILINE)
IDENT_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_.]*$")

TEXTS = [
    "VAR\n  x : INT;\nEND_VAR",
    "VAR_INPUT\n  Start : BOOL;\n  Levels : ARRAY[1..3] OF REAL;\nEND_VAR",
    "x := 1;\ny:=2;",
    "a, b : INT;",
    "Füllstand : INT;",
    "  Größe: REAL;\n  Maß_2 : DINT;",
    "Motor\n   : TON;",
    "Motor :\n TON;",
    "\n\n\n   Later : BOOL;",
    "CASE s OF\n TRUE: x := 1;\n false : x := 2;\n Idle: x := 3;\nEND_CASE;",
    "Cfg.Speed : INT;\nCfg..Bad : INT;\nCfg.\u00c4 : INT;",
    "Inst1 : TON;\nCount : INT;\nInst1 : TON;",
    "Arr : ARRAY[0..9] OF TON;\nS : STRING[20];\nx : INT := 5;",
    "t : ton;",
    "x : = 5;\ny :  = 6;\nz :=7;",
    "(* c : INT; *)\n// d : INT;\n  e\t:\tBOOL;",
    "Ⅻ : INT;\n_x\u00b2 : INT;\nv\u0663 : INT;",
    "nbsp\u00a0: INT;\nem\u2003: INT;\n\u3000ideo : INT;",
    "sep\u001c: INT;\n\u001fctl : INT;\nnel\u0085: INT;",
    "zw\u200b: INT;\nmark\u0301 : INT;",
    "\U0001d400x : INT;\nx\U0001d400 : INT;",
    "x\u2028y : INT;\nq\r\n : INT;",
    "1abc : INT;\n_1 : INT;\n__ : INT;",
    "A.B.C : TON;\nK : A.B;",
    "x :\n\n= 1;\nw : \t\n INT;",
]

IDENT_TEXTS = [
    "x := Inst1.Co", "x := 12abc", "x := 3.5", "x := 12.", "Inputs.Sensor_1", "", "a", "  ",
    "x := _", "Größe", "x.", "._a", "a b", "x := a1.b2.c3",
]


def scan(text):
    names = []
    taken = set()
    for m in VAR_DECL_RE.finditer(text):
        name = m.group(1)
        if name.upper() in ("TRUE", "FALSE") or name in taken:
            continue
        taken.add(name)
        names.append(name)
    typed = [[m.group(1), m.group(2)] for m in VAR_DECL_TYPE_RE.finditer(text)]
    return names, typed


def ranges(pred):
    out = []
    start = None
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            ok = False
        else:
            ok = pred(chr(cp))
        if ok and start is None:
            start = cp
        elif not ok and start is not None:
            out.append([start, cp - 1])
            start = None
    if start is not None:
        out.append([start, 0x10FFFF])
    return out


def main():
    ws = re.compile(r"\s")
    word = re.compile(r"\w")
    cases = []
    for text in TEXTS:
        names, typed = scan(text)
        cases.append({"text": text, "names": names, "typed": typed})
    idents = []
    for text in IDENT_TEXTS:
        m = IDENT_RE.search(text)
        idents.append({"text": text, "start": m.start() if m else -1})
    table = {
        "python": sys.version.split()[0],
        "unicode": unicodedata.unidata_version,
        "cases": cases,
        "idents": idents,
        "space_ranges": ranges(lambda c: ws.match(c) is not None),
        "word_ranges": ranges(lambda c: word.match(c) is not None),
    }
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scan_table.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(table, f, ensure_ascii=True, indent=1)
        f.write("\n")


main()
