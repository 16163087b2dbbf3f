#!/usr/bin/python3
"""A real Prometheus server, started here on a free port, scrapes
brintle-control's /metrics, and its query API returns the forward power the
simulated meter reads. Exits 77 (skipped) when prometheus is missing.
Usage: PrometheusTest.py BRINTLE_CONTROL"""
import json
import os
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
program = subprocess.Popen([control, "--headless", "--simulate", "--http", "127.0.0.1:%d" % web, "--duration", "120"],
                           env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
prometheus = subprocess.Popen([PROMETHEUS, "--config.file=" + home + "/prometheus.yml",
                               "--storage.tsdb.path=" + home + "/data", "--web.listen-address=127.0.0.1:%d" % server],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
found = None
try:
    query = urllib.parse.urlencode({"query": 'brintle_forward_power_watts{job="brintle"}'})
    end = time.monotonic() + 60
    while time.monotonic() < end and found is None:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/query?%s" % (server, query), timeout=2) as answer:
                result = json.load(answer)["data"]["result"]
                if result:
                    found = float(result[0]["value"][1])
        except OSError:
            pass
        if found is None:
            time.sleep(0.2)  # asking a server started apart; the program's own time is not waited for
finally:
    prometheus.terminate()
    program.terminate()
    prometheus.wait()
    program.wait()
    shutil.rmtree(home, ignore_errors=True)

print("Prometheus read brintle_forward_power_watts =", found)
sys.exit(0 if found is not None and found > 0 else 1)
