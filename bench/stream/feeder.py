"""The bots that fill the rooms, and the stream they send.

StreamModel decides every event from a seed and its own idea of who is where,
so a seed gives the same stream whatever the servers and clients do. Feeder
holds the bots' connections: it sets the rooms up, sends the model's events
on a steady clock, answers the servers' PINGs and reads (and drops) what the
bots are sent, so no server ever holds a full send queue for one of them.
"""

import collections
import random
import selectors
import socket
import time

import texts

ROOMS = ["#lobby", "#dev", "#music", "#travel", "#food", "#games", "#random", "#news", "#help", "#photos"]
TALKER_NAMES = ["anna", "somchai", "priya", "omar", "liwei", "yuki", "dmitri", "maria", "jonas", "chen", "fatima", "kenji"]
VISITOR_NAMES = ["pat", "sasha", "noor", "ravi", "mei", "ivan"]
TALKERS_PER_NETWORK = 6
VISITORS_PER_NETWORK = 3

# How often each kind of event comes, out of the sum.
EVENT_WEIGHTS = {
    "msg": 80,
    "action": 6,
    "join": 3.5,
    "part": 3,
    "quit": 1,
    "nick": 1.5,
    "mode": 3.5,
    "topic": 1.5,
}

QUIT_MESSAGES = ["bye", "Ping timeout: 240 seconds", "see you 👋", "ไปก่อนนะ", "до встречи", ""]
PART_MESSAGES = ["", "later", "brb 🍕", "लौटता हूँ"]


class Event:
    __slots__ = ("net", "actor", "kind", "lines", "connect", "disconnect")

    def __init__(self, net, actor, kind, lines, connect=False, disconnect=False):
        self.net = net
        self.actor = actor
        self.kind = kind
        self.lines = lines
        self.connect = connect
        self.disconnect = disconnect


class Bot:
    """What the model knows of one bot: its nick now, whether it is on, its rooms."""

    def __init__(self, key, nick, talker):
        self.key = key
        self.base = nick
        self.nick = nick
        self.talker = talker
        self.online = True
        self.rooms = set()


class StreamModel:
    def __init__(self, seed, networks):
        self.rng = random.Random(seed)
        self.nets = []
        for n in range(networks):
            op = Bot("op", "warden%d" % (n + 1), True)
            op.rooms = set(ROOMS)
            names = self.rng.sample(TALKER_NAMES, TALKERS_PER_NETWORK)
            talkers = [Bot("t%d" % i, nick, True) for i, nick in enumerate(names)]
            for t in talkers:
                t.rooms = set(self.rng.sample(ROOMS, self.rng.randint(4, 7)))
            names = self.rng.sample(VISITOR_NAMES, VISITORS_PER_NETWORK)
            visitors = [Bot("v%d" % i, nick, False) for i, nick in enumerate(names)]
            for v in visitors:
                v.rooms = set(self.rng.sample(ROOMS, 2))
            self.nets.append({"op": op, "bots": {b.key: b for b in [op] + talkers + visitors}, "modes": {}})
        self.counts = collections.Counter()

    # ---- the starting state ----

    def bots(self, net):
        return list(self.nets[net]["bots"].values())

    def nicks_in(self, net, room):
        return sorted(b.nick for b in self.bots(net) if b.online and room in b.rooms)

    # ---- the stream ----

    def _members(self, net, room, exclude_op=True):
        return [b for b in self.bots(net) if b.online and room in b.rooms and not (exclude_op and b.key == "op")]

    def next(self):
        net = self.rng.randrange(len(self.nets))
        kind = texts.weighted(self.rng, EVENT_WEIGHTS)
        event = getattr(self, "_" + kind)(net)
        if event is None:
            event = self._msg(net)
        self.counts[event.kind] += 1
        return event

    def _speaker(self, net):
        room = self.rng.choice(ROOMS)
        members = self._members(net, room)
        if not members:
            return room, self.nets[net]["op"]
        weights = [4 if b.talker else 1 for b in members]
        return room, self.rng.choices(members, weights=weights)[0]

    def _msg(self, net):
        room, bot = self._speaker(net)
        return Event(net, bot.key, "msg", ["PRIVMSG %s :%s" % (room, texts.chat_line(self.rng))])

    def _action(self, net):
        room, bot = self._speaker(net)
        return Event(net, bot.key, "action", ["PRIVMSG %s :\x01ACTION %s\x01" % (room, texts.action_line(self.rng))])

    def _visitors(self, net, online=None):
        return [b for b in self.bots(net) if not b.talker and (online is None or b.online == online)]

    def _join(self, net):
        bot = self.rng.choice(self._visitors(net))
        if not bot.online:
            bot.online = True
            bot.nick = bot.base
            room = self.rng.choice(ROOMS)
            bot.rooms = {room}
            lines = ["NICK " + bot.nick, "USER %s 0 * :%s" % (bot.base, bot.base.title()), "JOIN " + room]
            return Event(net, bot.key, "join", lines, connect=True)
        free = [r for r in ROOMS if r not in bot.rooms]
        if not free:
            return None
        room = self.rng.choice(free)
        bot.rooms.add(room)
        return Event(net, bot.key, "join", ["JOIN " + room])

    def _forget_modes(self, net, nick, room=None):
        modes = self.nets[net]["modes"]
        for (r, n) in list(modes):
            if n == nick and (room is None or r == room):
                del modes[(r, n)]

    def _part(self, net):
        bots = [b for b in self._visitors(net, online=True) if b.rooms]
        if not bots:
            return None
        bot = self.rng.choice(bots)
        room = self.rng.choice(sorted(bot.rooms))
        bot.rooms.discard(room)
        self._forget_modes(net, bot.nick, room)
        reason = self.rng.choice(PART_MESSAGES)
        return Event(net, bot.key, "part", ["PART %s%s" % (room, " :" + reason if reason else "")])

    def _quit(self, net):
        bots = self._visitors(net, online=True)
        if not bots:
            return None
        bot = self.rng.choice(bots)
        bot.online = False
        self._forget_modes(net, bot.nick)
        bot.rooms = set()
        return Event(net, bot.key, "quit", ["QUIT :" + self.rng.choice(QUIT_MESSAGES)], disconnect=True)

    def _nick(self, net):
        bots = self._visitors(net, online=True)
        if not bots:
            return None
        bot = self.rng.choice(bots)
        new = bot.base if bot.nick != bot.base else bot.base + self.rng.choice(["_afk", "|work", "`", "_"])
        modes = self.nets[net]["modes"]
        for (r, n) in list(modes):
            if n == bot.nick:
                modes[(r, new)] = modes.pop((r, n))
        bot.nick = new
        return Event(net, bot.key, "nick", ["NICK " + new])

    def _mode(self, net):
        room = self.rng.choice(ROOMS)
        members = self._members(net, room)
        if not members:
            return None
        target = self.rng.choice(members)
        letter = "o" if self.rng.random() < 0.3 else "v"
        held = self.nets[net]["modes"].setdefault((room, target.nick), set())
        sign = "-" if letter in held else "+"
        (held.discard if sign == "-" else held.add)(letter)
        return Event(net, "op", "mode", ["MODE %s %s%s %s" % (room, sign, letter, target.nick)])

    def _topic(self, net):
        room = self.rng.choice(ROOMS)
        return Event(net, "op", "topic", ["TOPIC %s :%s" % (room, texts.topic_line(self.rng))])


class Conn:
    """One bot's connection to its server."""

    def __init__(self, feeder, net, key, nick, port):
        self.feeder = feeder
        self.net = net
        self.key = key
        self.nick = nick
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.settimeout(None)
        self.buf = b""
        self.alive = True
        self.lines = collections.deque(maxlen=4000)  # kept only while someone listens
        self.keep = False
        feeder.sel.register(self.sock, selectors.EVENT_READ, self)

    def send(self, line):
        self.feeder.bytes_sent += len(line) + 2
        try:
            self.sock.sendall(line.encode("utf-8") + b"\r\n")
        except OSError as e:
            self.lost("send failed: %s" % e)

    def lost(self, why):
        if self.alive:
            self.alive = False
            self.feeder.losses.append("%s on network %d: %s" % (self.nick, self.net + 1, why))
            try:
                self.feeder.sel.unregister(self.sock)
            except (KeyError, ValueError):
                pass
            self.sock.close()

    def close(self):
        if self.alive:
            self.alive = False
            self.feeder.sel.unregister(self.sock)
            self.sock.close()

    def readable(self):
        try:
            data = self.sock.recv(65536)
        except OSError as e:
            self.lost("read failed: %s" % e)
            return
        if not data:
            self.lost("closed by the server")
            return
        self.buf += data
        *whole, self.buf = self.buf.split(b"\n")
        for raw in whole:
            line = raw.rstrip(b"\r").decode("utf-8", "replace")
            if line.startswith("PING"):
                self.send("PONG" + line[4:])
                continue
            if line.startswith("ERROR"):
                self.feeder.losses.append("%s on network %d: %s" % (self.nick, self.net + 1, line))
            self.feeder.seen(self, line)
            if self.keep:
                self.lines.append((time.monotonic(), line))


def words(line):
    """A server line's prefix, command and parameters."""
    prefix = ""
    if line.startswith(":"):
        prefix, _, line = line[1:].partition(" ")
    trailing = None
    if " :" in line:
        line, _, trailing = line.partition(" :")
    params = line.split()
    command = params.pop(0) if params else ""
    if trailing is not None:
        params.append(trailing)
    return prefix, command, params


class Feeder:
    def __init__(self, model, ports):
        self.model = model
        self.ports = ports
        self.sel = selectors.DefaultSelector()
        self.conns = [dict() for _ in ports]  # per network: bot key -> Conn
        self.losses = []
        self.bytes_sent = 0
        self.events_sent = 0
        self.latest = 0.0  # the most an event went out after its time, in s
        # What each network's operator bot (in every room) was sent from the
        # rooms: chat lines counted against those the model sent.
        self.relayed = [0 for _ in ports]
        self.expected = [0 for _ in ports]
        self.joins = [collections.defaultdict(set) for _ in ports]  # nick -> rooms seen joined

    # ---- reading ----

    def pump(self, timeout):
        for key, _ in self.sel.select(timeout):
            key.data.readable()

    def pump_until(self, deadline):
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self.pump(left)

    def wait_for(self, ready, limit):
        deadline = time.monotonic() + limit
        while not ready():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.pump(min(left, 0.5))
        return True

    def seen(self, conn, line):
        if conn.key != "op":
            return
        prefix, command, params = words(line)
        nick = prefix.partition("!")[0]
        if command == "PRIVMSG" and params and params[0].startswith("#"):
            self.relayed[conn.net] += 1
        elif command == "JOIN" and params:
            self.joins[conn.net][nick].add(params[0])
        elif command == "PART" and params:
            self.joins[conn.net][nick].discard(params[0])
        elif command == "QUIT":
            self.joins[conn.net].pop(nick, None)

    # ---- setting the rooms up ----

    def _register(self, conn, nick, realname):
        conn.keep = True
        conn.send("NICK " + nick)
        conn.send("USER %s 0 * :%s" % (nick, realname))
        ok = self.wait_for(lambda: not conn.alive or any(words(l)[1] == "001" for _, l in conn.lines), 30)
        conn.keep = False
        conn.lines.clear()
        if not ok or not conn.alive:
            raise RuntimeError("%s could not register on network %d" % (nick, conn.net + 1))

    def _join_all(self, conn, rooms):
        conn.keep = True
        for room in sorted(rooms):
            conn.send("JOIN " + room)
        want = set(rooms)

        def joined():
            done = {words(l)[2][1] for _, l in conn.lines if words(l)[1] == "366" and len(words(l)[2]) > 1}
            return not conn.alive or want <= done

        ok = self.wait_for(joined, 30)
        conn.keep = False
        conn.lines.clear()
        if not ok or not conn.alive:
            raise RuntimeError("%s could not join its rooms on network %d" % (conn.nick, conn.net + 1))

    def connect(self, net, bot):
        conn = Conn(self, net, bot.key, bot.nick, self.ports[net])
        self.conns[net][bot.key] = conn
        return conn

    def setup(self, topic_rng):
        """Every bot in its rooms, each network's operator first (so it holds @ in every room)."""
        for net in range(len(self.ports)):
            op = self.model.nets[net]["op"]
            conn = self.connect(net, op)
            self._register(conn, op.nick, "Room Warden")
            self._join_all(conn, op.rooms)
            for room in sorted(op.rooms):
                conn.send("TOPIC %s :%s" % (room, texts.topic_line(topic_rng)))
            for bot in self.model.bots(net):
                if bot.key == "op":
                    continue
                conn = self.connect(net, bot)
                self._register(conn, bot.nick, bot.base.title())
                self._join_all(conn, bot.rooms)

    def wait_for_clients(self, nicks, limit):
        """Whether every nick was seen joining every room of every network."""

        def all_in():
            return all(
                set(ROOMS) <= self.joins[net].get(nick, set()) for net in range(len(self.ports)) for nick in nicks
            )

        return self.wait_for(all_in, limit)

    def missing(self, nicks):
        out = []
        for net in range(len(self.ports)):
            for nick in nicks:
                rooms = set(ROOMS) - self.joins[net].get(nick, set())
                if rooms:
                    out.append("%s on network %d lacks %s" % (nick, net + 1, " ".join(sorted(rooms))))
        return out

    # ---- the stream ----

    def send_event(self, event):
        conns = self.conns[event.net]
        conn = conns.get(event.actor)
        if event.connect:
            bot = self.model.nets[event.net]["bots"][event.actor]
            conn = self.connect(event.net, bot)
        if conn is None or not conn.alive:
            self.losses.append("event for a bot that is gone: %s %s" % (event.actor, event.lines[-1][:40]))
            return
        for line in event.lines:
            conn.send(line)
        if event.kind in ("msg", "action") and event.actor != "op":
            self.expected[event.net] += 1
        if event.disconnect:
            # The server reads the QUIT before it sees the connection end.
            conn.close()
            del conns[event.actor]
        self.events_sent += 1

    def run(self, total, rate, on_start=None, every_minute=None):
        """Sends total events, one every 1/rate s; returns (start, end) on the monotonic clock.
        on_start runs just before the first event, every_minute each minute and once at the end."""
        start = time.monotonic()
        if on_start:
            on_start()
        next_minute = start + 60
        for i in range(total):
            due = start + i / rate
            self.pump_until(due)
            late = time.monotonic() - due
            self.latest = max(self.latest, late)
            self.send_event(self.model.next())
            if every_minute and time.monotonic() >= next_minute:
                every_minute()
                next_minute += 60
        end = start + total / rate
        self.pump_until(end)
        if every_minute:
            every_minute()
        return start, end

    # ---- after the stream ----

    def server_lag(self, limit=60):
        """Each bot pings its server; the slowest answer (s) shows whether a server held a bot back."""
        sent = time.monotonic()
        waiting = {}
        for conns in self.conns:
            for conn in conns.values():
                if conn.alive:
                    conn.keep = True
                    conn.lines.clear()
                    conn.send("PING :lag-check")
                    waiting[conn] = None

        def answered():
            for conn in waiting:
                if waiting[conn] is None:
                    for when, l in conn.lines:
                        if words(l)[1] == "PONG":
                            waiting[conn] = when - sent
            return all(v is not None for v in waiting.values())

        self.wait_for(answered, limit)
        for conn in waiting:
            conn.keep = False
            conn.lines.clear()
        lags = [v for v in waiting.values() if v is not None]
        return (max(lags) if lags else None), sum(1 for v in waiting.values() if v is None)

    def version_answers(self, nicks, limit):
        """Each nick is sent a CTCP VERSION on every network at once; the seconds until each answered
        (None: no answer), and the answer's text. A client answers only after it has read every line before."""
        sent = time.monotonic()
        for conns in self.conns:
            conn = conns["op"]
            conn.keep = True
            conn.lines.clear()
            for nick in nicks:
                conn.send("PRIVMSG %s :\x01VERSION\x01" % nick)
        answers = {nick: [None] * len(self.conns) for nick in nicks}
        text = {}

        def all_answered():
            for net, conns in enumerate(self.conns):
                for when, l in conns["op"].lines:
                    prefix, command, params = words(l)
                    nick = prefix.partition("!")[0]
                    if command == "NOTICE" and nick in answers and params and "\x01VERSION" in params[-1]:
                        if answers[nick][net] is None:
                            answers[nick][net] = when - sent
                            text[nick] = params[-1].strip("\x01")
                conns["op"].lines.clear()
            return all(None not in a for a in answers.values())

        self.wait_for(all_answered, limit)
        for conns in self.conns:
            conns["op"].keep = False
        return answers, text

    def names(self, net, limit=30):
        """The server's member list of every room on network net (nicks without their @ and +)."""
        conn = self.conns[net]["op"]
        conn.keep = True
        conn.lines.clear()
        for room in ROOMS:
            conn.send("NAMES " + room)
        done = set()
        members = collections.defaultdict(set)

        def complete():
            for _, l in conn.lines:
                _, command, params = words(l)
                if command == "353" and len(params) >= 4:
                    members[params[2]].update(n.lstrip("@+%&~") for n in params[3].split())
                elif command == "366" and len(params) >= 2:
                    done.add(params[1])
            conn.lines.clear()
            return set(ROOMS) <= done

        self.wait_for(complete, limit)
        conn.keep = False
        return members

    def quit_all(self):
        for conns in self.conns:
            for conn in list(conns.values()):
                if conn.alive:
                    conn.send("QUIT :stream over")
                    conn.close()
