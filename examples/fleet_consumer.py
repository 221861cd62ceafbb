#!/usr/bin/python3
"""Reads every station's barcodes from the broker that ovscan bridge publishes
to, each once: delivery is at least once and in order per station, so a
barcode whose sequence is not above the last one seen from its station is a
duplicate (sent again after the broker or the bridge went away).

    python3 fleet_consumer.py --broker localhost --username consumer \
        --password-file consumer.pw [--state seen.json] [--count N]

Prints one JSON object a line; the station's status changes go to standard
error. With --state the last sequence of each station is kept across
restarts of the consumer. Debian: python3-paho-mqtt.
"""
import argparse
import json
import os
import sys

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--broker", default="localhost", help="host name of the broker")
    parser.add_argument("--port", type=int, default=1883)
    parser.add_argument("--prefix", default="ovscan", help="the bridges' --topic-prefix")
    parser.add_argument("--username")
    parser.add_argument("--password-file", help="the password, the file's first line")
    parser.add_argument("--ca", help="a CA file: connect with TLS and verify the broker with it")
    parser.add_argument("--client-id", default="fleet-consumer",
                        help="the broker keeps this consumer's session (and what comes while it is away) under it")
    parser.add_argument("--state", help="a JSON file of the last sequence seen per station")
    parser.add_argument("--count", type=int, default=0, help="exit after N new barcodes")
    return parser.parse_args()


class Deduplicator:
    """The last sequence seen from each station, optionally kept in a file."""

    def __init__(self, path):
        self.path = path
        self.last = {}
        if path and os.path.exists(path):
            with open(path, encoding="utf-8") as file:
                self.last = json.load(file)

    def is_new(self, station, sequence):
        if sequence <= self.last.get(station, 0):
            return False
        self.last[station] = sequence
        if self.path:
            # Replaced whole, so that a crash leaves the old file or the new one.
            with open(self.path + ".new", "w", encoding="utf-8") as file:
                json.dump(self.last, file)
            os.replace(self.path + ".new", self.path)
        return True


def main():
    args = parse_args()
    seen = Deduplicator(args.state)
    taken = [0]

    def on_connect(client, userdata, flags, reason, properties=None):
        if reason != 0:
            sys.exit("the broker refused the consumer: %s" % reason)
        client.subscribe([(args.prefix + "/+/barcode", 1), (args.prefix + "/+/status", 1)])

    def on_message(client, userdata, message):
        try:
            body = json.loads(message.payload)
        except ValueError:
            return
        if message.topic.endswith("/status"):
            print("status %s: %s, line %s" % (body.get("station"), body.get("state"), body.get("line")),
                  file=sys.stderr, flush=True)
            return
        if not seen.is_new(body["station"], body["sequence"]):
            return
        print(json.dumps(body), flush=True)
        taken[0] += 1
        if args.count and taken[0] >= args.count:
            client.disconnect()

    kwargs = {"client_id": args.client_id, "protocol": mqtt.MQTTv5}
    if hasattr(mqtt, "CallbackAPIVersion"):  # paho-mqtt 2
        kwargs["callback_api_version"] = mqtt.CallbackAPIVersion.VERSION2
    client = mqtt.Client(**kwargs)
    if args.username:
        password = None
        if args.password_file:
            with open(args.password_file, encoding="utf-8") as file:
                password = file.readline().rstrip("\r\n")
        client.username_pw_set(args.username, password)
    if args.ca:
        client.tls_set(ca_certs=args.ca)
    client.on_connect = on_connect
    client.on_message = on_message
    # A session the broker keeps for an hour: barcodes published while the
    # consumer is away wait for it.
    properties = Properties(PacketTypes.CONNECT)
    properties.SessionExpiryInterval = 3600
    client.connect(args.broker, args.port, keepalive=30, clean_start=False, properties=properties)
    try:
        client.loop_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
