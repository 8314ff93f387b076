#!/usr/bin/env python3
"""Writes gallery-sets.json, the set database compiled into Kestavo.

Run once by hand (`python3 data/make_gallery_sets.py`); the output is committed and the build
never runs this script. Everything the game shows us is written down below as it stands: the
categories, every set's key, name, filter, slot count, and the ladders we have seen in full.
The club-set ladders we have not seen yet are made up here, plausibly for the game: five steps
D, C, B, A, S with strictly rising scores, D at 10, the token column of the club's tier, and
scores that grow with the tier. A seeded generator keeps the output the same on every run.

The document is written with CRLF line ends and padded through "$comment" to its known size.
"""

import json
import os

DOCUMENT_SIZE = 65879
SOURCE = "initial-2026-10-13"

SYNC_LEAGUES = [13, 2216, 53, 2222, 19, 2215, 31, 2236, 16, 2218]

CATEGORIES = [
    ("rarities", "Rarities", []),
    ("premier-league", "Premier League / Barclays WSL", [13, 2216]),
    ("laliga", "LALIGA EA SPORTS / Liga F Moeve", [53, 2222]),
    ("bundesliga", "Bundesliga / Frauen-Bundesliga", [19, 2215]),
    ("serie-a", "Serie A Enilive", [31, 2236]),
    ("ligue-1", "Ligue 1 McDonald's / Arkema PL", [16, 2218]),
    ("leagues", "Leagues", []),
]

# (key, name, filter, slots, ladder as (score, tokens) for D, C, B, A, S)
RARITY_SETS = [
    ("set-127", "Season 1", {"rarities": [150, 22, 71]}, 10,
     [(1000, 0), (25000, 5), (60000, 10), (100000, 20), (150000, 50)]),
    ("set-99", "TOTW", {"rarities": [3]}, 20,
     [(10, 5), (125000, 15), (175000, 30), (300000, 50), (550000, 75)]),
    ("set-102", "Heroes", {"rarities": [72]}, 5,
     [(10, 5), (50000, 15), (75000, 30), (100000, 50), (200000, 75)]),
    ("set-113", "Holographics", {"holo": True}, 5,
     [(10, 5), (75000, 15), (150000, 30), (200000, 50), (250000, 75)]),
    ("set-114", "Squad Foundations", {"rarities": [87]}, 4,
     [(10, 0), (500, 0), (750, 0), (1000, 0), (1250, 10)]),
    ("set-116", "Starter Set", {"any": True}, 5,
     [(10, 0), (250, 0), (500, 0), (1000, 0), (2000, 5)]),
    ("set-129", "POTM", {"rarities": [43]}, 7,
     [(10000, 0), (100000, 10), (150000, 15), (200000, 30), (250000, 50)]),
]

LEAGUE_TOKENS = [10, 35, 50, 70, 100]
LEAGUE_SETS = [
    ("set-108", "Premier League", 13, [10, 400000, 800000, 1900000, 4000000]),
    ("set-100", "Barclays WSL", 2216, [10, 200000, 725000, 1900000, 4000000]),
    ("set-111", "Ligue 1 McDonald's", 16, [10, 75000, 275000, 1600000, 4000000]),
    ("set-115", "Arkema PL", 2218, [10, 75000, 575000, 1800000, 4000000]),
    ("set-109", "LALIGA EA SPORTS", 53, [10, 275000, 725000, 1900000, 4000000]),
    ("set-121", "Liga F Moeve", 2222, [10, 125000, 625000, 1800000, 4000000]),
    ("set-103", "Serie A Enilive", 31, [10, 100000, 425000, 1500000, 3500000]),
    ("set-122", "Bundesliga", 19, [10, 100000, 400000, 1500000, 3500000]),
    ("set-120", "Frauen-Bundesliga", 2215, [10, 50000, 200000, 1400000, 3500000]),
]

# Club sets by category, in the game's order: (key, name, team id, slots).
CLUB_SETS = {
    "premier-league": [
        ("set-30", "Arsenal", 1, 20), ("set-61", "Aston Villa", 2, 15),
        ("set-76", "Birmingham City", 88, 15), ("set-22", "Bournemouth", 1943, 15),
        ("set-17", "Brentford", 1925, 15), ("set-26", "Brighton & Hove Albion", 1808, 15),
        ("set-14", "Charlton", 89, 15), ("set-94", "Chelsea", 5, 20),
        ("set-71", "Coventry City", 1800, 15), ("set-85", "Crystal Palace", 1799, 15),
        ("set-56", "Everton", 7, 15), ("set-54", "Fulham", 144, 15),
        ("set-45", "Hull City", 1952, 15), ("set-6", "Ipswich Town", 94, 15),
        ("set-20", "Leeds United", 8, 15), ("set-46", "Liverpool", 9, 20),
        ("set-25", "London City Lionesses", 132176, 15), ("set-49", "Manchester City", 10, 20),
        ("set-44", "Manchester United", 11, 20), ("set-92", "Newcastle United", 13, 15),
        ("set-48", "Nottingham Forest", 14, 15), ("set-86", "Sunderland", 106, 15),
        ("set-8", "Tottenham Hotspur", 18, 15), ("set-9", "West Ham", 116014, 15),
    ],
    "laliga": [
        ("set-16", "Athletic Club", 448, 15), ("set-53", "Atlético de Madrid", 240, 20),
        ("set-12", "CA Osasuna", 479, 15), ("set-81", "Celta de Vigo", 450, 15),
        ("set-89", "Costa Adeje Tenerife", 116332, 15), ("set-62", "Deportivo Alavés", 463, 15),
        ("set-80", "Elche CF", 468, 15), ("set-40", "FC Badalona Women", 131125, 15),
        ("set-68", "FC Barcelona", 241, 20), ("set-13", "Getafe CF", 1860, 15),
        ("set-11", "Granada CF", 110832, 15), ("set-24", "Levante UD", 1853, 15),
        ("set-97", "Logroño United", 132629, 15), ("set-35", "Madrid CFF", 116334, 15),
        ("set-90", "Malaga CF", 573, 15), ("set-91", "Rayo Vallecano", 480, 15),
        ("set-41", "RC Deportivo", 242, 15), ("set-2", "RCD Espanyol", 452, 15),
        ("set-96", "Real Betis Balompié", 449, 15), ("set-74", "Real Madrid", 243, 20),
        ("set-79", "Real Racing Club", 456, 15), ("set-42", "Real Sociedad", 457, 15),
        ("set-84", "SD Eibar", 116331, 15), ("set-32", "Sevilla FC", 481, 15),
        ("set-69", "Valencia CF", 461, 15), ("set-5", "Villarreal CF", 483, 15),
    ],
    "bundesliga": [
        ("set-73", "1. FC Nürnberg", 171, 15), ("set-65", "Bayer 04 Leverkusen", 32, 15),
        ("set-4", "Borussia Dortmund", 22, 15), ("set-31", "Borussia Mönchengladbach", 23, 15),
        ("set-59", "Eintracht Frankfurt", 1824, 15), ("set-10", "FC Augsburg", 100409, 15),
        ("set-52", "FC Bayern München", 115995, 20), ("set-15", "FC Köln", 31, 15),
        ("set-64", "FC Union Berlin", 1831, 15), ("set-33", "FSV Mainz 05", 169, 15),
        ("set-67", "Hamburger SV", 28, 15), ("set-28", "RB Leipzig", 112172, 15),
        ("set-21", "SC Freiburg", 25, 15), ("set-47", "SC Paderborn 07", 10030, 15),
        ("set-57", "Schalke 04", 34, 15), ("set-38", "SV Elversberg", 580, 15),
        ("set-19", "TSG Hoffenheim", 10029, 15), ("set-37", "VfB Stuttgart", 36, 15),
        ("set-88", "VfL Wolfsburg", 115998, 15), ("set-34", "Werder Bremen", 38, 15),
    ],
    "serie-a": [
        ("set-83", "Bergamo Calcio", 115845, 15), ("set-93", "Bologna", 189, 15),
        ("set-39", "Cagliari", 1842, 15), ("set-63", "Como", 1745, 15),
        ("set-70", "Fiorentina", 110374, 15), ("set-123", "Frosinone", 111657, 15),
        ("set-126", "Genoa", 110556, 15), ("set-119", "Juventus", 45, 15),
        ("set-124", "Lecce", 347, 15), ("set-107", "Lombardia FC", 131682, 15),
        ("set-29", "Milano FC", 131681, 15), ("set-105", "Monza", 111811, 15),
        ("set-112", "Napoli", 48, 15), ("set-125", "Parma", 50, 15),
        ("set-104", "Roma", 52, 15), ("set-118", "Sassuolo", 111974, 15),
        ("set-110", "SS Lazio", 115841, 15), ("set-117", "Torino", 54, 15),
        ("set-106", "Udinese", 55, 15), ("set-101", "Venezia", 205, 15),
    ],
    "ligue-1": [
        ("set-75", "AJ Auxerre", 57, 15), ("set-87", "Angers SCO", 1530, 15),
        ("set-98", "AS Monaco", 69, 15), ("set-78", "ESTAC Troyes", 294, 15),
        ("set-77", "FC Fleury 91", 116036, 15), ("set-60", "FC Lorient", 217, 15),
        ("set-23", "FC Nantes", 116417, 15), ("set-7", "Le Havre AC", 1738, 15),
        ("set-82", "Le Mans FC", 1739, 15), ("set-43", "LOSC Lille", 65, 15),
        ("set-55", "Montpellier Hérault SC", 116037, 15), ("set-1", "OGC Nice", 72, 15),
        ("set-18", "Olympique de Marseille", 219, 15), ("set-36", "Olympique Lyonnais", 66, 15),
        ("set-3", "Paris FC", 111817, 15), ("set-95", "Paris Saint-Germain", 73, 20),
        ("set-66", "RC Lens", 64, 15), ("set-51", "RC Strasbourg", 131724, 15),
        ("set-58", "Stade Brestois 29", 378, 15), ("set-27", "Stade Rennais FC", 74, 15),
        ("set-72", "Toulouse FC", 1809, 15), ("set-50", "US Saint-Malo", 132861, 15),
    ],
}

# Token columns of the 15-slot club sets, by how hard the club's cards are to come by.
TOKENS_TOP = [0, 0, 30, 50, 75]
TOKENS_UPPER = [0, 0, 15, 25, 40]
TOKENS_MIDDLE = [0, 0, 8, 10, 20]
TOKENS_SMALL = [0, 0, 5, 8, 15]
TOKENS_GIANT = [0, 0, 50, 70, 100]  # every 20-slot club set

TOP = {"set-61", "set-92", "set-8", "set-119", "set-29", "set-107", "set-112", "set-104",
       "set-4", "set-65", "set-28", "set-18", "set-83", "set-16", "set-42"}
UPPER = {"set-110", "set-70", "set-93", "set-36", "set-98", "set-43", "set-32", "set-96",
         "set-5", "set-69", "set-59", "set-37", "set-26", "set-56", "set-48"}
SMALL = {"set-76", "set-14", "set-71", "set-45", "set-97", "set-50", "set-40", "set-82",
         "set-25", "set-89", "set-35", "set-77", "set-78", "set-84", "set-41", "set-79",
         "set-90", "set-11", "set-80", "set-24", "set-47", "set-38", "set-73", "set-123",
         "set-101", "set-124", "set-105", "set-118", "set-6", "set-9", "set-22", "set-17",
         "set-10", "set-64", "set-55", "set-87", "set-7", "set-23", "set-60", "set-51"}
# The smallest clubs share the ladder seen in game on Birmingham City.
FIXED_SMALL = {"set-76", "set-14", "set-71", "set-45", "set-97", "set-50", "set-40", "set-82"}
FIXED_SMALL_LADDER = [10, 300, 500, 700, 1000]
# The hardest 20-slot club set seen so far.
HARDEST = "set-74"
HARDEST_LADDER = [10, 170000, 1200000, 1800000, 2800000]

VERIFIED = {"set-116", "set-76"}


class Rng:
    """xorshift64*: the same numbers on every Python version."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        x = self.state
        x ^= (x >> 12)
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= (x >> 27)
        self.state = x
        return (x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF

    def between(self, lo, hi):
        return lo + self.next() % (hi - lo + 1)


def nice(n):
    """Rounds to the steps the game uses: 50 below 1,000, then 250, 1,000, 5,000, 25,000."""
    for limit, step in ((1000, 50), (10000, 250), (50000, 1000), (300000, 5000)):
        if n < limit:
            return max(step, (n + step // 2) // step * step)
    return (n + 12500) // 25000 * 25000


# C-step range and the growth of B, A and S over C, per token column.
SHAPES = {
    tuple(TOKENS_SMALL): ((400, 2500), (1.6, 2.2), (2.4, 3.5), (3.5, 5.5)),
    tuple(TOKENS_MIDDLE): ((2000, 9000), (1.8, 2.6), (2.8, 4.0), (4.5, 7.0)),
    tuple(TOKENS_UPPER): ((9000, 30000), (2.0, 3.0), (3.5, 5.0), (5.5, 8.0)),
    tuple(TOKENS_TOP): ((25000, 80000), (2.5, 4.0), (4.5, 6.5), (7.0, 10.0)),
    tuple(TOKENS_GIANT): ((60000, 160000), (4.0, 7.0), (7.0, 10.5), (11.0, 16.0)),
}


def made_up_ladder(rng, tokens):
    (c_lo, c_hi), *growth = SHAPES[tuple(tokens)]
    c = nice(rng.between(c_lo, c_hi))
    scores = [10, c]
    for lo, hi in growth:
        factor = lo + (hi - lo) * (rng.next() % 1000) / 1000
        scores.append(max(nice(int(c * factor)), scores[-1] + 50))
    return scores


def club_tokens(key, slots):
    if slots == 20:
        return TOKENS_GIANT
    if key in TOP:
        return TOKENS_TOP
    if key in UPPER:
        return TOKENS_UPPER
    if key in SMALL:
        return TOKENS_SMALL
    return TOKENS_MIDDLE


def grade_steps(scores, tokens):
    return [{"grade": g, "score": s, "tokens": t} for g, s, t in zip("DCBAS", scores, tokens)]


def grade_text(step):
    # A step without tokens leaves the member out; the reader takes it as 0.
    written = {k: v for k, v in step.items() if k != "tokens" or v}
    return json.dumps(written, separators=(", ", ": "))


def build_sets():
    rng = Rng(0x4B455354415630)
    sets = []
    for key, name, flt, slots, ladder in RARITY_SETS:
        sets.append((key, name, "rarities", "rarity", flt, slots,
                     grade_steps([s for s, _ in ladder], [t for _, t in ladder])))
    for category, _, _ in CATEGORIES[1:-1]:
        for key, name, team, slots in CLUB_SETS[category]:
            tokens = club_tokens(key, slots)
            if key in FIXED_SMALL:
                scores = FIXED_SMALL_LADDER
            elif key == HARDEST:
                scores = HARDEST_LADDER
            else:
                scores = made_up_ladder(rng, tokens)
            sets.append((key, name, category, "club", {"club": team}, slots, grade_steps(scores, tokens)))
    for key, name, league, scores in LEAGUE_SETS:
        sets.append((key, name, "leagues", "league", {"league": league}, 30,
                     grade_steps(scores, LEAGUE_TOKENS)))
    return sets


def check(sets):
    keys = [s[0] for s in sets]
    assert len(sets) == 128 and len(set(keys)) == 128
    assert set(keys) == {f"set-{n}" for n in range(1, 130) if n != 128}
    clubs = [s for s in sets if s[3] == "club"]
    assert len(clubs) == 112
    assert sum(1 for s in clubs if s[5] == 20) == 10
    columns = {}
    for s in clubs:
        if s[5] == 15:
            column = tuple(g["tokens"] for g in s[6])
            columns[column] = columns.get(column, 0) + 1
    assert columns == {tuple(TOKENS_SMALL): 40, tuple(TOKENS_MIDDLE): 32,
                       tuple(TOKENS_UPPER): 15, tuple(TOKENS_TOP): 15}, columns
    assert sum(1 for s in sets if s[6][0]["score"] == 10) == 126
    for s in sets:
        scores = [g["score"] for g in s[6]]
        assert scores == sorted(set(scores)), (s[0], scores)
    for s in clubs:
        if s[5] == 20:
            assert all(a <= b for a, b in zip((g["score"] for g in s[6]), HARDEST_LADDER)), s[0]
    fixed = [s[0] for s in clubs if [g["score"] for g in s[6]] == FIXED_SMALL_LADDER]
    assert len(fixed) == 8, fixed


def render(comment, sets):
    dump = lambda v: json.dumps(v, ensure_ascii=False)
    lines = ["{",
             f'  "$comment": {dump(comment)},',
             '  "version": 3,',
             '  "tagCap": 10,',
             f'  "syncLeagues": {dump(SYNC_LEAGUES)},',
             '  "categories": [']
    for i, (key, name, leagues) in enumerate(CATEGORIES):
        entry = {"key": key, "name": name}
        if leagues:
            entry["clubLeagues"] = leagues
        comma = "," if i + 1 < len(CATEGORIES) else ""
        lines.append("    " + json.dumps(entry, ensure_ascii=False, separators=(", ", ": ")) + comma)
    lines += ["  ],", '  "sets": [']
    for i, (key, name, category, kind, flt, slots, grades) in enumerate(sets):
        lines += ["    {",
                  f'      "key": {dump(key)},',
                  f'      "name": {dump(name)},',
                  f'      "category": {dump(category)}, "kind": {dump(kind)},',
                  "      \"filter\": " + json.dumps(flt, separators=(", ", ": ")) + ",",
                  f'      "slots": {slots},',
                  '      "grades": [']
        for j, g in enumerate(grades):
            comma = "," if j + 1 < len(grades) else ""
            lines.append("        " + grade_text(g) + comma)
        lines += ["      ],",
                  f'      "source": {dump(SOURCE)},',
                  f'      "verified": {"true" if key in VERIFIED else "false"}',
                  "    }" + ("," if i + 1 < len(sets) else "")]
    lines += ["  ]", "}", ""]
    return "\r\n".join(lines).encode("utf-8")


def main():
    sets = build_sets()
    check(sets)
    comment = ("Kestavo Gallery sets in display order; ladders lowest first, "
               "tokens left out when 0. Club ladders not yet seen in game are estimates "
               "(make_gallery_sets.py).")
    text = render(comment, sets)
    pad = DOCUMENT_SIZE - len(text)
    assert pad >= 0, f"document is {len(text)} bytes, {-pad} over"
    text = render(comment + " " * pad if pad else comment, sets)
    assert len(text) == DOCUMENT_SIZE
    json.loads(text)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gallery-sets.json")
    with open(out, "wb") as f:
        f.write(text)
    print(f"wrote {out}: {len(text)} bytes, {len(sets)} sets")


if __name__ == "__main__":
    main()
