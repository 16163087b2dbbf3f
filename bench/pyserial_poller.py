#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The same paced poll as paced_poller, as a Python script with pyserial
(python3-serial) would write it: a comparison for cpu_per_exchange.sh.
Run: pyserial_poller.py PORT [interval seconds] [duration seconds]"""
import sys
import time

import serial

port = serial.Serial(sys.argv[1], 9600, timeout=3)
interval = float(sys.argv[2]) if len(sys.argv) > 2 else 0.25
duration = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
slot = time.monotonic()
for _ in range(int(duration / interval)):
    for command in b"BCFR":
        port.write(bytes([command]))
        if not port.read_until(b";").endswith(b";"):
            sys.exit(1)
    slot += interval
    time.sleep(max(0.0, slot - time.monotonic()))
