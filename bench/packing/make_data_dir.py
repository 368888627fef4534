#!/usr/bin/env python3
"""Writes a deterministic, realistic per-user data directory for packing runs.

    make_data_dir.py DATA_DIR [--size MB] [--seed N]

DATA_DIR receives log/, database/ and dump/ in roughly the proportions a
real installation shows: text logs 40 %, SQLite databases 35 %, crash dumps
25 % of the total. The same size and seed give the same bytes on the same
Python version; every file draws from its own generator seeded by the seed
and its name, so one file's content does not depend on the others.
"""

import argparse
import array
import os
import random
import sqlite3
import sys
import time

MIB = 1024 * 1024
PAGE = 4096

# Share of the whole directory per folder.
SHARES = {"log": 0.40, "database": 0.35, "dump": 0.25}

# Log files and their share of the log folder: several rotated main logs,
# some mid-sized component logs, a few small ones and one just rotated.
LOG_FILES = [
    ("app.log", 0.28),
    ("app.log.1", 0.21),
    ("app.log.2", 0.14),
    ("network.log", 0.15),
    ("render.log", 0.10),
    ("archive/app-2026-12-01.log", 0.11),
    ("updater.log", 0.006),
    ("crashpad.log", 0.003),
    ("startup.txt", 0.001),
    ("plugin-host.log", 0.0),
]

# Dump files and their share of the dump folder, each with a short report.
DUMP_FILES = [
    ("crash-20261221-081502.dmp", 0.38),
    ("crash-20261219-173344.dmp", 0.27),
    ("crash-20261218-094010.dmp", 0.18),
    ("hang-20261217-120155.dmp", 0.12),
    ("crash-20261215-220431.dmp", 0.05),
]

LEVELS = ["DEBUG"] * 30 + ["INFO "] * 50 + ["WARN "] * 12 + ["ERROR"] * 7 + ["FATAL"]

MODULES = [
    "app.main", "app.ui", "app.settings", "app.update", "net.http", "net.dns",
    "net.socket", "net.tls", "sync.engine", "sync.queue", "db.sqlite", "db.migrate",
    "render.gpu", "render.layout", "media.decoder", "media.audio", "auth.session",
    "auth.token", "plugin.host", "ipc.channel", "fs.watcher", "crash.handler",
]

WORDS = (
    "the of and to in is for on that with as it by this be are from at or an not "
    "file user request response server client cache session token update window "
    "message folder thread queue timeout retry connection failed success started "
    "finished loading saved sync item record value config option error warning "
    "network device audio video frame buffer memory disk path name size count "
    "open close read write send receive pending active idle ready closed invalid "
    "hello meeting tomorrow please thanks report attached review draft schedule "
    "project team today office question answer minutes agenda budget release"
).split()

HOSTS = ["api.example.com", "cdn.example.net", "sync.example.com", "auth.example.com",
         "telemetry.example.org", "update.example.com"]
PATHS = ["/v2/messages", "/v2/sync/delta", "/v1/users/me", "/v1/token/refresh",
         "/static/app.js", "/v2/files/upload", "/v1/config", "/health"]


def say(text):
    print(text, file=sys.stderr, flush=True)


def file_rng(seed, name):
    return random.Random(f"{seed}:{name}")


def sentence(rng, low, high):
    return " ".join(rng.choices(WORDS, k=rng.randint(low, high)))


def log_message(rng, level):
    """One log message, sometimes with a multi-line trace for errors."""
    kind = rng.randrange(12)
    if kind == 0:
        msg = (f"GET https://{rng.choice(HOSTS)}{rng.choice(PATHS)}?rev={rng.randrange(10**6)} "
               f"-> {rng.choice((200, 200, 200, 204, 304, 404, 500, 503))} "
               f"in {rng.randrange(2, 4000)} ms ({rng.randrange(64, 900000)} bytes)")
    elif kind == 1:
        msg = (f"session {rng.getrandbits(64):016x} user={rng.randrange(1, 50000)} "
               f"state={rng.choice(('active', 'idle', 'closing', 'closed'))}")
    elif kind == 2:
        msg = (f"opened C:/Users/user{rng.randrange(40)}/AppData/Local/App/cache/"
               f"{rng.getrandbits(40):010x}.bin size={rng.randrange(1, 1 << 24)}")
    elif kind == 3:
        msg = (f"frame {rng.randrange(10**7)} took {rng.uniform(1, 40):.2f} ms "
               f"(gpu {rng.uniform(0.5, 20):.2f} ms, layout {rng.uniform(0.1, 9):.2f} ms)")
    elif kind == 4:
        msg = (f"sync queue depth={rng.randrange(0, 500)} pushed={rng.randrange(0, 90)} "
               f"pulled={rng.randrange(0, 90)} conflicts={rng.choice((0, 0, 0, 1, 2))}")
    elif kind == 5:
        msg = (f'config {{"key": "{rng.choice(WORDS)}.{rng.choice(WORDS)}", '
               f'"value": {rng.randrange(-100, 10000)}, "source": "{rng.choice(("user", "policy", "default"))}"}}')
    elif kind == 6:
        msg = (f"connect {rng.randrange(1, 255)}.{rng.randrange(256)}.{rng.randrange(256)}."
               f"{rng.randrange(1, 255)}:{rng.choice((443, 443, 80, 8443))} "
               f"fd={rng.randrange(3, 2048)} rtt={rng.randrange(1, 300)} ms")
    elif kind == 7:
        msg = f"thread 0x{rng.getrandbits(32):08x} {sentence(rng, 3, 14)}"
    else:
        msg = sentence(rng, 4, 18)
    if level in ("ERROR", "FATAL") and rng.random() < 0.3:
        frames = [f"    at {rng.choice(MODULES)}::{rng.choice(WORDS).capitalize()}"
                  f"{rng.choice(WORDS).capitalize()}() +0x{rng.randrange(16, 4096):x}"
                  for _ in range(rng.randint(3, 12))]
        msg += "\n" + "\n".join(frames)
    return msg


def write_log(path, size, rng):
    """Lines of 'date time.ms [LEVEL] [module] tid message' until size bytes."""
    t = 1796083200.0 + rng.randrange(10**6)  # December 2026
    written = 0
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        while written < size:
            lines = []
            for _ in range(2000):
                t += rng.expovariate(40.0)
                secs = int(t)
                level = rng.choice(LEVELS)
                lines.append(
                    f"{time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(secs))}."
                    f"{int((t - secs) * 1000):03d} [{level}] "
                    f"[{rng.choice(MODULES)}] {rng.randrange(1000, 1040)} "
                    f"{log_message(rng, level)}\n")
            chunk = "".join(lines)
            if written + len(chunk) > size:
                chunk = chunk[: size - written]
                chunk = chunk[: chunk.rfind("\n") + 1] or chunk
            out.write(chunk)
            written += len(chunk)
            if not chunk:
                break


def make_logs(folder, total, seed):
    for name, share in LOG_FILES:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_log(path, int(total * share), file_rng(seed, name))


def fill_database(path, size, rng, with_blobs):
    """Users, sessions, events, messages (and thumbnails) until size bytes."""
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript("""
        PRAGMA journal_mode=OFF;
        PRAGMA synchronous=OFF;
        CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL,
                           locale TEXT, created_at TEXT, last_seen TEXT, flags INTEGER);
        CREATE TABLE sessions(id INTEGER PRIMARY KEY, user_id INTEGER REFERENCES users(id),
                              started_at TEXT, ended_at TEXT, device TEXT, app_version TEXT, ip TEXT);
        CREATE TABLE events(id INTEGER PRIMARY KEY, session_id INTEGER REFERENCES sessions(id),
                            ts REAL, kind TEXT, target TEXT, duration_ms INTEGER, payload TEXT);
        CREATE TABLE messages(id INTEGER PRIMARY KEY, conversation_id INTEGER, sender_id INTEGER,
                              sent_at TEXT, body TEXT, status INTEGER);
        CREATE TABLE thumbnails(id INTEGER PRIMARY KEY, message_id INTEGER, mime TEXT, data BLOB);
        CREATE UNIQUE INDEX users_email ON users(email);
        CREATE INDEX sessions_user ON sessions(user_id, started_at);
        CREATE INDEX events_session_ts ON events(session_id, ts);
        CREATE INDEX events_kind ON events(kind);
        CREATE INDEX messages_conversation ON messages(conversation_id, sent_at);
    """)
    kinds = ["click", "view", "scroll", "load", "sync", "error", "search", "open", "close"]
    locales = ["zh-CN", "zh-CN", "zh-CN", "en-US", "de-DE", "ja-JP"]
    devices = ["Windows 10 x64", "Windows 11 x64", "macOS 14", "Ubuntu 22.04"]
    user_id = session_id = event_id = message_id = thumb_id = 0
    t = 1760000000.0

    def stamp(x):
        return f"2026-{1 + int(x) // 2592000 % 12:02d}-{1 + int(x) // 86400 % 28:02d}T" \
               f"{int(x) // 3600 % 24:02d}:{int(x) // 60 % 60:02d}:{int(x) % 60:02d}Z"

    while True:
        users, sessions, events, messages, thumbs = [], [], [], [], []
        for _ in range(20):
            user_id += 1
            name = f"{rng.choice(WORDS).capitalize()} {rng.choice(WORDS).capitalize()}"
            users.append((user_id, name, f"user{user_id}.{rng.choice(WORDS)}@example.com",
                          rng.choice(locales), stamp(t - rng.randrange(10**8)), stamp(t),
                          rng.getrandbits(8)))
        for _ in range(100):
            session_id += 1
            start = t + rng.randrange(10**5)
            sessions.append((session_id, rng.randint(1, user_id), stamp(start),
                             stamp(start + rng.randrange(60, 30000)), rng.choice(devices),
                             f"3.{rng.randrange(4, 9)}.{rng.randrange(30)}",
                             f"10.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(1, 255)}"))
        for _ in range(1000):
            event_id += 1
            t += rng.expovariate(2.0)
            kind = rng.choice(kinds)
            payload = (f'{{"x":{rng.randrange(1920)},"y":{rng.randrange(1080)},'
                       f'"page":"{rng.choice(WORDS)}/{rng.choice(WORDS)}","ok":{rng.choice(("true", "false"))}}}')
            events.append((event_id, rng.randint(max(1, session_id - 400), session_id), t, kind,
                           f"{rng.choice(WORDS)}.{rng.choice(WORDS)}", rng.randrange(0, 5000), payload))
        for _ in range(300):
            message_id += 1
            messages.append((message_id, rng.randrange(1, 3000), rng.randint(1, user_id),
                             stamp(t - rng.randrange(10**5)), sentence(rng, 3, 60), rng.randrange(4)))
        if with_blobs:
            for _ in range(rng.choice((2, 2, 3))):
                thumb_id += 1
                # Thumbnails are JPEG data: a small header, then entropy-coded bytes.
                blob = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + rng.randbytes(rng.randrange(2000, 12000))
                thumbs.append((thumb_id, rng.randint(1, message_id), "image/jpeg", blob))
        db.executemany("INSERT INTO users VALUES (?,?,?,?,?,?,?)", users)
        db.executemany("INSERT INTO sessions VALUES (?,?,?,?,?,?,?)", sessions)
        db.executemany("INSERT INTO events VALUES (?,?,?,?,?,?,?)", events)
        db.executemany("INSERT INTO messages VALUES (?,?,?,?,?,?)", messages)
        db.executemany("INSERT INTO thumbnails VALUES (?,?,?,?)", thumbs)
        db.commit()
        pages = db.execute("PRAGMA page_count").fetchone()[0]
        if pages * db.execute("PRAGMA page_size").fetchone()[0] >= size:
            break
    # Old history is pruned in real use, leaving stale bytes in freed cells.
    db.execute("DELETE FROM events WHERE id % 17 = 0")
    db.commit()
    db.close()


def make_database(folder, total, seed):
    os.makedirs(folder, exist_ok=True)
    fill_database(os.path.join(folder, "app.db"), int(total * 0.93), file_rng(seed, "app.db"), True)
    fill_database(os.path.join(folder, "cache.db"), int(total * 0.07), file_rng(seed, "cache.db"), False)


def structured_page(rng):
    """Heap or stack memory: pointers, small integers and a few strings."""
    base = 0x00007FF600000000 + (rng.getrandbits(12) << 20)
    values = array.array("Q")
    while len(values) < PAGE // 8:
        pick = rng.random()
        if pick < 0.45:
            values.append(base + (rng.getrandbits(16) << 3))
        elif pick < 0.80:
            values.append(rng.getrandbits(rng.choice((4, 8, 16))))
        elif pick < 0.92:
            values.append(0)
        else:
            text = (rng.choice(WORDS) + "_" + rng.choice(WORDS)).encode()[:8].ljust(8, b"\0")
            values.append(int.from_bytes(text, "little"))
    return values.tobytes()


def write_dump(path, size, rng):
    """A minidump-like header, then runs of zero, random, repeated and structured pages."""
    header = bytearray(b"MDMP\x93\xa7\x00\x00")
    header += b"".join(f"C:/Program Files/App/{name}.dll\0".encode("utf-16-le")
                       for name in ("app", "core", "net", "render", "qt5core", "qt5gui", "zlib1"))
    header += bytes(PAGE - len(header) % PAGE)
    out = open(path, "wb")
    out.write(header[:size])
    written = len(header)
    history = []
    while written < size:
        pick = rng.random()
        run = rng.randint(1, 48)
        for _ in range(run):
            if pick < 0.35:
                page = bytes(PAGE)
            elif pick < 0.60:
                page = rng.randbytes(PAGE)
            elif pick < 0.80 and history:
                # Repeats of recent pages (within a deflate window) and of far ones.
                back = rng.randint(1, 8) if rng.random() < 0.5 else rng.randint(1, len(history))
                page = history[-min(back, len(history))]
            else:
                page = structured_page(rng)
            out.write(page[: max(0, size - written)])
            if any(page):
                history.append(page)
                del history[:-4096]
            written += PAGE
    out.close()


def make_dumps(folder, total, seed):
    os.makedirs(folder, exist_ok=True)
    for name, share in DUMP_FILES:
        rng = file_rng(seed, name)
        write_dump(os.path.join(folder, name), int(total * share), rng)
        report = [f"dump: {name}", f"exception: 0x{rng.choice((0xC0000005, 0xC00000FD, 0x80000003)):08X}",
                  f"thread: {rng.randrange(1000, 1040)}", "stack:"]
        report += [f"  #{i:02d} 0x{rng.getrandbits(48):012x} {rng.choice(MODULES)}" for i in range(24)]
        with open(os.path.join(folder, name[:-4] + ".txt"), "w", encoding="utf-8") as out:
            out.write("\n".join(report) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data_dir")
    parser.add_argument("--size", type=float, default=300, help="total size in MiB (default 300)")
    parser.add_argument("--seed", type=int, default=20261222)
    args = parser.parse_args()
    total = int(args.size * MIB)
    for name, make in (("log", make_logs), ("database", make_database), ("dump", make_dumps)):
        say(f"writing {name}/ ({total * SHARES[name] / MIB:.0f} MiB)")
        make(os.path.join(args.data_dir, name), total * SHARES[name], args.seed)


if __name__ == "__main__":
    main()
