"""A picture of the whole X display as PNG: xwd's dump of a TrueColor screen, re-encoded with zlib."""

import struct
import subprocess
import zlib


def xwd_to_png(xwd):
    fields = struct.unpack(">25I", xwd[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        raise ValueError("only 24- and 32-bit pixels are read, not %d" % bits_per_pixel)
    size = bits_per_pixel // 8
    start = header_size + ncolors * 12
    # Little-endian pixels are B G R (x) in memory; big-endian (x) R G B.
    order = (2, 1, 0) if byte_order == 0 else tuple(range(size - 3, size))
    raw = bytearray()
    for y in range(height):
        row = xwd[start + y * bytes_per_line : start + y * bytes_per_line + width * size]
        rgb = bytearray(width * 3)
        for i, at in enumerate(order):
            rgb[i::3] = row[at::size]
        raw += b"\x00" + rgb

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(bytes(raw), 6))
        + chunk(b"IEND", b"")
    )


def screenshot(display, path):
    """Saves the display's picture to path; False when xwd is missing or failed."""
    try:
        dump = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return False
    if dump.returncode != 0:
        return False
    with open(path, "wb") as f:
        f.write(xwd_to_png(dump.stdout))
    return True
