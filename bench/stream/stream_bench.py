#!/usr/bin/env python3
"""A steady mixed IRC stream into KAVO IRC and HexChat side by side, and what each spent on it.

Three ngircd servers on free loopback ports, ten rooms on each; bots that
fill the rooms and, once both clients are in all thirty, send a seeded
stream of chat in many scripts (emoji in many lines), actions, joins, parts,
quits, nick changes, modes and topics at an even rate. Each client runs on a
private X display of its own (with openbox when it is installed) and with a
home of its own. The CPU time each spent (user and system, its children
included) is read from /proc over exactly the stream's span, with its peak
resident size, and beside it what its X server spent drawing for it (a
client that draws through the X server's RENDER extension has part of its
drawing counted there). Afterwards each client answers a CTCP VERSION on every
network (so it has read every line before it), and the servers' member lists
show it still in every room.

    python3 bench/stream/stream_bench.py [--bundle "build/KAVO IRC.app"] [--minutes 10]

Stdlib only. Everything it starts is stopped by its process id.
"""

import argparse
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the checkout

import clients  # noqa: E402
import feeder  # noqa: E402
from xwdpng import screenshot  # noqa: E402

KAVO_NICK = "kavo"
HEXCHAT_NICK = "hexc"
NETWORKS = 3
SCREEN = (1920, 1200)
# Where the windows stand, each client on a screen of its own: KAVO IRC's
# three connection windows side by side (content frames), HexChat's one window
# (its networks and rooms in a tree beside the shown room), nothing covered.
KAVO_FRAMES = [(i * 640, 40, 620, 520) for i in range(NETWORKS)]
HEXCHAT_FRAME = (0, 40, 1280, 540)
CLK_TCK = os.sysconf("SC_CLK_TCK")


def free_ports(n):
    socks = []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def wait_port(port, limit=15):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


# ---- what a process spent ----


def _stat(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    # The name may hold blanks and brackets ("KAVO IRC"): fields count from the last ")".
    return text[text.rfind(")") + 2 :].split()


def _children():
    kids = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                ppid = int(_stat(int(entry))[1])
            except (OSError, IndexError, ValueError):
                continue
            kids.setdefault(ppid, []).append(int(entry))
    return kids


def cpu_seconds(pid):
    """User and system time of pid and every living descendant, with the children each has waited for."""
    kids = _children()
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        try:
            f = _stat(p)
        except OSError:
            continue
        total += sum(int(x) for x in f[11:15])  # utime stime cutime cstime
        todo.extend(kids.get(p, []))
    return total / CLK_TCK


def peak_rss_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# ---- the pieces ----


class Stage:
    """Everything started, stopped in the reverse order by process id."""

    def __init__(self, work):
        self.work = work
        self.procs = []  # (name, Popen, stop signal)

    def start(self, name, args, env=None, stop=signal.SIGTERM, **kw):
        log = open(os.path.join(self.work, name + ".log"), "wb")
        p = subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kw)
        self.procs.append((name, p, stop))
        return p

    def stop(self):
        for name, p, sig in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(sig)
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)


def ngircd_config(folder, index, port):
    includes = os.path.join(folder, "conf.d")
    os.makedirs(includes, exist_ok=True)
    path = os.path.join(folder, "ngircd.conf")
    with open(path, "w") as f:
        f.write(
            "[Global]\n"
            "Name = irc%d.stream.invalid\nInfo = stream bench\nNetwork = Stream%d\n"
            "AdminInfo1 = stream bench\nAdminInfo2 = loopback\nAdminEMail = bench@stream.invalid\n"
            "Listen = 127.0.0.1\nPorts = %d\nMotdPhrase = The stream starts once everyone is in.\n"
            "[Limits]\n"
            # No flood penalties (the bots send steadily, each well under a
            # line a second, but nothing may be held back), no caps on joins,
            # list size or connections from one address.
            "MaxListSize = 0\nMaxJoins = 0\nMaxConnectionsIP = 0\nMaxPenaltyTime = 0\nMaxNickLength = 30\n"
            "[Options]\n"
            "DNS = no\nIdent = no\nPAM = no\nIncludeDir = %s\n" % (index + 1, index + 1, port, includes)
        )
    os.chmod(folder, 0o755)
    os.chmod(path, 0o644)
    return path


def start_display(stage, work, name):
    """A private X display (with openbox when it is installed); its name, its server, and whether it has a window manager."""
    read, write = os.pipe()
    server = stage.start(
        "xvfb-" + name,
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
        pass_fds=(write,),
    )
    os.close(write)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        raise RuntimeError("Xvfb gave no display")
    display = ":" + number.decode().strip()
    wm = shutil.which("openbox")
    if wm:
        home = os.path.join(work, "openbox-home-" + name)
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, DISPLAY=display, HOME=home)
        stage.start("openbox-" + name, [wm], env=env)
        time.sleep(1)
    return display, server, bool(wm)


def client_env(display, extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "QT_", "SESSION_MANAGER"))}
    env.update(
        {
            "DISPLAY": display,
            "LANG": "C.UTF-8",
            # Neither client finds a session bus: both fail the same quick way.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/stream-bench-bus",
        }
    )
    env.update(extra)
    return env


def unprivileged_user():
    """Run as root, both clients run as nobody: HexChat stops at a box of its own when run as root."""
    if os.geteuid() != 0:
        return None
    return pwd.getpwnam("nobody")


def hand_over(folder, user):
    if user is None:
        return
    for path, dirs, files in os.walk(folder):
        for name in [path] + [os.path.join(path, n) for n in dirs + files]:
            os.chown(name, user.pw_uid, user.pw_gid)


def as_user(user):
    return {} if user is None else {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}


def main():
    root = os.path.dirname(os.path.dirname(HERE))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bundle", default=os.path.join(root, "build", "KAVO IRC.app"), help="the client's bundle")
    ap.add_argument("--minutes", type=float, default=10.0, help="length of the stream (10)")
    ap.add_argument("--rate", type=float, default=21.0, help="events a second, all networks together (21)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the stream (1)")
    ap.add_argument("--no-hexchat", action="store_true", help="run KAVO IRC alone")
    ap.add_argument("--out", help="folder for the logs, screenshots and results (default: a temporary one, kept)")
    ap.add_argument("--settle", type=float, default=15.0, help="seconds between everyone in and the stream (15)")
    args = ap.parse_args()

    exe = os.path.join(args.bundle, "Contents", "MacOS", "KAVO IRC")
    if not os.access(exe, os.X_OK):
        sys.exit("no client at %s (build it, or give --bundle)" % exe)
    hexchat = None if args.no_hexchat else shutil.which("hexchat")
    if not args.no_hexchat and not hexchat:
        sys.exit("hexchat is not installed (apt-get install -y hexchat), or give --no-hexchat")

    work = tempfile.mkdtemp(prefix="kavo-stream-")
    os.chmod(work, 0o755)
    out = args.out or os.path.join(work, "results")
    os.makedirs(out, exist_ok=True)
    stage = Stage(work)
    print("work folder: %s" % work, flush=True)
    try:
        return run(args, exe, hexchat, work, out, stage)
    finally:
        stage.stop()


def start_servers(stage, work):
    ports = free_ports(NETWORKS)
    for i, port in enumerate(ports):
        conf = ngircd_config(os.path.join(work, "ngircd%d" % (i + 1)), i, port)
        stage.start("ngircd%d" % (i + 1), ["ngircd", "-n", "-f", conf])
        if not wait_port(port):
            raise RuntimeError("ngircd %d is not listening on %d" % (i + 1, port))
    return ports


def start_clients(args, exe, hexchat, work, stage, ports, user):
    """Each client on a display of its own, so the X server's work for it can be told apart; nick -> (client, display, X server)."""
    rooms = feeder.ROOMS
    names = ["Stream%d" % (i + 1) for i in range(NETWORKS)]
    started = {}
    display, server, wm = start_display(stage, work, "kavo")
    env = clients.write_kavo_home(
        os.path.join(work, "kavo-home"),
        [(names[i], ports[i], rooms, KAVO_FRAMES[i]) for i in range(NETWORKS)],
        KAVO_NICK,
        "Kavo Stream",
    )
    hand_over(env["HOME"], user)
    started[KAVO_NICK] = (stage.start("kavo", [exe], env=client_env(display, env), **as_user(user)), display, server)
    if hexchat:
        display, server, wm = start_display(stage, work, "hexchat")
        home = os.path.join(work, "hexchat-home")
        cfg = os.path.join(home, "config")
        clients.write_hexchat_config(
            cfg, [(names[i], ports[i], rooms) for i in range(NETWORKS)], HEXCHAT_NICK, "Hex Stream", HEXCHAT_FRAME
        )
        hand_over(home, user)
        # -n: none of the packaged plugins (scripting languages, sysinfo) is loaded.
        client = stage.start(
            "hexchat", [hexchat, "-d", cfg, "-n"], env=client_env(display, {"HOME": home}), **as_user(user)
        )
        started[HEXCHAT_NICK] = (client, display, server)
    return started, wm


def run(args, exe, hexchat, work, out, stage):
    ports = start_servers(stage, work)
    model = feeder.StreamModel(args.seed, NETWORKS)
    bots = feeder.Feeder(model, ports)
    bots.setup(feeder.random.Random(args.seed + 1))
    print("bots in their rooms on %d networks" % NETWORKS, flush=True)

    user = unprivileged_user()
    started, wm = start_clients(args, exe, hexchat, work, stage, ports, user)
    nicks = list(started)
    rooms = NETWORKS * len(feeder.ROOMS)
    if not bots.wait_for_clients(nicks, 180):
        raise RuntimeError("the clients did not join every room: " + "; ".join(bots.missing(nicks)))
    print("%s in all %d rooms; settling %.0f s" % (" and ".join(nicks), rooms, args.settle), flush=True)
    bots.pump_until(time.monotonic() + args.settle)
    for nick, (_, display, _) in started.items():
        screenshot(display, os.path.join(out, "%s-before.png" % nick))

    def spent_now():
        return {nick: (cpu_seconds(c.pid), cpu_seconds(x.pid)) for nick, (c, _, x) in started.items()}

    total = int(round(args.minutes * 60 * args.rate))
    before, minutes = {}, []
    load_start = load_average()
    harness_before = os.times()

    def take_start():
        before.update(spent_now())

    def take_minute():
        now = spent_now()
        minutes.append({nick: round(now[nick][0] - before[nick][0], 2) for nick in now})
        print("  after %d s: CPU s so far %s" % (round(time.monotonic() - stream_start[0]), minutes[-1]), flush=True)

    stream_start = [time.monotonic()]
    print("stream: %d events over %.1f min at %.1f/s (load %s)" % (total, total / args.rate / 60, args.rate, load_start), flush=True)
    start, end = bots.run(total, args.rate, take_start, take_minute)
    after = spent_now()
    harness = os.times()
    harness_cpu = (harness.user + harness.system) - (harness_before.user + harness_before.system)
    load_end = load_average()
    alive = {nick: c.poll() is None for nick, (c, _, _) in started.items()}

    # Each client has read and handled the whole stream once it answers a
    # CTCP VERSION sent after the last event, on every network.
    answers, version_text = bots.version_answers(nicks, 300)
    caught_up = spent_now()
    lag, unanswered = bots.server_lag()
    members = [bots.names(n) for n in range(NETWORKS)]
    in_rooms = {
        nick: sum(1 for n in range(NETWORKS) for r in feeder.ROOMS if nick in members[n].get(r, ())) for nick in nicks
    }
    for nick, (_, display, _) in started.items():
        screenshot(display, os.path.join(out, "%s-after.png" % nick))
    rss = {nick: peak_rss_mib(c.pid) for nick, (c, _, _) in started.items()}
    bots.quit_all()

    events = bots.events_sent
    results = {
        "events": events,
        "kinds": dict(sorted(model.counts.items())),
        "duration_s": round(end - start, 2),
        "rate": args.rate,
        "seed": args.seed,
        "bytes_sent": bots.bytes_sent,
        "feeder_latest_s": round(bots.latest, 3),
        "harness_cpu_s": round(harness_cpu, 2),
        "load_start": load_start,
        "load_end": load_end,
        "window_manager": wm,
        "clients_run_as": user.pw_name if user else pwd.getpwuid(os.geteuid()).pw_name,
        "relayed_to_operators": bots.relayed,
        "sent_to_rooms": bots.expected,
        "server_lag_s": None if lag is None else round(lag, 4),
        "bots_without_pong": unanswered,
        "bot_losses": bots.losses,
        "clients": {},
        "cpu_s_at_each_minute": minutes,
    }
    for nick in nicks:
        cpu = after[nick][0] - before[nick][0]
        results["clients"][nick] = {
            "cpu_s": round(cpu, 2),
            "x_server_cpu_s": round(after[nick][1] - before[nick][1], 2),
            "cpu_s_per_1000_events": round(cpu * 1000 / max(events, 1), 3),
            "cpu_s_until_caught_up": round(caught_up[nick][0] - before[nick][0], 2),
            "peak_rss_mib": None if rss[nick] is None else round(rss[nick], 1),
            "alive": alive[nick],
            "version_answered_after_s": [a if a is None else round(a, 3) for a in answers[nick]],
            "version_text": version_text.get(nick),
            "rooms_in_at_end": in_rooms[nick],
        }
    with open(os.path.join(out, "results.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=2, ensure_ascii=False)
    table = report(results, rooms)
    with open(os.path.join(out, "table.txt"), "w", encoding="utf-8") as f:
        f.write(table)
    print(table)
    print("results and screenshots: %s; logs: %s" % (out, work))
    ok = all(
        c["alive"] and c["rooms_in_at_end"] == rooms and None not in c["version_answered_after_s"]
        for c in results["clients"].values()
    )
    return 0 if ok and not bots.losses else 1


def report(r, rooms):
    names = {KAVO_NICK: "KAVO IRC", HEXCHAT_NICK: "HexChat"}
    kinds = ", ".join("%s %d" % kv for kv in r["kinds"].items())
    lag = "none" if r["server_lag_s"] is None else "%.3f s" % r["server_lag_s"]
    lines = [
        "events sent   %d in %.1f s (%.2f/s): %s" % (r["events"], r["duration_s"], r["events"] / r["duration_s"], kinds),
        "machine load  %s at start, %s at end (1, 5, 15 min)" % (r["load_start"], r["load_end"]),
        "servers       room lines relayed to the operator bots %s of %s sent; slowest PONG after: %s; bots lost: %d"
        % (r["relayed_to_operators"], r["sent_to_rooms"], lag, len(r["bot_losses"])),
        "harness       %.2f s CPU; an event at most %.3f s late" % (r["harness_cpu_s"], r["feeder_latest_s"]),
        "",
        "%-9s %8s %13s %12s %15s %12s %6s %6s  %s"
        % ("client", "CPU s", "CPU s/1k ev", "its Xvfb s", "CPU s to reply", "peak RSS MiB", "alive", "rooms", "VERSION answered after (s)"),
    ]
    for nick, c in r["clients"].items():
        lines.append(
            "%-9s %8.2f %13.3f %12.2f %15.2f %12s %6s %3d/%d  %s"
            % (names.get(nick, nick), c["cpu_s"], c["cpu_s_per_1000_events"], c["x_server_cpu_s"],
               c["cpu_s_until_caught_up"], c["peak_rss_mib"], "yes" if c["alive"] else "NO", c["rooms_in_at_end"],
               rooms, c["version_answered_after_s"])
        )
    if len(r["clients"]) == 2:
        a, b = (r["clients"][n]["cpu_s"] for n in (KAVO_NICK, HEXCHAT_NICK))
        if b:
            lines.append("KAVO IRC / HexChat, CPU over the stream: %.2f x" % (a / b))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(main())
