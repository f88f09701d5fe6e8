"""Loads a report.html headless in Debian's Chromium through the DevTools
protocol on a pipe (no network port, no extra packages) and checks it against
its report.json: no console errors, no network requests, every chart drawn
with a size, and the text of every table equal to the report's numbers. Saves
a screenshot of the whole page."""
import base64
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import time


class Browser:
    """One headless Chromium spoken to over --remote-debugging-pipe."""

    def __init__(self, profile):
        exe = os.environ.get("CHROMIUM") or shutil.which("chromium")
        assert exe, "chromium is not installed (scripts/setup installs it)"
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-extensions", "--mute-audio",
                 f"--user-data-dir={profile}", "--remote-debugging-pipe"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to start as root otherwise

        def plumbing():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self._process = subprocess.Popen([exe, *flags, "about:blank"], pass_fds=(3, 4), preexec_fn=plumbing,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 0
        self.events = []

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from chromium")
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("chromium closed the pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=30):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        for event in self.events:
            if event.get("method") == method:
                return event
        while True:
            event = self._read_message(deadline)
            self.events.append(event)
            if event.get("method") == method:
                return event


# What the page shows, read in the page.
PAGE_READING = """(() => {
  const text = (e) => e.textContent.trim();
  return {
    charts: [...document.querySelectorAll('figure.chart')].map(f => {
      const svg = f.querySelector('svg'); const r = svg ? svg.getBoundingClientRect() : {width: 0, height: 0};
      return {section: f.dataset.section, width: r.width, height: r.height};
    }),
    figureRows: [...document.querySelectorAll('table.figures tr[data-id]')].map(
      tr => ({id: tr.dataset.id, cells: [...tr.cells].map(text)})),
    headline: [...document.querySelectorAll('table.headline tr[data-figure]')].map(
      tr => ({figure: tr.dataset.figure, cells: [...tr.cells].map(text)})),
    warnings: [...document.querySelectorAll('p.warning')].map(text),
    firstHeadings: [...document.querySelectorAll('h2')].slice(0, 2).map(text),
    unsettled: [...document.querySelectorAll('ul.unsettled li')].map(li => li.dataset.id),
    chartTexts: Object.fromEntries([...document.querySelectorAll('figure.chart')].map(
      f => [f.dataset.section, [...f.querySelectorAll('text')].map(text)])),
    matrices: [...document.querySelectorAll('table.matrix')].map(t => ({
      section: t.dataset.section,
      rows: [...t.rows].map(tr => [...tr.cells].map(text))})),
    height: document.documentElement.scrollHeight,
  };
})()"""


def close_enough(shown, value):
    """The table's text against the report's number, to the precision shown."""
    number = float(shown)
    if abs(value) >= 1e4 or value == int(value):
        return abs(number - value) <= 0.5
    return abs(number - value) <= 5.01e-4 * abs(value)


def check_page(html_path, report, screenshot):
    html_path = pathlib.Path(html_path).resolve()
    url = html_path.as_uri()
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser(profile)
        try:
            target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            for domain in ("Runtime", "Log", "Network", "Page"):
                browser.send(f"{domain}.enable", session=session)
            browser.send("Emulation.setDeviceMetricsOverride",
                         {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False}, session=session)
            browser.events.clear()
            browser.send("Page.navigate", {"url": url}, session=session)
            browser.wait_for("Page.loadEventFired")
            time.sleep(0.5)
            seen = browser.send("Runtime.evaluate", {"expression": PAGE_READING, "returnByValue": True},
                                session=session)["result"]["value"]
            browser.send("Emulation.setDeviceMetricsOverride",
                         {"width": 1280, "height": int(seen["height"]), "deviceScaleFactor": 1, "mobile": False},
                         session=session)
            shot = browser.send("Page.captureScreenshot", {"format": "png"}, session=session)
            pathlib.Path(screenshot).parent.mkdir(parents=True, exist_ok=True)
            pathlib.Path(screenshot).write_bytes(base64.b64decode(shot["data"]))
            events = list(browser.events)
        finally:
            browser.close()

    errors = [e for e in events if e.get("method") == "Runtime.exceptionThrown"
              or (e.get("method") == "Runtime.consoleAPICalled" and e["params"]["type"] in ("error", "assert"))
              or (e.get("method") == "Log.entryAdded" and e["params"]["entry"]["level"] == "error")]
    assert not errors, f"console errors: {errors}"
    requests = [e["params"]["request"]["url"] for e in events if e.get("method") == "Network.requestWillBeSent"]
    assert all(r == url for r in requests), f"requests other than the page itself: {requests}"

    charted = [s["id"] for s in report["sections"] if s["chart"] != "none" and (s["figures"] or s.get("matrix"))]
    assert [c["section"] for c in seen["charts"]] == charted, (seen["charts"], charted)
    for c in seen["charts"]:
        assert c["width"] > 0 and c["height"] > 0, c

    rows = {r["id"]: r["cells"] for r in seen["figureRows"]}
    figures = [f for s in report["sections"] for f in s["figures"]]
    assert sorted(rows) == sorted(f["id"] for f in figures), (sorted(rows), [f["id"] for f in figures])
    for f in figures:
        if "notAvailable" in f:
            label, unit, why, verdict = rows[f["id"]]
            assert (label, unit, verdict) == (f["label"], f["unit"], "not available"), (rows[f["id"]], f)
            assert why == "not available on this platform: " + f["notAvailable"], (why, f)
            continue
        label, unit, median, interval, low, high, spread, reps, verdict = rows[f["id"]]
        assert (label, unit) == (f["label"], f["unit"]), (rows[f["id"]], f)
        i = f["interval"]
        if "notAvailable" in i:
            assert interval == i["notAvailable"], (interval, f)
        else:
            shown_low, _, shown_high = interval.split(" (")[0].split(" ")
            assert close_enough(shown_low, i["low"]) and close_enough(shown_high, i["high"]), (interval, f)
        assert verdict == f"{f['verdict']} (threshold {100 * f['threshold']:.1f} %)", (verdict, f)
        for shown, value in ((median, f["median"]), (low, f["min"]), (high, f["max"])):
            assert close_enough(shown, value), (f["id"], shown, value)
        assert spread.endswith(" %") and abs(float(spread[:-2]) - 100 * f["spread"]) <= 0.051, (spread, f)
        shown_reps = reps.split(" ")
        assert len(shown_reps) == len(f["repetitions"]), (reps, f)
        assert all(close_enough(s, v) for s, v in zip(shown_reps, f["repetitions"])), (reps, f)

    # The page opens with the report's warnings and its headline; what did not settle is listed.
    assert seen["warnings"] == report["warnings"], (seen["warnings"], report["warnings"])
    assert seen["firstHeadings"][0] == "Headline", seen["firstHeadings"]
    assert [h["figure"] for h in seen["headline"]] == [h["figure"] for h in report["headline"]], seen["headline"]
    for shown, item in zip(seen["headline"], report["headline"]):
        assert shown["cells"] == [item["name"], item["text"], item.get("verdict", "not available")], (shown, item)
    assert seen["unsettled"] == [f["id"] for f in figures if f["verdict"] == "noisy"], seen["unsettled"]
    # An open-ended bin says so in the table (its label) and in the chart.
    for section in report["sections"]:
        for f in section["figures"]:
            if f.get("openEnded"):
                assert "(open)" in f["label"], f
                side = "first bin: all < " if f["openEnded"] == "below" else "last bin: all >= "
                assert any(t.startswith(side) for t in seen["chartTexts"][section["id"]]), seen["chartTexts"]

    # Matrices: the page orders the cores by cluster; every cell is still the report's.
    matrices = {s["id"]: s["matrix"] for s in report["sections"] if s.get("matrix")}
    assert sorted(m["section"] for m in seen["matrices"]) == sorted(matrices)
    for table in seen["matrices"]:
        m = matrices[table["section"]]
        index = {label: k for k, label in enumerate(m["labels"])}
        columns = table["rows"][0][1:]
        assert sorted(columns) == sorted(m["labels"]), columns
        for row in table["rows"][1:]:
            i = index[row[0]]
            for column, cell in zip(columns, row[1:]):
                j = index[column]
                if i == j:
                    assert cell == "-", cell
                else:
                    assert abs(float(cell) - m["values"][i][j]) <= 0.051, (row[0], column, cell, m["values"][i][j])
    return seen
