#!/usr/bin/env python3
"""The reference's web page in headless Chromium, driven over the DevTools
protocol on a pipe: every message of the catalogue is there with its anchor,
nothing goes to the console, the page fits 320 px, and typing into the search
field hides the rows that do not match. Keeps screenshots in OUT_DIR.

  browser_test.py PAGE CATALOGUE OUT_DIR

Chromium is CATFORGE_CHROMIUM or chromium on PATH; exit 77 (skipped) when
neither is there."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


class Browser:
    """One Chromium, commands and events as NUL-terminated JSON on fds 3 and 4."""

    def __init__(self, executable, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        args = [executable, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe",
                "--hide-scrollbars", "--mute-audio"]
        # The sandbox cannot run as root; anyone else keeps it.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append("about:blank")

        def wire():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=wire,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_child, 1 << 16)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for(self, method):
        for i, event in enumerate(self.events):
            if event.get("method") == method:
                return self.events.pop(i)
        while True:
            event = self._message()
            if event.get("method") == method:
                return event
            self.events.append(event)

    def close(self):
        try:
            self.send("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def numbers_of(catalogue):
    """The message numbers of the catalogue, from its number lines."""
    with open(catalogue, encoding="latin-1") as f:
        return sorted({int(m.group(1)) for m in
                       re.finditer(r"^\s*message_number\s*=\s*(\d+)", f.read(), re.M | re.I)})


def main():
    page, catalogue, out_dir = sys.argv[1:4]
    executable = os.environ.get("CATFORGE_CHROMIUM") or shutil.which("chromium")
    if not executable or not shutil.which(executable):
        print("browser_test: no chromium (tools/deps.sh browser installs it); skipped")
        return SKIPPED
    signal.alarm(60)  # a hung browser fails the test instead of stopping CI
    os.makedirs(out_dir, exist_ok=True)
    numbers = numbers_of(catalogue)
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    profile = tempfile.mkdtemp(prefix="catforge-chromium-")
    browser = Browser(executable, profile)
    try:
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.send("Target.attachToTarget",
                               {"targetId": target, "flatten": True})["sessionId"]

        def call(method, params=None):
            return browser.send(method, params, session)

        def evaluate(expression):
            result = call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
            if "exceptionDetails" in result:
                raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
            return result["result"].get("value")

        for domain in ("Page", "Runtime", "Log", "Network"):
            call(domain + ".enable")
        call("Emulation.setDeviceMetricsOverride",
             {"width": 320, "height": 640, "deviceScaleFactor": 1, "mobile": True})
        started = time.monotonic()
        call("Page.navigate", {"url": "file://" + os.path.abspath(page)})
        browser.wait_for("Page.loadEventFired")

        # The document: a row with its anchor and link for every number.
        rows = evaluate("""Array.from(document.querySelectorAll('#messages tbody tr')).map(r => ({
            id: r.id, number: r.getAttribute('data-number'),
            link: (r.querySelector('th[scope=row] a') || {}).getAttribute?.('href') || null}))""")
        check([r["id"] for r in rows] == [f"message-{n}" for n in numbers],
              f"rows {[r['id'] for r in rows]} are not the messages {numbers}")
        check(all(r["link"] == "#" + r["id"] for r in rows), "a row without a link to itself")
        check(evaluate("document.querySelectorAll('h1').length") == 1, "not one h1")
        check(evaluate("document.querySelectorAll('thead th[scope=col]').length") >= 3,
              "the table has no column header cells")
        check(evaluate("(document.getElementById('filter').labels || []).length") == 1,
              "the search field has no label")
        check(evaluate("!document.getElementById('search').hidden"),
              "the search field stays hidden with the script on")
        check(evaluate("document.documentElement.scrollWidth") <= 320,
              "the page is wider than 320 px")
        # Nothing was fetched but the page itself.
        requests = [e["params"]["request"]["url"] for e in browser.events
                    if e.get("method") == "Network.requestWillBeSent"]
        check(all(u.startswith("file://") or u.startswith("data:") for u in requests),
              f"requests beyond the page: {requests}")
        call("Page.captureScreenshot", {"format": "png"})  # warms up layout
        shot = call("Page.captureScreenshot", {"format": "png"})["data"]
        import base64
        with open(os.path.join(out_dir, "reference-320.png"), "wb") as f:
            f.write(base64.b64decode(shot))

        # Typing hides what does not match: a word, then a number.
        texts = evaluate("""Object.fromEntries(Array.from(
            document.querySelectorAll('#messages tbody tr')).map(r =>
            [r.getAttribute('data-number'), r.querySelector('.text').textContent.toLowerCase()]))""")
        visible = """Array.from(document.querySelectorAll('#messages tbody tr'))
            .filter(r => r.offsetParent !== null).map(r => r.getAttribute('data-number'))"""

        def type_into_field(text):
            evaluate("(f => { f.focus(); f.select(); })(document.getElementById('filter'))")
            call("Input.dispatchKeyEvent", {"type": "keyDown", "key": "Backspace",
                                            "code": "Backspace", "windowsVirtualKeyCode": 8})
            call("Input.dispatchKeyEvent", {"type": "keyUp", "key": "Backspace",
                                            "code": "Backspace", "windowsVirtualKeyCode": 8})
            for ch in text:
                call("Input.insertText", {"text": ch})

        word = "singular"
        type_into_field(word)
        expected = [n for n, t in texts.items() if word in t]
        shown = evaluate(visible)
        check(0 < len(expected) < len(texts), f"'{word}' matches {len(expected)} messages")
        check(shown == expected, f"typing '{word}' shows {shown}, expected {expected}")
        check(evaluate("document.getElementById('filter-status').textContent") ==
              f"{len(expected)} of {len(texts)} shown", "the status line does not count")
        with open(os.path.join(out_dir, "reference-320-filtered.png"), "wb") as f:
            f.write(base64.b64decode(call("Page.captureScreenshot", {"format": "png"})["data"]))

        number = str(numbers[len(numbers) // 2])
        type_into_field(number)
        shown = evaluate(visible)
        expected = [n for n, t in texts.items() if n.startswith(number) or number in t]
        check(number in shown and shown == expected,
              f"typing '{number}' shows {shown}, expected {expected}")
        type_into_field("")
        check(len(evaluate(visible)) == len(texts), "an empty field does not show every message")

        # The anchor of a message: the page goes there.
        call("Page.navigate", {"url": "file://" + os.path.abspath(page) + "#message-" + number})
        time.sleep(0.2)
        check(evaluate("document.querySelector(':target')?.id") == "message-" + number,
              f"#message-{number} is not the target")

        # Wide, for the README.
        call("Emulation.setDeviceMetricsOverride",
             {"width": 900, "height": 700, "deviceScaleFactor": 1, "mobile": False})
        call("Page.navigate", {"url": "file://" + os.path.abspath(page)})
        browser.wait_for("Page.loadEventFired")
        with open(os.path.join(out_dir, "reference-900.png"), "wb") as f:
            f.write(base64.b64decode(call("Page.captureScreenshot", {"format": "png"})["data"]))

        errors = [e for e in browser.events if
                  e.get("method") == "Runtime.exceptionThrown" or
                  (e.get("method") == "Runtime.consoleAPICalled" and
                   e["params"]["type"] in ("error", "warning", "assert")) or
                  (e.get("method") == "Log.entryAdded" and
                   e["params"]["entry"]["level"] in ("error", "warning"))]
        check(not errors, f"console: {errors}")
        print(f"browser_test: {len(rows)} messages checked in {time.monotonic() - started:.1f} s")
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
