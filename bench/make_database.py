#!/usr/bin/env python3
"""Makes a database file for the benchmarks, the same bytes for the same arguments.

    make_database.py sqlite PATH MiB   a SQLite database of toys, members and loans (text,
                                       dates and numbers in B-tree pages, with indexes)
    make_database.py mix PATH MiB      half base64 text, half random bytes
"""

import base64
import os
import random
import sqlite3
import sys

KINDS = ["puzzle", "train set", "doll house", "kite", "board game", "xylophone", "blocks",
         "teddy bear", "marble run", "puppet"]
FIRST = ["Anna", "Ben", "Clara", "David", "Emma", "Felix", "Greta", "Hans", "Ida", "Jonas",
         "Klara", "Lena", "Max", "Nora", "Otto", "Paula"]
LAST = ["Meyer", "Schmidt", "Keller", "Weber", "Fischer", "Wagner", "Becker", "Hoffmann",
        "Koch", "Richter"]
TOWNS = ["Tavrin", "Oldbrook", "Millford", "Eastvale", "Northgate"]
REMARKS = ["", "", "", "missing one piece", "box damaged", "returned late", "cleaned",
           "new batteries"]


def sqlite_database(path, size):
    rng = random.Random(7)

    def date():
        return "%04d-%02d-%02d" % (rng.randrange(2015, 2027), rng.randrange(1, 13),
                                   rng.randrange(1, 29))

    db = sqlite3.connect(path)
    db.executescript("""
        pragma journal_mode = off;
        pragma synchronous = off;
        create table toys(id integer primary key, name text, kind text, shelf text,
                          bought text, price real, notes text);
        create table members(id integer primary key, name text, street text, town text,
                             phone text, joined text);
        create table loans(id integer primary key, toy integer, member integer, loaned text,
                           due text, returned text, fee real, remark text);
        create index loans_member on loans(member);
        create index loans_toy on loans(toy);
    """)
    db.executemany("insert into toys values(?,?,?,?,?,?,?)", [
        (i, "%s %d" % (rng.choice(KINDS), i), rng.choice(KINDS),
         "shelf %s%d" % (chr(65 + rng.randrange(8)), rng.randrange(40)), date(),
         round(rng.uniform(3, 120), 2), rng.choice(REMARKS)) for i in range(20000)])
    db.executemany("insert into members values(?,?,?,?,?,?)", [
        (i, rng.choice(FIRST) + " " + rng.choice(LAST),
         "%s street %d" % (rng.choice(LAST), rng.randrange(200)), rng.choice(TOWNS),
         "0%d" % rng.randrange(10**9, 10**10), date()) for i in range(30000)])
    i = 0
    while os.path.getsize(path) < size:
        rows = []
        for _ in range(20000):
            rows.append((i, rng.randrange(20000), rng.randrange(30000), date(), date(),
                         date() if rng.random() < .9 else None,
                         rng.choice([0, 0, 0, 0.5, 1, 2.5]), rng.choice(REMARKS)))
            i += 1
        db.executemany("insert into loans values(?,?,?,?,?,?,?,?)", rows)
        db.commit()
    db.close()


def mix(path, size):
    rng = random.Random(8)
    half = size // 2
    with open(path, "wb") as f:
        left = half
        while left > 0:
            chunk = base64.encodebytes(rng.randbytes(3 << 20))[:left]
            f.write(chunk)
            left -= len(chunk)
        f.write(rng.randbytes(size - half))


def main():
    kind, path, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if os.path.exists(path):
        os.remove(path)
    {"sqlite": sqlite_database, "mix": mix}[kind](path, mib << 20)


if __name__ == "__main__":
    main()
