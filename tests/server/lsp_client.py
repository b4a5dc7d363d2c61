"""A small JSON-RPC client that drives `tarnwick server` over its standard
streams: framing, requests and notifications, and waiting for messages."""

import json
import os
import select
import subprocess
import threading
import time

DEFAULT_TIMEOUT = 30.0


def frame(body):
    """A framed message from a JSON value, a str or bytes body."""
    if not isinstance(body, (bytes, str)):
        body = json.dumps(body)
    if isinstance(body, str):
        body = body.encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Client:
    def __init__(self, binary, args=("server",), cwd=None):
        self.proc = subprocess.Popen([binary, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd)
        self.buffer = b""
        self.received = []  # every message read, in order
        self.unread = []    # read but not yet taken by a wait
        self.next_id = 1
        self.stderr = b""
        self._stderr_reader = threading.Thread(target=self._drain_stderr, daemon=True)
        self._stderr_reader.start()

    def _drain_stderr(self):
        for chunk in iter(lambda: self.proc.stderr.read1(65536), b""):
            self.stderr += chunk

    # ------------------------------------------------------------- sending
    def send_raw(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass

    def send(self, message):
        self.send_raw(frame(message))

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)

    def request(self, method, params=None):
        """Sends a request and returns its id."""
        request_id = self.next_id
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": request_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return request_id

    def close_input(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass

    # ------------------------------------------------------------- receiving
    def _read_message(self, deadline):
        while True:
            header_end = self.buffer.find(b"\r\n\r\n")
            if header_end >= 0:
                header = self.buffer[:header_end].decode()
                length = None
                for line in header.split("\r\n"):
                    name, _, value = line.partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value)
                if length is None:
                    raise AssertionError("server sent a header without Content-Length: %r" % header)
                body_start = header_end + 4
                if len(self.buffer) >= body_start + length:
                    body = self.buffer[body_start:body_start + length]
                    self.buffer = self.buffer[body_start + length:]
                    message = json.loads(body)
                    self.received.append(message)
                    return message
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no message from the server in time")
            ready, _, _ = select.select([self.proc.stdout], [], [], remaining)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise EOFError("the server closed its output")
            self.buffer += chunk

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT):
        """The first message (read earlier but not taken, or new) that matches."""
        for index, message in enumerate(self.unread):
            if predicate(message):
                return self.unread.pop(index)
        deadline = time.monotonic() + timeout
        while True:
            message = self._read_message(deadline)
            if predicate(message):
                return message
            self.unread.append(message)

    def response(self, request_id, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(lambda m: m.get("id") == request_id and "method" not in m, timeout)

    def call(self, method, params=None, timeout=DEFAULT_TIMEOUT):
        return self.response(self.request(method, params), timeout)

    def notification(self, method, timeout=DEFAULT_TIMEOUT, where=lambda params: True):
        return self.wait_for(lambda m: m.get("method") == method and "id" not in m and where(m.get("params")),
                             timeout)["params"]

    def diagnostics(self, uri, version=None, timeout=DEFAULT_TIMEOUT):
        """The next publishDiagnostics of `uri` (for `version` when given)."""
        return self.notification(
            "textDocument/publishDiagnostics", timeout,
            lambda p: p["uri"] == uri and (version is None or p.get("version") == version))["diagnostics"]

    def quiet_for(self, seconds):
        """All messages that arrive within `seconds` (none are taken)."""
        try:
            self.wait_for(lambda m: False, seconds)
        except TimeoutError:
            pass
        return list(self.unread)

    def exit_status(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        finally:
            self._stderr_reader.join(timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stderr_reader.join(5)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except (BrokenPipeError, OSError):
                pass

    # ------------------------------------------------------------- sessions
    def initialize(self, root=None, capabilities=None, folders=None):
        params = {"processId": os.getpid(), "capabilities": capabilities or {}}
        if folders is not None:
            params["workspaceFolders"] = [{"uri": path_uri(f), "name": os.path.basename(f)} for f in folders]
        elif root is not None:
            params["rootUri"] = path_uri(root)
        reply = self.call("initialize", params)
        self.notify("initialized", {})
        return reply

    def open(self, uri, text, version=1):
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "python", "version": version, "text": text}})

    def change(self, uri, version, changes):
        self.notify("textDocument/didChange",
                    {"textDocument": {"uri": uri, "version": version}, "contentChanges": changes})

    def shutdown_and_exit(self):
        self.call("shutdown")
        self.notify("exit")
        return self.exit_status()


def path_uri(path):
    from urllib.parse import quote
    return "file://" + quote(os.path.abspath(path))
