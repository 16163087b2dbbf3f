#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The live page in a real browser (Debian's chromium through chromedriver)
against brintle-control on brintle-meter-sim: the readings appear within a
second, follow the meter, the lost meter shows, and a phone's width has no
horizontal scroll. Exits 77 (skipped) when selenium or the driver is missing.
Usage: BrowserTest.py BRINTLE_CONTROL BRINTLE_METER_SIM SCREENSHOT_FOLDER"""
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
except ImportError:
    print("python3-selenium is missing: the page was not tried in a browser")
    sys.exit(77)
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not os.path.exists(DRIVER):
    print("chromium-driver is missing: the page was not tried in a browser")
    sys.exit(77)

control, simulator, pictures = sys.argv[1], sys.argv[2], sys.argv[3]
home = tempfile.mkdtemp(prefix="brintle-browser-")
environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_STATE_HOME=home + "/state",
                   LC_ALL="C.UTF-8", BRINTLE_HTTP_TOKEN="s3cret-token")
# A trip at the simulator's SWR of about 1.5, for the page to acknowledge.
os.makedirs(home + "/config/brintle-control")
with open(home + "/config/brintle-control/settings.json", "w") as settings:
    settings.write('{"stationTripThreshold": 1.2}')
transcript = home + "/transcript"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def until_page(condition, seconds, *values):
    """Whether the page's `condition` (a JavaScript expression; `values` are
    its arguments) held within `seconds`: the page watches its own changes
    and answers when they make it true."""
    browser.set_script_timeout(seconds + 5)
    return browser.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const values = Array.from(arguments).slice(0, -1);
        const text = (id) => document.getElementById(id).textContent.trim();
        const holds = () => { try { return Boolean(%s); } catch (e) { return false; } };
        if (holds()) return done(true);
        const watch = new MutationObserver(() => { if (holds()) { watch.disconnect(); done(true); } });
        watch.observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
        setTimeout(() => { watch.disconnect(); done(holds()); }, %d);
    """ % (condition, int(seconds * 1000)), *values)


def phone_browser(language=None):
    options = webdriver.ChromeOptions()
    # A profile of its own for each language: two browsers may be open at once.
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=360,740",
                     "--user-data-dir=" + home + "/chromium" + ("-" + language if language else "")):
        options.add_argument(argument)
    if language:
        options.add_argument("--lang=" + language)
    started = webdriver.Chrome(service=Service(DRIVER), options=options)
    if language:  # what navigator.languages says, as a browser set to that language sends it
        started.execute_cdp_cmd("Network.setUserAgentOverride",
                                {"userAgent": started.execute_script("return navigator.userAgent"),
                                 "acceptLanguage": language})
    # A phone's viewport exactly: a headless window is never narrower than 500 pixels.
    started.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 360, "height": 740, "deviceScaleFactor": 1, "mobile": True})
    return started


def audit_accessibility():
    """axe-core's audit of the page as it stands, when axe-core is at hand
    (npm install axe-core; BRINTLE_AXE names its axe.min.js): no violation."""
    axe = os.environ.get("BRINTLE_AXE", "")
    if not os.path.exists(axe):
        print("axe-core is missing (set BRINTLE_AXE to its axe.min.js): the page's accessibility was not audited")
        return
    with open(axe) as script:
        browser.execute_script(script.read())
    browser.set_script_timeout(30)
    found = browser.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then((r) => done(r.violations.map("
        "(v) => v.id + ': ' + v.help + ' (' + v.nodes.map((n) => n.target.join(' ')).join(', ') + ')')));")
    for violation in found:
        print("accessibility:", violation)
    check(not found, "no accessibility violations (axe-core)")


def answered(port):
    """Whether a request is answered within half a second (at the connection
    limit a new client waits to be accepted)."""
    with socket.socket() as client:
        client.settimeout(0.5)
        try:
            client.bind(("127.0.0.3", 0))  # an address of its own: only the limit in all holds it back
            client.connect(("127.0.0.1", port))
            client.sendall(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            return client.recv(64).startswith(b"HTTP/1.1 200")
        except OSError:
            return False


def read_lines(process):
    """The program's lines as they come, read all along: a full pipe would
    stop the program writing, and with it its run loop."""
    lines = queue.Queue()

    def reader():
        for line in process.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=reader, daemon=True).start()
    return lines


def said(lines, event, seconds):
    """Whether the headless program printed a line with `event` within `seconds`."""
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        try:
            line = lines.get(timeout=left)
        except queue.Empty:
            return False
        if line is None:
            return False
        if '"event":"%s"' % event in line:
            return True
    return False


port = free_port()
link = home + "/meter"
meter = subprocess.Popen([simulator, "--link", link, "--forward", "40", "--reverse", "1.6", "--moving",
                          "--transcript", transcript],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
meter.stdout.readline()
program = subprocess.Popen([control, "--headless", "--port", link, "--http", "127.0.0.1:%d" % port,
                            "--duration", "120"], env=environment, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
browser = None
try:
    # Its web server listens before anything else starts.
    check(said(read_lines(program), "connected", 10), "the program connected to the meter")

    browser = phone_browser()
    loaded = time.monotonic()
    browser.get("http://127.0.0.1:%d/" % port)

    def forward():
        return browser.execute_script("return document.getElementById('forward').textContent.trim()")

    check(until_page("/^[0-9].*W$/.test(text('forward'))", 1.0),
          "a reading within one second of loading, got %r" % forward())
    first = forward()
    check(until_page("text('forward') !== values[0]", 3.0, first), "the reading follows the meter (stayed %r)" % first)
    check("Connected" in browser.find_element("id", "linkText").text, "the link shows connected")
    check(until_page("document.getElementById('sparkSwr').getAttribute('points').split(' ').length > 2", 3.0),
          "the history chart draws SWR beside the powers")
    check(browser.execute_script("return window.innerWidth") == 360, "the viewport is a phone's 360 pixels")
    check(browser.execute_script("return document.documentElement.scrollWidth <= window.innerWidth"),
          "no horizontal scroll at 360 pixels")
    browser.save_screenshot(os.path.join(pictures, "web-phone.png"))

    # Control: read only until a token is given; a wrong one is refused on the
    # page; with the right one a range change reaches the meter.
    check(until_page("!document.getElementById('readOnly').hidden", 1.0), "read only without a token, saying how")
    check("--http-token-file" in browser.find_element("id", "readOnly").text, "the page says how to enable control")

    def use_token(given):
        browser.find_element("id", "token").send_keys(given)
        browser.find_element("id", "useToken").click()

    def choose(select, value):
        browser.execute_script("const s = document.getElementById(arguments[0]); s.value = arguments[1];"
                               "s.dispatchEvent(new Event('change'));", select, value)

    def sent_to_meter():
        with open(transcript) as lines:
            return [line.strip() for line in lines]

    use_token("wrong-token")
    choose("range", "2")
    check(until_page("text('tokenAnswer').includes('The token was refused')", 3.0), "a wrong token is refused on the page")
    check(until_page("!document.getElementById('readOnly').hidden", 1.0), "read only again after a wrong token")
    use_token("s3cret-token")
    check(until_page("!document.getElementById('controls').hidden", 1.0), "the controls shown with a token")
    before = len(sent_to_meter())
    choose("range", "2")
    check(until_page("/range (set to|is already) 2/.test(text('rangeAnswer'))", 3.0),
          "the range change answered beside it, got %r" % browser.find_element("id", "rangeAnswer").text)
    check("3" in sent_to_meter()[before:], "the fixed 140 W range (\"3\") reached the meter")
    choose("ledType", "5")  # not one of its values: the server refuses it
    check(until_page("text('ledTypeAnswer').startsWith('Refused:')", 3.0), "a refusal shown beside its control")
    check(until_page("!document.getElementById('acknowledge').disabled", 5.0), "the trip can be acknowledged")
    check(until_page("text('trip').startsWith('TRIP (high SWR): no action is set up')", 3.0),
          "the trip shown apart from an alarm with what acted, got %r" % browser.find_element("id", "trip").text)
    check(until_page("!document.getElementById('cannotAct').hidden", 1.0), "the page warns that no action can act")
    check(until_page("text('forwardMode') === 'average'", 1.0), "the page says the meter reports the average")
    browser.execute_script("document.getElementById('acknowledge').scrollIntoView()")
    browser.find_element("id", "acknowledge").click()
    check(until_page("text('acknowledgeAnswer').includes('the trip is acknowledged')", 3.0),
          "the trip acknowledged from the page, got %r" % browser.find_element("id", "acknowledgeAnswer").text)
    audit_accessibility()
    browser.execute_script("document.getElementById('controlCard').scrollIntoView()")
    browser.save_screenshot(os.path.join(pictures, "web-controls.png"))
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1440, "height": 900, "deviceScaleFactor": 1, "mobile": False})
    browser.save_screenshot(os.path.join(pictures, "web-desktop.png"))

    # Idle connections from two addresses up to the server's limit, then gone:
    # the page is served again at once. The browser is closed meanwhile: its
    # event stream and kept-alive connections would wake the server.
    browser.quit()
    browser = None
    held = []
    for i in range(128):
        idle = socket.socket()
        idle.bind(("127.0.0.%d" % (1 + i % 2), 0))
        idle.connect_ex(("127.0.0.1", port))
        held.append(idle)
    # On a loaded machine the head deadline (5 s) may close the first before
    # the last are in: the limit is then not reached, which is said, not failed.
    if not any(not answered(port) for _ in range(20)):
        print("note: the idle connections did not reach the server's limit on this run")
    for idle in held:
        idle.close()
    gone = time.monotonic()
    check(any(answered(port) for _ in range(2)), "a request answered within a second of the idle connections going")
    print("a request answered %.2f s after the idle connections went" % (time.monotonic() - gone))
    browser = phone_browser()
    browser.set_page_load_timeout(5)
    try:
        browser.get("http://127.0.0.1:%d/" % port)
        check(until_page("/^[0-9].*W$/.test(text('forward'))", 1.0), "the page served again after the idle connections")
    except TimeoutException:
        check(False, "the page served again after the idle connections (not loaded in 5 s)")

    # A browser that asks for German gets the page in German, the meter's loss too.
    english = browser
    browser = phone_browser("de")
    browser.get("http://127.0.0.1:%d/" % port)
    check(until_page("document.documentElement.lang === 'de' && "
                     "document.querySelector('#forwardCard h2').textContent.startsWith('Vorlauf') && "
                     "/^[0-9].*W$/.test(text('forward'))", 3.0),
          "the page in German for a browser that asks for it")
    audit_accessibility()
    browser.save_screenshot(os.path.join(pictures, "web-phone-de.png"))
    german = browser

    meter.terminate()
    meter.wait()
    check(until_page("text('linkText').startsWith('Getrennt') && "
                     "text('stale').startsWith('Das Messger\u00e4t ist nicht verbunden')", 5.0),
          "the lost meter said in German, got %r / %r" % (browser.find_element("id", "linkText").text,
                                                          browser.find_element("id", "stale").text))
    german.quit()
    browser = english
    check(until_page("text('linkText').includes('Disconnected')", 5.0), "the lost meter shows")
    check(until_page("getComputedStyle(document.getElementById('stale')).display !== 'none'", 2.0),
          "the readings show as stale")

    print("loaded to the end in %.2f s" % (time.monotonic() - loaded))
finally:
    if browser:
        browser.quit()
    if meter.poll() is None:
        meter.terminate()
    program.terminate()
    program.wait()
    shutil.rmtree(home, ignore_errors=True)

sys.exit(1 if failures else 0)
