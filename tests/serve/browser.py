"""Headless Chromium driven over its DevTools protocol, and `quirvale serve`
started beside it, for the page's tests and measurements."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import websocket  # python3-websocket

CHROMIUM = "/usr/bin/chromium"


class Server:
    """`quirvale serve FOLDER --port 0`; the address it prints."""

    def __init__(self, exe, folder, *args):
        self.process = subprocess.Popen([exe, "serve", str(folder), "--port", "0", *args],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.address = None
        deadline = time.time() + 30
        printed = ""
        while time.time() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            printed += line
            found = re.search(r"Open (http://\S+)", line)
            if found:
                self.address = found.group(1)
                break
        if not self.address:
            self.stop()
            raise RuntimeError("quirvale serve printed no address:\n" + printed)

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def cpu_seconds(self):
        """Processor time the server has used (user and system)."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class Page:
    """One tab: commands of the protocol, one at a time."""

    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=120, suppress_origin=True)
        self.next_id = 0

    def send(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression, wait=True):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=wait)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.02)
        raise TimeoutError(f"still false after {seconds} s: {expression}")

    def close(self):
        self.ws.close()


class Browser:
    """Debian's Chromium, headless, with a fresh profile, nothing fetched."""

    def __init__(self, width=1280, height=800):
        self.profile = tempfile.mkdtemp(prefix="quirvale-chromium-")
        self.width, self.height = width, height
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--no-first-run", "--disable-background-timer-throttling",
             "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows",
             f"--user-data-dir={self.profile}", "--remote-debugging-port=0",
             f"--window-size={width},{height}", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while not os.path.exists(port_file) or len(open(port_file).read().split()) < 2:
            if time.time() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError("Chromium did not start")
            time.sleep(0.05)
        port, path = open(port_file).read().split()[:2]
        self.port = port
        self.browser = Page(f"ws://127.0.0.1:{port}{path}")

    def open(self, url, window=False):
        """A new tab showing `url` (in a window of its own with `window`)."""
        target = self.browser.send("Target.createTarget", url="about:blank",
                                   newWindow=window)["targetId"]
        page = Page(f"ws://127.0.0.1:{self.port}/devtools/page/{target}")
        page.send("Emulation.setDeviceMetricsOverride", width=self.width, height=self.height,
                  deviceScaleFactor=1, mobile=False)
        page.send("Page.enable")
        page.send("Page.navigate", url=url)
        return page

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
