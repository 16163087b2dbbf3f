#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window as a screen reader meets it, through the AT-SPI tree: on Xvfb
with its own D-Bus session and accessibility bus, the window on the
simulated meter with a high SWR. The bar meters and the SWR are named and
carry the readings as values that follow the meter; the alarm banner shows
as an alert; every control has a name. With "de" the same in German, the
window started under LANG=de_DE.UTF-8.

Usage: AccessibilityTest.py BRINTLE_CONTROL BRINTLE_METER_SIM [en|de]
Exit status 77 (skipped) with the reason when a tool is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
# A bound on each wait, never a time waited: every wait ends on the event it waits for.
DEADLINE_SECONDS = 30

TEXTS = {
    "en": {"lang": "C.UTF-8", "forward": "Forward power", "reverse": "Reverse power", "swr": "SWR", "high": "high",
           "alarm": "SWR ALARM", "menus": ["File", "View", "Help"], "scan": "Scan", "decimalPoint": "."},
    "de": {"lang": "de_DE.UTF-8", "forward": "Vorlaufleistung", "reverse": "Rücklaufleistung", "swr": "SWV",
           "high": "hoch", "alarm": "SWV-ALARM", "menus": ["Datei", "Ansicht", "Hilfe"], "scan": "Suchen", "decimalPoint": ","},
}
# Roles a user acts on; each needs a name. (Qt's own scroll bars of the scroll area are left out.)
CONTROL_ROLES = {"push button", "check box", "combo box", "spin button", "page tab", "page tab list", "text",
                 "progress bar", "menu item", "radio button", "toggle button", "slider"}


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def in_own_session():
    """Runs this script again inside a D-Bus session of its own, so the accessibility bus is ours alone."""
    if os.environ.get("BRINTLE_A11Y_SESSION") == "1":
        return
    for tool in ("dbus-run-session", "Xvfb"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed (dbus, xvfb)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("at-spi-bus-launcher is not installed (at-spi2-core)")
    # The accessibility bus's socket goes in the runtime folder (else in ~/.cache/at-spi): one of our own,
    # or two tests at once take each other's bus.
    runtime = tempfile.mkdtemp(prefix="brintle-a11y-")
    environment = dict(os.environ, BRINTLE_A11Y_SESSION="1", XDG_RUNTIME_DIR=runtime)
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    environment.pop("AT_SPI_BUS_ADDRESS", None)
    try:
        status = subprocess.call(["dbus-run-session", "--", sys.executable, *sys.argv], env=environment)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(status)


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as displayfd:
        number = displayfd.readline().strip()
    if not number:
        skip("Xvfb did not start")
    return xvfb, ":" + number


class Events:
    """AT-SPI events as they arrive, and a main loop turned until one fits."""

    def __init__(self, Atspi, GLib, kinds):
        self.Atspi, self.context, self.seen = Atspi, GLib.MainContext.default(), []
        self.listener = Atspi.EventListener.new(self._heard)
        for kind in kinds:
            self.listener.register(kind)
        # Wakes the loop now and then to look again at what no event announces (the application's arrival).
        GLib.timeout_add(200, lambda: True)

    def _heard(self, event):
        try:
            self.seen.append((event.type, event.source.get_role_name(), event.source.get_name(), event.detail1, event.source))
        except Exception:  # the object went before it could be asked
            pass

    def until(self, found, what):
        end = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < end:
            result = found()
            if result:
                return result
            self.context.iteration(True)  # blocks until the bus has something
        raise AssertionError(f"not within {DEADLINE_SECONDS} s: {what}")


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def value_of(node):
    return node.get_current_value() if "Value" in node.get_interfaces() else None


def main():
    control, simulator = sys.argv[1], sys.argv[2]
    texts = TEXTS[sys.argv[3] if len(sys.argv) > 3 else "en"]
    in_own_session()
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
    except (ImportError, ValueError) as error:
        skip(f"the AT-SPI Python bindings are missing (python3-pyatspi, gir1.2-atspi-2.0): {error}")

    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp()
    processes = [xvfb]
    try:
        meter = subprocess.Popen([simulator, "--forward", "60", "--reverse", "18", "--moving"],
                                 stdout=subprocess.PIPE, text=True)
        processes.append(meter)
        port = meter.stdout.readline().strip()
        events = Events(Atspi, GLib, ["object:property-change:accessible-value", "object:state-changed:showing"])
        environment = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
                           XDG_STATE_HOME=f"{home}/state", XDG_RUNTIME_DIR=home, LANG=texts["lang"],
                           LC_ALL=texts["lang"], QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        environment.pop("LANGUAGE", None)
        environment.pop("WAYLAND_DISPLAY", None)
        window = subprocess.Popen([control, "--port", port, "--duration", str(DEADLINE_SECONDS * 4)], env=environment,
                                  stderr=subprocess.DEVNULL)
        processes.append(window)

        desktop = Atspi.get_desktop(0)

        def application():
            for i in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(i)
                if child is not None and child.get_process_id() == window.pid:
                    return child
            return None

        def named(role, name, interface="Accessible"):
            app = application()
            if app is None:
                return None
            return next((n for n in walk(app) if n.get_role_name() == role and n.get_name() == name
                         and interface in n.get_interfaces()), None)

        forward = events.until(lambda: named("progress bar", texts["forward"]), f"a progress bar named {texts['forward']!r}")
        reverse = events.until(lambda: named("progress bar", texts["reverse"]), f"a progress bar named {texts['reverse']!r}")
        # Beside the row's caption of the same name, the reading is the label with a value.
        swr = events.until(lambda: named("label", texts["swr"], "Value"), f"a label named {texts['swr']!r} with a value")
        events.until(lambda: value_of(swr), "an SWR value")

        # Values, not descriptions: the readings in watts within the scale, and the SWR with its band.
        first = events.until(lambda: value_of(forward) or None, "a forward reading")
        assert forward.get_minimum_value() <= first <= forward.get_maximum_value(), first
        assert 0 < value_of(reverse) < first, (value_of(reverse), first)
        assert 2.5 < value_of(swr) < 5.0, value_of(swr)  # 60 W forward and 18 W reverse: 3.4
        shown = f"{value_of(swr):.1f}".replace(".", texts["decimalPoint"])
        assert swr.get_description().startswith(f"{shown}, "), swr.get_description()
        assert texts["high"] in swr.get_description(), swr.get_description()

        # The values follow the moving meter, announced as they change.
        events.until(lambda: any(e[0] == "object:property-change:accessible-value" and e[2] == texts["forward"]
                                 and value_of(e[4]) not in (None, first) for e in events.seen),
                     "a changed forward value announced")

        # The alarm shows as an alert.
        alert = events.until(lambda: next((e for e in events.seen if e[0] == "object:state-changed:showing"
                                           and e[1] == "alert" and e[3] == 1), None), "an alert shown")
        assert alert[2].startswith(texts["alarm"]), alert[2]

        # Every control has a name; the menus are in the user's language.
        app = application()
        nameless = [n.get_role_name() + " in " + (n.get_parent().get_name() or n.get_parent().get_role_name())
                    for n in walk(app) if n.get_role_name() in CONTROL_ROLES and not n.get_name()]
        assert not nameless, nameless
        menus = [n.get_name() for n in walk(app) if n.get_role_name() == "menu item" and n.get_parent().get_role_name() == "menu bar"]
        assert menus == texts["menus"], menus
        assert named("push button", texts["scan"]) is not None
        tabs = next(n for n in walk(app) if n.get_role_name() == "page tab list")
        assert tabs.get_name(), "the tab bar has a name"
        print(f"checked: {texts['forward']} {first:.2f} W, SWR {value_of(swr)} ({swr.get_description()}), alert {alert[2]!r}")
        return 0
    finally:
        for process in reversed(processes):
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
