#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A real Prometheus server, started here on a free port, scrapes
brintle-control's /metrics, and its query API returns the forward power the
simulated meter reads. Exits 77 (skipped) when prometheus is missing.
Usage: PrometheusTest.py BRINTLE_CONTROL"""
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

PROMETHEUS = shutil.which("prometheus")
if not PROMETHEUS:
    print("prometheus is missing (Debian package prometheus): no scrape was tried")
    sys.exit(77)

control = sys.argv[1]
home = tempfile.mkdtemp(prefix="brintle-prometheus-")
environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_STATE_HOME=home + "/state")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


web, server = free_port(), free_port()
with open(home + "/prometheus.yml", "w") as config:
    config.write("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: brintle\n"
                 "    static_configs:\n      - targets: ['127.0.0.1:%d']\n" % web)
# At log level 3 the program says each request it answers: a scrape is an event to wait for.
program = subprocess.Popen([control, "--headless", "--simulate", "--http", "127.0.0.1:%d" % web, "--duration", "120",
                            "--log-level", "3"],
                           env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
prometheus = subprocess.Popen([PROMETHEUS, "--config.file=" + home + "/prometheus.yml",
                               "--storage.tsdb.path=" + home + "/data", "--web.listen-address=127.0.0.1:%d" % server],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def scraped(deadline):
    """Whether Prometheus asked for /metrics again before `deadline`."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([program.stderr], [], [], left)[0]:
            return False
        line = program.stderr.readline()
        if not line:
            return False
        if "GET /metrics: 200" in line:
            return True


found = None
try:
    query = urllib.parse.urlencode({"query": 'brintle_forward_power_watts{job="brintle"}'})
    end = time.monotonic() + 60
    # Asked after each scrape, until one has been taken in.
    while found is None and scraped(end):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/query?%s" % (server, query), timeout=2) as answer:
                result = json.load(answer)["data"]["result"]
                if result:
                    found = float(result[0]["value"][1])
        except OSError:
            pass  # not ready yet: the next scrape comes within a second
finally:
    prometheus.terminate()
    program.terminate()
    prometheus.wait()
    program.wait()
    shutil.rmtree(home, ignore_errors=True)

print("Prometheus read brintle_forward_power_watts =", found)
sys.exit(0 if found is not None and found > 0 else 1)
