#!/usr/bin/python3
"""A fleet on one machine: N stations, each an ovscan-sim scanning at its
line rate and an ovscan bridge, on one mosquitto; a consumer counts what
arrives. Prints barcodes sent, taken by the bridges and received (once by
station and sequence), the scan-to-consumer latency beside the broker's own
QoS 1 round trip, and the CPU and memory of each bridge.

    python3 bench/fleet_bridge.py --build build [--stations 50] [--seconds 60]

A run, not a test: the figures depend on the machine and what else runs.
Latency runs from the time the library handed the barcode over (the
message's "time", in milliseconds) to the consumer's receipt.
Debian: mosquitto, python3-paho-mqtt.
"""
import argparse
import json
import os
import pwd
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime

import paho.mqtt.client as mqtt

# A frame of the list below (Code ID, AIM id, B and six digits, ETX) is 12
# bytes, 12.5 ms at 9600 baud 8N1: an engine that scans every 13 ms keeps its
# line busy.
LINE_RATE_MS = 13


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def client(client_id):
    kwargs = {"client_id": client_id, "protocol": mqtt.MQTTv5}
    if hasattr(mqtt, "CallbackAPIVersion"):
        kwargs["callback_api_version"] = mqtt.CallbackAPIVersion.VERSION2
    return mqtt.Client(**kwargs)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Consumer:
    """Every barcode with its receipt time; the broker's round trip on a topic of its own."""

    def __init__(self, port):
        self.lock = threading.Lock()
        self.barcodes = []  # (station, sequence, text, latency ms)
        self.round_trips = []
        self.mqtt = client("bench-consumer")
        self.mqtt.on_message = self.on_message
        self.mqtt.on_connect = lambda c, u, f, r, p=None: c.subscribe([("ovscan/+/barcode", 1), ("bench/rtt", 1)])
        self.mqtt.connect("127.0.0.1", port)
        self.mqtt.loop_start()

    def on_message(self, c, userdata, message):
        now = time.time()
        if message.topic == "bench/rtt":
            with self.lock:
                self.round_trips.append((now - float(message.payload)) * 1000)
            return
        body = json.loads(message.payload)
        scanned = datetime.strptime(body["time"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=None)
        scanned_s = (scanned - datetime(1970, 1, 1)).total_seconds()
        with self.lock:
            self.barcodes.append((body["station"], body["sequence"], body["text"], (now - scanned_s) * 1000))

    def probe(self, stop):
        while not stop.wait(0.1):
            self.mqtt.publish("bench/rtt", repr(time.time()), qos=1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--stations", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--scan-every", type=int, default=LINE_RATE_MS, help="ms between two scans of an engine")
    args = parser.parse_args()
    sim_path = os.path.join(args.build, "tools", "ovscan-sim")
    ovscan_path = os.path.join(args.build, "tools", "ovscan")
    work = tempfile.mkdtemp(prefix="fleet-bench-")
    port = free_port()
    with open(os.path.join(work, "mosquitto.conf"), "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\nuser %s\n"
                % (port, pwd.getpwuid(os.geteuid()).pw_name))
    with open(os.path.join(work, "barcodes"), "w") as f:
        for i in range(1, 200000):
            f.write("9:B%06d\n" % i)
    processes = []
    broker = subprocess.Popen(["mosquitto", "-c", os.path.join(work, "mosquitto.conf")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(broker)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port)).close()
            break
        except OSError:
            time.sleep(0.05)
    consumer = Consumer(port)
    time.sleep(0.5)

    stations = []
    for n in range(args.stations):
        name = "st%02d" % n
        sim = subprocess.Popen([sim_path, "--initialised", "--pace", "--scan-every", str(args.scan_every),
                                "--barcodes", os.path.join(work, "barcodes")],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        pty = sim.stdout.readline().strip()
        bridge = subprocess.Popen([ovscan_path, "--port", pty, "bridge", "--broker", "mqtt://127.0.0.1:%d" % port,
                                   "--station", name, "--queue", os.path.join(work, name + ".queue")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  env=dict(os.environ, TMPDIR=work))
        processes += [sim, bridge]
        stations.append({"name": name, "sim": sim, "bridge": bridge})

    stop = threading.Event()
    prober = threading.Thread(target=consumer.probe, args=(stop,))
    prober.start()
    time.sleep(3)  # every bridge opens its engine and connects
    cpu_start = {s["name"]: cpu_seconds(s["bridge"].pid) for s in stations}
    started = time.time()
    time.sleep(args.seconds)
    elapsed = time.time() - started
    cpu = {s["name"]: cpu_seconds(s["bridge"].pid) - cpu_start[s["name"]] for s in stations}
    rss = {s["name"]: peak_rss_kib(s["bridge"].pid) for s in stations}
    sent = {}
    for s in stations:
        s["sim"].send_signal(signal.SIGINT)
    for s in stations:
        err = s["sim"].communicate(timeout=30)[1]
        m = re.search(r"(\d+) barcodes sent", err)
        sent[s["name"]] = int(m.group(1)) if m else 0
    # Until nothing more comes for two seconds.
    last = -1
    while True:
        with consumer.lock:
            count = len(consumer.barcodes)
        if count == last:
            break
        last = count
        time.sleep(2)
    taken = {}
    for s in stations:
        s["bridge"].send_signal(signal.SIGINT)
    for s in stations:
        err = s["bridge"].communicate(timeout=30)[1]
        m = re.search(r"(\d+) barcode\(s\) taken", err)
        taken[s["name"]] = int(m.group(1)) if m else 0
    stop.set()
    prober.join()
    consumer.mqtt.loop_stop()
    broker.terminate()
    broker.wait()

    with consumer.lock:
        barcodes = list(consumer.barcodes)
        round_trips = list(consumer.round_trips)
    unique = {}
    duplicates = 0
    out_of_order = 0
    last_seq = {}
    for station, sequence, text, latency in barcodes:
        if (station, sequence) in unique:
            duplicates += 1
            continue
        if sequence < last_seq.get(station, 0):
            out_of_order += 1
        last_seq[station] = sequence
        unique[(station, sequence)] = (text, latency)
    # Barcodes the engine sent before its bridge listened are not the bridge's:
    # the first text a station's consumer saw says how many went by.
    sent_while_listened = 0
    missing_between = 0  # engine frames the library never handed over, between two that it did
    missing_at_end = 0   # sent after the last one handed over (the engine stopped mid-frame)
    for s in stations:
        texts = sorted(int(t[1:]) for (st, _), (t, _) in unique.items() if st == s["name"])
        if texts:
            sent_while_listened += sent[s["name"]] - (texts[0] - 1)
            missing_between += (texts[-1] - texts[0] + 1) - len(texts)
            missing_at_end += sent[s["name"]] - texts[-1]
    latencies = [latency for (_, latency) in unique.values()]
    print("stations %d, %.0f s, an engine scanning every %d ms (line at 9600 baud)"
          % (args.stations, elapsed, args.scan_every))
    print("barcodes sent by the engines  %d (while their bridge listened: %d)"
          % (sum(sent.values()), sent_while_listened))
    print("barcodes taken by the bridges %d (engine frames not handed over: %d between, %d at the end)"
          % (sum(taken.values()), missing_between, missing_at_end))
    print("barcodes received, once each  %d (duplicates %d, out of order %d)"
          % (len(unique), duplicates, out_of_order))
    print("scan to consumer     p50 %.1f ms  p99 %.1f ms  (ms resolution of the message's time)"
          % (percentile(latencies, 50), percentile(latencies, 99)))
    print("broker QoS 1 round trip p50 %.2f ms  p99 %.2f ms  (%d probes)"
          % (percentile(round_trips, 50), percentile(round_trips, 99), len(round_trips)))
    cpus = [100.0 * c / elapsed for c in cpu.values()]
    print("CPU per bridge       mean %.2f %%  max %.2f %% of one core" % (statistics.mean(cpus), max(cpus)))
    print("peak RSS per bridge  mean %.1f MiB  max %.1f MiB"
          % (statistics.mean(rss.values()) / 1024, max(rss.values()) / 1024))
    subprocess.call(["rm", "-rf", work])
    return 0 if len(unique) == sum(taken.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
