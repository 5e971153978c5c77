#!/usr/bin/python3
# Writes similarity_table.tsv: pairs of normalized names with the three
# measures of Python's difflib.SequenceMatcher(None, a, b), the reference the
# tag matcher is tested against. Run with Debian's /usr/bin/python3:
#   /usr/bin/python3 make_similarity_table.py > similarity_table.tsv
# Columns: a, b, ratio, quick_ratio, real_quick_ratio (repr of the doubles).
import difflib
import random

rng = random.Random(20261219)
ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789"

def word(n, alphabet=ALPHABET):
    return "".join(rng.choice(alphabet) for _ in range(n))

pairs = [
    ("", ""), ("a", ""), ("", "a"), ("abcxy", "abcde"), ("abxyz", "abcde"),
    ("bcde", "abcd"), ("abcd", "abcd"), ("motorstart", "motorstart"),
    ("motorstop", "motorstart"), ("pump1run", "pump1running"), ("ioudtinarr2", "ioudtinarr3"),
    ("abab", "baba"), ("aaaa", "aa"), ("xyz", "abc"),
]
# Short names of a small alphabet: many repeated characters and ties.
for _ in range(150):
    pairs.append((word(rng.randint(0, 12), "abc12"), word(rng.randint(0, 12), "abc12")))
for _ in range(150):
    pairs.append((word(rng.randint(1, 30)), word(rng.randint(1, 30))))
# Long second texts: from 200 characters frequent ones are left out of the
# index, which changes the ratio; 199 keeps them.
for n in (199, 200, 201, 250, 420):
    for _ in range(6):
        b = word(n, "aab0123xyz")
        a = b[rng.randint(0, 20):rng.randint(60, n)] + word(rng.randint(0, 30), "ab9")
        pairs.append((a, b))
        pairs.append((word(rng.randint(5, 80), "abxy"), b))
base = word(199, "aaab12")
pairs.append((base[:120], base))
pairs.append((base[:120], base + "a"))

for a, b in pairs:
    m = difflib.SequenceMatcher(None, a, b)
    print("\t".join([a, b, repr(m.ratio()), repr(m.quick_ratio()), repr(m.real_quick_ratio())]))
