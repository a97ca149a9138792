"""The two clients' settings, written into homes of their own.

KAVO IRC: its settings file (version 13: typed big-endian fields in a fixed
order, as settings/preferences_file.cpp writes them) with one saved network a
server, each connecting at start and joining its rooms.

HexChat: hexchat.conf and servlist.conf in the folder given with -d, the
same networks connecting at start, its network list skipped, no logging,
no saved scrollback, no identd, no tray and no sounds.
"""

import os
import struct

SETTINGS_VERSION = 13


def _pstring(text):
    data = text.encode("utf-8")[:255]
    return struct.pack(">B", len(data)) + data


def _bool(value):
    return struct.pack(">B", 1 if value else 0)


def kavo_settings(networks, nick, realname, save_folder):
    """The settings file's bytes. networks: (name, port, rooms, (left, top, width, height)) each."""
    out = struct.pack(">H", SETTINGS_VERSION)
    out += _bool(True)  # channel colours shown
    out += struct.pack(">H", len(networks) - 1)
    for name, port, rooms, frame in networks:
        channels = "\n".join(rooms).encode("utf-8")
        out += _pstring(name) + _pstring("127.0.0.1") + struct.pack(">H", port)
        out += struct.pack(">I", len(channels)) + channels
        out += _bool(False)  # no identity of its own: the global nick
        out += _bool(False)  # no NickServ
        out += struct.pack(">hhhh", *frame)
        out += _bool(False)  # no TLS
        out += _bool(True)  # connects at start
    out += _bool(True)  # a joined room comes to the front
    out += _bool(False)  # no channel list loaded on connecting
    out += struct.pack(">B", 0)  # file transfers: ask
    folder = os.path.abspath(save_folder).encode("utf-8")
    out += struct.pack(">H", len(folder)) + folder
    out += _bool(False)  # no sounds, as HexChat here
    out += _bool(False)  # no update check
    out += _bool(False)  # console closed
    out += _pstring(nick) + _pstring(realname)
    out += struct.pack(">d", 0.0)  # last update check
    out += _pstring("stream over")
    out += _bool(False)  # file-transfers window hidden
    out += _bool(False)  # passive DCC
    out += _bool(True) + _bool(True) + _bool(True)  # strip codes as by default
    out += _bool(False) + _pstring("") + struct.pack(">H", 1080)  # no SOCKS
    return out


def write_kavo_home(home, networks, nick, realname):
    """A home folder for the client with its settings file in place; the environment to run it with."""
    data_home = os.path.join(home, ".local", "share")
    folder = os.path.join(data_home, "Brackenhollows IRC")
    downloads = os.path.join(home, "Downloads")
    runtime = os.path.join(home, "runtime")
    for path in (folder, downloads, os.path.join(home, ".config"), os.path.join(home, ".cache")):
        os.makedirs(path, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "KAVO IRC Preferences"), "wb") as f:
        f.write(kavo_settings(networks, nick, realname, downloads))
    return {
        "HOME": home,
        "XDG_DATA_HOME": data_home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "QT_QPA_PLATFORM": "xcb",
    }


# Settings that differ from HexChat's defaults, and why: the rest is as a new
# user has it (tabs, timestamps, the user list, WHO on join, away tracking).
HEXCHAT_SETTINGS = {
    "gui_slist_skip": 1,  # no network list at start
    "gui_join_dialog": 0,
    "gui_quit_dialog": 0,
    "gui_tray": 0,
    "gui_win_save": 0,
    "irc_logging": 0,
    "text_scrollback": 0,  # nothing written to disk per line
    "text_replay": 0,
    "url_logging": 0,
    "identd_server": 0,
    "input_beep_chans": 0,
    "input_beep_hilight": 0,
    "input_beep_priv": 0,
    "input_balloon_chans": 0,
    "input_balloon_hilight": 0,
    "input_balloon_priv": 0,
    "net_auto_reconnect": 0,
}

FLAG_CYCLE = 1
FLAG_USE_GLOBAL = 2
FLAG_AUTO_CONNECT = 8


def write_hexchat_config(folder, networks, nick, realname, frame):
    """hexchat.conf and servlist.conf in folder. networks: (name, port, rooms) each; frame: the window."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    settings = dict(HEXCHAT_SETTINGS)
    settings.update(
        {
            "irc_nick1": nick,
            "irc_nick2": nick + "_",
            "irc_nick3": nick + "__",
            "irc_user_name": nick,
            "irc_real_name": realname,
            "gui_win_left": frame[0],
            "gui_win_top": frame[1],
            "gui_win_width": frame[2],
            "gui_win_height": frame[3],
        }
    )
    with open(os.path.join(folder, "hexchat.conf"), "w", encoding="utf-8") as f:
        f.write("version = 2.16.1\n")
        for key, value in settings.items():
            f.write("%s = %s\n" % (key, value))
    with open(os.path.join(folder, "servlist.conf"), "w", encoding="utf-8") as f:
        f.write("v=2.16.1\n\n")
        for name, port, rooms in networks:
            f.write("N=%s\nE=UTF-8 (Unicode)\n" % name)
            f.write("F=%d\nD=0\n" % (FLAG_CYCLE | FLAG_USE_GLOBAL | FLAG_AUTO_CONNECT))
            f.write("S=127.0.0.1/%d\n" % port)
            for room in rooms:
                f.write("J=%s\n" % room)
            f.write("\n")
