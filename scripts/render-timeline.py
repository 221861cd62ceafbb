#!/usr/bin/env python3
"""Draws a session timeline (.vcd from ovscanner-demo --trace or ovscan-sim --trace) as a PNG.

usage: scripts/render-timeline.py SESSION.vcd OUT.png [--start MS] [--end MS] [--title TEXT]

The board lines (power, trigger, wake) are drawn as levels, grey where no board
was wired; the bytes each way as bursts labelled with their text (menu frames by
the text between their SYN 'M' CR header and '.' CR LF; labels that find no room
are left out). Needs
matplotlib: Debian's python3-matplotlib, installed through scripts/setup.sh
when it is missing.
"""
import argparse
import bisect
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"


def ensure_matplotlib():
    try:
        import matplotlib  # noqa: F401
        return
    except ImportError:
        pass
    subprocess.run(["sh", os.path.join(HERE, "setup.sh"), "python3-matplotlib"], check=True)
    # Debian's package serves Debian's interpreter, which may not be the one running.
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and not os.environ.get("OV_RENDER_AGAIN"):
        os.environ["OV_RENDER_AGAIN"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    import matplotlib  # noqa: F401  (fails loudly if the install did not help)


CONTROL = {0x03: "ETX", 0x05: "ENQ", 0x06: "ACK", 0x0A: "LF", 0x0D: "CR", 0x15: "NAK", 0x16: "SYN"}
BIT_US = 1e6 / 9600         # one bit on the line at 9600 8N1
BYTE_US = 10 * BIT_US       # a byte with its start and stop bit
BURST_GAP_US = 3 * BYTE_US  # bytes closer than this form one burst


def read_vcd(path):
    """Signal name -> list of (time in us, value text); bits of a bus are named like "tx_to_engine[7]"."""
    names, changes, now, body = {}, {}, 0, False
    with open(path, encoding="ascii", errors="replace") as vcd:
        for line in vcd:
            words = line.split()
            if not words:
                continue
            if not body:
                if words[0] == "$var" and len(words) >= 5:
                    names[words[3]] = words[4] + (words[5] if words[5].startswith("[") else "")
                body = words[0] == "$enddefinitions"
                continue
            if words[0].startswith("$"):
                continue
            if words[0].startswith("#"):
                now = int(words[0][1:])
            elif words[0][0] in "bB" and len(words) == 2:
                changes.setdefault(names.get(words[1]), []).append((now, words[0][1:]))
            else:
                changes.setdefault(names.get(words[0][1:]), []).append((now, words[0][0]))
    return changes


def levels(changes, end_us):
    """Steps of a 1-bit signal: (start, stop, value) with value 0, 1 or None (unknown)."""
    steps = []
    for i, (t, v) in enumerate(changes):
        stop = changes[i + 1][0] if i + 1 < len(changes) else end_us
        steps.append((t, stop, int(v) if v in "01" else None))
    return [s for s in steps if s[1] > s[0]]


def uart_bytes(changes):
    """The bytes on a UART wire at 9600 8N1, read as a receiver does: (start time, byte)."""
    times = [t for t, _ in changes]

    def level(t):
        i = bisect.bisect_right(times, t) - 1
        return changes[i][1] == "1" if i >= 0 else True

    out, free = [], float("-inf")
    for t, v in changes:
        if v != "0" or t < free:
            continue
        byte = sum(1 << bit for bit in range(8) if level(t + (bit + 1.5) * BIT_US))
        out.append((t, byte))
        free = t + 9.5 * BIT_US
    return out


def bursts(data):
    """(time, byte) pairs grouped into bursts: (start, stop, bytes)."""
    out = []
    for t, byte in data:
        if out and t - out[-1][1] <= BURST_GAP_US:
            out[-1][1] = t + BYTE_US
            out[-1][2].append(byte)
        else:
            out.append([t, t + BYTE_US, [byte]])
    return out


def printable(data, limit=28):
    # A menu frame is known by its text: SYN 'M' CR ... '.' CR LF.
    if len(data) >= 6 and data[:3] == [0x16, 0x4D, 0x0D] and data[-3:] == [0x2E, 0x0D, 0x0A]:
        data = data[3:-3]
    text = "".join(chr(b) if 0x20 <= b < 0x7F else "<%s>" % CONTROL.get(b, "%02X" % b) for b in data)
    return text if len(text) <= limit else text[: limit - 1] + "…"


def draw(changes, out_path, start_ms, end_ms, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    last = max((c[-1][0] for c in changes.values() if c), default=0)
    begin_us = (start_ms or 0) * 1000
    end_us = end_ms * 1000 if end_ms is not None else last
    span_us = max(end_us - begin_us, 1)

    lines = ["power", "trigger", "wake"]
    # The bytes are read from the UART wires: a repeated byte leaves the 8-bit values unchanged.
    lanes = [("txd", "library → engine", "#1f77b4"), ("rxd", "engine → library", "#d62728")]
    fig, ax = plt.subplots(figsize=(14, 5.2), dpi=110)
    rows = len(lines) + len(lanes) * 2
    y = rows
    ticks = []
    for name in lines:
        y -= 1
        ticks.append((y + 0.35, name))
        for start, stop, value in levels(changes.get(name, []), last):
            if stop < begin_us or start > end_us:
                continue
            x0, x1 = max(start, begin_us) / 1000, min(stop, end_us) / 1000
            if value is None:
                ax.fill_between([x0, x1], y, y + 0.7, color="#dddddd", hatch="//", edgecolor="#bbbbbb", lw=0)
            else:
                ax.plot([x0, x1], [y + 0.7 * value] * 2, color="black", lw=1.4, solid_capstyle="butt")
        # The vertical edges between steps.
        steps = levels(changes.get(name, []), last)
        for (s0, _, v0), (s1, _, v1) in zip(steps, steps[1:]):
            if v0 is not None and v1 is not None and v0 != v1 and begin_us <= s1 <= end_us:
                ax.plot([s1 / 1000] * 2, [y, y + 0.7], color="black", lw=1.4)
    # Room a label character takes, ms: 6.5 pt monospace on an axis about 1300 px wide.
    char_ms = span_us / 1000 / 1300 * 6.2
    for name, label, color in lanes:
        y -= 2
        ticks.append((y + 0.55, label))
        next_free = [float("-inf")] * 3
        for start, stop, data in bursts(uart_bytes(changes.get(name, []))):
            if stop < begin_us or start > end_us:
                continue
            x0 = max(start, begin_us) / 1000
            width = max((min(stop, end_us) - max(start, begin_us)) / 1000, span_us / 1000 / 800)
            ax.add_patch(plt.Rectangle((x0, y + 0.2), width, 0.7, color=color, alpha=0.85, lw=0))
            level = next((i for i, free in enumerate(next_free) if x0 >= free), None)
            if level is not None:
                text = printable(data)
                ax.text(x0, y + 1.0 + 0.32 * level, text, fontsize=6.5, family="monospace", color=color,
                        va="bottom", ha="left")
                next_free[level] = x0 + (len(text) + 2) * char_ms
    ax.set_xlim(begin_us / 1000, end_us / 1000)
    ax.set_ylim(-0.2, rows + 0.2)
    ax.set_yticks([t for t, _ in ticks])
    ax.set_yticklabels([n for _, n in ticks])
    ax.set_xlabel("time (ms)")
    ax.grid(axis="x", color="#eeeeee")
    for side in ("top", "right", "left"):
        ax.spines[side].set_visible(False)
    ax.tick_params(axis="y", length=0)
    ax.set_title(title, fontsize=11, loc="left")
    fig.tight_layout()
    fig.savefig(out_path)


def main():
    parser = argparse.ArgumentParser(description="Draws a session timeline (.vcd) as a PNG.")
    parser.add_argument("vcd")
    parser.add_argument("png")
    parser.add_argument("--start", type=float, help="first millisecond shown")
    parser.add_argument("--end", type=float, help="last millisecond shown")
    parser.add_argument("--title", default="ovscanner session: board lines and serial bytes")
    args = parser.parse_args()
    ensure_matplotlib()
    draw(read_vcd(args.vcd), args.png, args.start, args.end, args.title)


if __name__ == "__main__":
    main()
