#!/usr/bin/env python3
"""Writes romanized_telugu.txt: sentences of Telugu dictionary words typed
the way people type them in romanized Telugu, one sentence a line. The
words come from Debian's Telugu spelling dictionary (package hunspell-te,
GPL-2+); the sentences are picked with a fixed seed, so running this again
gives the same file.

usage: make_romanized_text.py [DIC] > romanized_telugu.txt
"""
import random
import sys

# Each letter with the ways people type it and how often.
CONSONANTS = {
    "క": [("k", 1)], "ఖ": [("kh", 9), ("K", 1)], "గ": [("g", 1)], "ఘ": [("gh", 1)],
    "ఙ": [("~g", 1)], "చ": [("ch", 8), ("c", 2)], "ఛ": [("Ch", 1)], "జ": [("j", 1)],
    "ఝ": [("jh", 1)], "ఞ": [("~n", 1)], "ట": [("T", 1)], "ఠ": [("Th", 1)],
    "డ": [("D", 1)], "ఢ": [("Dh", 1)], "ణ": [("N", 1)], "త": [("t", 1)],
    "థ": [("th", 1)], "ద": [("d", 1)], "ధ": [("dh", 1)], "న": [("n", 1)],
    "ప": [("p", 1)], "ఫ": [("ph", 7), ("f", 3)], "బ": [("b", 1)], "భ": [("bh", 1)],
    "మ": [("m", 1)], "య": [("y", 1)], "ర": [("r", 1)], "ఱ": [("R", 1)],
    "ల": [("l", 1)], "ళ": [("L", 1)], "వ": [("v", 8), ("w", 2)], "శ": [("sh", 7), ("S", 3)],
    "ష": [("Sh", 1)], "స": [("s", 1)], "హ": [("h", 1)],
}
SIGNS = {
    "ా": [("aa", 6), ("A", 4)], "ి": [("i", 1)], "ీ": [("ee", 6), ("ii", 2), ("I", 2)],
    "ు": [("u", 1)], "ూ": [("oo", 5), ("uu", 3), ("U", 2)], "ృ": [("Ru", 1)],
    "ె": [("e", 1)], "ే": [("E", 7), ("ea", 3)], "ై": [("ai", 1)], "ొ": [("o", 1)],
    "ో": [("O", 7), ("oa", 3)], "ౌ": [("au", 7), ("ou", 3)],
}
VOWELS = {
    "అ": [("a", 1)], "ఆ": [("aa", 6), ("A", 4)], "ఇ": [("i", 1)], "ఈ": [("ee", 6), ("I", 4)],
    "ఉ": [("u", 1)], "ఊ": [("oo", 6), ("U", 4)], "ఋ": [("Ru", 1)], "ఎ": [("e", 1)],
    "ఏ": [("E", 7), ("ea", 3)], "ఐ": [("ai", 1)], "ఒ": [("o", 1)], "ఓ": [("O", 7), ("oa", 3)],
    "ఔ": [("au", 1)],
}
OTHER = {"ం": "M", "ః": "H", "ఁ": ""}
VIRAMA = "్"


def pick(rng, choices):
    return rng.choices([c for c, _ in choices], [w for _, w in choices])[0]


def romanize(word, rng):
    out = []
    chars = list(word)
    for i, ch in enumerate(chars):
        nxt = chars[i + 1] if i + 1 < len(chars) else ""
        if ch in CONSONANTS:
            out.append(pick(rng, CONSONANTS[ch]))
            if nxt not in SIGNS and nxt != VIRAMA:
                out.append("a")  # the inherent vowel
        elif ch in SIGNS:
            out.append(pick(rng, SIGNS[ch]))
        elif ch in VOWELS:
            out.append(pick(rng, VOWELS[ch]))
        elif ch in OTHER:
            out.append(OTHER[ch])
        elif ch != VIRAMA:
            return None  # digits and rare signs: leave the word out
    return "".join(out)


def main():
    dic = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/hunspell/te_IN.dic"
    with open(dic, encoding="utf-8") as f:
        next(f)  # the word count
        words = [line.split("/")[0].strip() for line in f]
    rng = random.Random(16)
    typed = [w for w in (romanize(w, rng) for w in words if w) if w]
    size, lines = 0, []
    while size < 512 * 1024:
        sentence = []
        for k in range(rng.randint(4, 12)):
            word = rng.choice(typed)
            if k > 0 and rng.random() < 0.08:
                sentence[-1] += ","
            sentence.append(word)
        line = " ".join(sentence) + rng.choice([".", ".", ".", "?", "!"])
        lines.append(line)
        size += len(line) + 1
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
