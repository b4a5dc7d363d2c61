#!/usr/bin/env python3
"""Protocol tests: the built `tarnwick server` driven over its standard
streams by a small JSON-RPC client.

Usage: protocol_test.py <tarnwick-binary> [unittest arguments]
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client, frame, path_uri  # noqa: E402

BINARY = None

OBJECT_PARAMETER = "def f(x: object): ...\n"
CAST_HEADER = "from typing import cast\n\n\n"


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as handle:
        handle.write(text)
    return path


def codes(diagnostics):
    return sorted(d["code"] for d in diagnostics)


def apply_text_edit(text, edit):
    """Applies one TextEdit given in utf-16 positions (the default)."""
    lines = text.splitlines(keepends=True)
    def offset(position):
        before = "".join(lines[:position["line"]])
        line = lines[position["line"]] if position["line"] < len(lines) else ""
        units, index = 0, 0
        while units < position["character"]:
            units += 2 if ord(line[index]) > 0xFFFF else 1
            index += 1
        return len(before) + index
    start, end = offset(edit["range"]["start"]), offset(edit["range"]["end"])
    return text[:start] + edit["newText"] + text[end:]


class ServerCase(unittest.TestCase):
    """One temporary workspace and one server per test."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tw-server-")
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.kill()
        shutil.rmtree(self.root, ignore_errors=True)
        # Sanitizer builds report on standard error; nothing may show up there.
        for client in self.clients:
            for marker in (b"Sanitizer", b"runtime error:"):
                self.assertNotIn(marker, client.stderr, client.stderr.decode(errors="replace"))

    def start(self, binary=None):
        client = Client(binary or BINARY)
        self.clients.append(client)
        return client

    def started(self, capabilities=None, root=None):
        client = self.start()
        client.initialize(root=root or self.root, capabilities=capabilities)
        return client

    def uri(self, relative):
        return path_uri(os.path.join(self.root, relative))

    def assert_alive(self, client):
        """The server still answers requests."""
        reply = client.call("tarnwick/no-such-method")
        self.assertEqual(reply["error"]["code"], -32601)


class Lifecycle(ServerCase):
    def test_initialize_advertises_what_the_server_does(self):
        client = self.start()
        reply = client.call("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
        capabilities = reply["result"]["capabilities"]
        self.assertEqual(capabilities["positionEncoding"], "utf-16")
        self.assertEqual(capabilities["textDocumentSync"],
                         {"openClose": True, "change": 2, "save": {"includeText": False}})
        self.assertEqual(capabilities["codeActionProvider"],
                         {"codeActionKinds": ["quickfix", "source.addNoqa.tarnwick"]})
        self.assertTrue(capabilities["hoverProvider"])
        self.assertNotIn("diagnosticProvider", capabilities)
        self.assertEqual(reply["result"]["serverInfo"]["name"], "tarnwick")

    def test_position_encoding_negotiation(self):
        table = [
            (None, "utf-16"),
            ([], "utf-16"),
            (["utf-8"], "utf-8"),
            (["utf-32", "utf-8"], "utf-32"),
            (["utf-7", "utf-8", "utf-16"], "utf-8"),
            (["utf-7"], "utf-16"),
            ([3, "utf-32"], "utf-32"),
        ]
        for offered, chosen in table:
            with self.subTest(offered=offered):
                client = self.start()
                capabilities = {} if offered is None else {"general": {"positionEncodings": offered}}
                reply = client.initialize(capabilities=capabilities)
                self.assertEqual(reply["result"]["capabilities"]["positionEncoding"], chosen)

    def test_requests_out_of_order_and_unknown_methods(self):
        client = self.start()
        # Before initialize: requests are refused, notifications dropped.
        self.assertEqual(client.call("textDocument/hover", {})["error"]["code"], -32002)
        client.notify("textDocument/didOpen", {"textDocument": {
            "uri": self.uri("a.py"), "languageId": "python", "version": 1, "text": OBJECT_PARAMETER}})
        client.initialize(root=self.root)
        self.assertEqual(client.call("initialize", {"capabilities": {}})["error"]["code"], -32600)
        self.assertEqual(client.call("textDocument/definition", {})["error"]["code"], -32601)
        self.assertEqual(client.call("$/somethingNew", {})["error"]["code"], -32601)
        client.notify("$/setTrace", {"value": "verbose"})
        client.notify("workspace/unknownNotification", {"x": 1})
        client.send({"jsonrpc": "2.0", "id": 99, "result": None})  # a reply to nothing of ours
        # The document opened too early was never taken in.
        self.assertEqual(client.call("textDocument/codeAction", {
            "textDocument": {"uri": self.uri("a.py")}, "range": {"start": {"line": 0, "character": 0},
                                                               "end": {"line": 0, "character": 0}},
            "context": {"diagnostics": []}})["result"], [])
        self.assertEqual([m for m in client.quiet_for(0.3) if "id" in m], [])

    def test_exit_statuses(self):
        table = [
            ("shutdown then exit", True, "exit", 0),
            ("exit without shutdown", False, "exit", 1),
            ("input closed after shutdown", True, "close", 0),
            ("input closed without shutdown", False, "close", 1),
        ]
        for name, shutdown, ending, status in table:
            with self.subTest(name):
                client = self.started()
                if shutdown:
                    self.assertIsNone(client.call("shutdown")["result"])
                    self.assertEqual(client.call("textDocument/hover", {})["error"]["code"], -32600)
                if ending == "exit":
                    client.notify("exit")
                else:
                    client.close_input()
                self.assertEqual(client.exit_status(), status)

    def test_shutdown_and_exit_without_parameters(self):
        # Absent, null and {} all mean "none"; several clients send null.
        absent = object()
        for name, params in [("absent", absent), ("null", None), ("empty object", {})]:
            with self.subTest(name):
                client = self.started()
                shutdown = {"jsonrpc": "2.0", "id": 5, "method": "shutdown"}
                exit_ = {"jsonrpc": "2.0", "method": "exit"}
                if params is not absent:
                    shutdown["params"] = exit_["params"] = params
                client.send(shutdown)
                reply = client.response(5)
                self.assertIn("result", reply, reply)
                self.assertIsNone(reply["result"])
                client.send(exit_)
                self.assertEqual(client.exit_status(), 0)

    def test_parameters_of_the_wrong_type_are_refused(self):
        table = [
            ("an array for shutdown", {"id": 6, "method": "shutdown", "params": []}, -32602, 6),
            ("a string for didOpen", {"method": "textDocument/didOpen", "params": "a.py"}, -32600, None),
            ("a number for exit", {"method": "exit", "params": 0}, -32600, None),
        ]
        client = self.started()
        for name, message, code, request_id in table:
            with self.subTest(name):
                client.send(dict(message, jsonrpc="2.0"))
                reply = client.wait_for(lambda m: "error" in m)
                self.assertEqual((reply["error"]["code"], reply["id"]), (code, request_id))
                self.assert_alive(client)
        # Neither shut the server down nor ended it.
        self.assertEqual(client.shutdown_and_exit(), 0)

    def test_exit_before_initialize(self):
        client = self.start()
        client.notify("exit")
        self.assertEqual(client.exit_status(), 1)


class BadInput(ServerCase):
    def test_malformed_messages_get_errors_and_the_server_goes_on(self):
        table = [
            ("malformed JSON", b'{"jsonrpc": "2.0", "id": 1, "method":', -32700, None),
            ("not an object", b"[1, 2]", -32600, None),
            ("no jsonrpc member", b'{"id": 7, "method": "shutdown"}', -32600, 7),
            ("wrong jsonrpc version", b'{"jsonrpc": "1.0", "id": 8, "method": "shutdown"}', -32600, 8),
            ("id of the wrong type", b'{"jsonrpc": "2.0", "id": [1], "method": "shutdown"}', -32600, None),
            ("method not a string", b'{"jsonrpc": "2.0", "id": 9, "method": 3}', -32600, 9),
            ("params not structured", b'{"jsonrpc": "2.0", "id": 10, "method": "shutdown", "params": 1}',
             -32600, 10),
            ("neither request nor reply", b'{"jsonrpc": "2.0"}', -32600, None),
            ("deep nesting", b"[" * 200000 + b"]" * 200000, -32600, None),
            ("unterminated deep nesting", b"[" * 200000, -32700, None),
            ("invalid UTF-8 in a string", b'{"jsonrpc": "2.0", "id": 11, "method": "x\xff"}', -32700, None),
            ("lone surrogate escape", b'{"jsonrpc": "2.0", "id": 12, "method": "\\ud800"}', -32700, None),
            ("document text not UTF-8", b'{"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": '
             b'{"textDocument": {"uri": "file:///tmp/tw-not-utf8.py", "languageId": "python", "version": 1, '
             b'"text": "def f(x: object): \xff\\n"}}}', -32700, None),
        ]
        client = self.started()
        for name, body, code, request_id in table:
            with self.subTest(name):
                client.send_raw(frame(body))
                reply = client.wait_for(lambda m: "error" in m)
                self.assertEqual(reply["error"]["code"], code)
                self.assertEqual(reply["id"], request_id)
                self.assert_alive(client)

    def test_deeply_nested_data_in_a_code_action(self):
        # The stream that crashed the server: a code action request whose
        # diagnostic carries `data` nested a million levels deep (2 MB).
        # Within the bound, the request is answered and `data`, which only
        # the client put there, is not sent back.
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER)
        published = client.diagnostics(uri, 1)
        # The message, params, context, the diagnostics array and the
        # diagnostic: five levels before `data`.
        limit = 128 - 5
        for name, depth, request_id in [("a million levels", 10 ** 6, 41), ("just past the bound", limit + 1, 42),
                                        ("at the bound", limit, 43)]:
            with self.subTest(name):
                diagnostic = dict(published[0], data="DATA")
                body = json.dumps({"jsonrpc": "2.0", "id": request_id, "method": "textDocument/codeAction",
                                   "params": action_request(uri, [diagnostic])})
                client.send_raw(frame(body.replace('"DATA"', "[" * depth + "]" * depth)))
                reply = client.response(request_id)
                if depth > limit:
                    self.assertEqual(reply["error"]["code"], -32600)
                    self.assertIn("128 levels", reply["error"]["message"])
                else:
                    self.assertEqual([a["diagnostics"] for a in reply["result"]], [published])
                self.assert_alive(client)
        # A notification too deep has no id to answer with.
        client.send_raw(frame(b'{"jsonrpc": "2.0", "method": "x", "params": ' + b"[" * 300 + b"]" * 300 + b"}"))
        reply = client.wait_for(lambda m: "error" in m)
        self.assertEqual((reply["error"]["code"], reply["id"]), (-32600, None))
        self.assert_alive(client)

    def test_long_client_texts_are_cut_in_replies(self):
        client = self.started()
        reply = client.call("tarnwick/" + "x" * 100000)
        self.assertEqual(reply["error"]["code"], -32601)
        self.assertLess(len(reply["error"]["message"]), 1100)
        client.open("untitled:" + "\u00e9" * 100000, OBJECT_PARAMETER)
        message = client.notification("window/logMessage")["message"]
        self.assertIn("not checking untitled:\u00e9", message)
        self.assertLess(len(message.encode()), 1200)

    def test_a_100_megabyte_message_is_refused_and_skipped(self):
        client = self.started()
        body = b'{"jsonrpc": "2.0", "id": 1, "method": "x", "params": {"pad": "' + \
            b"a" * (100 << 20) + b'"}}'
        client.send_raw(frame(body))
        reply = client.wait_for(lambda m: "error" in m, timeout=120)
        self.assertEqual(reply["error"]["code"], -32600)
        self.assertIn("larger than the limit", reply["error"]["message"])
        self.assert_alive(client)

    def test_broken_framing_ends_the_server(self):
        table = [
            ("missing Content-Length", b"Content-Type: application/json\r\n\r\n{}", True),
            ("Content-Length not a number", b"Content-Length: ten\r\n\r\n{}", True),
            # The rest of the body is then read as a header line.
            ("Content-Length too short", b'Content-Length: 20\r\n\r\n{"jsonrpc": "2.0", "id": 1, "method": "x"}' +
             frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown"}), True),
            ("header that never ends", b"X" * 20000, True),
        ]
        for name, data, expect_reply in table:
            with self.subTest(name):
                client = self.started()
                client.send_raw(data)
                if expect_reply:
                    reply = client.wait_for(lambda m: "error" in m)
                    self.assertEqual(reply["error"]["code"], -32700)
                self.assertEqual(client.exit_status(), 1)
                self.assertIn(b"tarnwick server:", client.stderr)

    def test_input_ending_inside_a_message(self):
        for name, data in [("inside the body", b'Content-Length: 100\r\n\r\n{"jsonrpc"'),
                           ("inside the header", b"Content-Len")]:
            with self.subTest(name):
                client = self.started()
                client.send_raw(data)
                client.close_input()
                self.assertEqual(client.exit_status(), 1)

    def test_unknown_uri_schemes(self):
        client = self.started()
        uri = "untitled:Untitled-1"
        client.open(uri, OBJECT_PARAMETER)
        log = client.notification("window/logMessage")
        self.assertIn("not checking untitled:Untitled-1", log["message"])
        position = {"line": 0, "character": 9}
        reply = client.call("textDocument/hover", {"textDocument": {"uri": uri}, "position": position})
        self.assertEqual(reply["error"]["code"], -32602)
        reply = client.call("textDocument/codeAction", {"textDocument": {"uri": "https://x.invalid/a.py"},
                                                         "range": {"start": position, "end": position},
                                                         "context": {"diagnostics": []}})
        self.assertEqual(reply["error"]["code"], -32602)
        self.assertFalse(any(m.get("method") == "textDocument/publishDiagnostics" for m in client.quiet_for(0.3)))

    def test_edits_that_do_not_fit_the_document_are_rejected_whole(self):
        uri = self.uri("a.py")
        bad_changes = [
            ("line past the end", [{"range": {"start": {"line": 5, "character": 0},
                                              "end": {"line": 5, "character": 0}}, "text": "x"}]),
            ("end before start", [{"range": {"start": {"line": 0, "character": 9},
                                             "end": {"line": 0, "character": 2}}, "text": "x"}]),
            ("inside a surrogate pair", [{"range": {"start": {"line": 1, "character": 6},
                                                    "end": {"line": 1, "character": 6}}, "text": "x"}]),
            ("a good change, then a bad one", [
                {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}, "text": "#"},
                {"range": {"start": {"line": 9, "character": 0}, "end": {"line": 9, "character": 0}}, "text": "x"}]),
            ("no text", [{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}}]),
            ("malformed range", [{"range": {"start": {"line": -1, "character": 0}}, "text": "x"}]),
        ]
        for name, changes in bad_changes:
            with self.subTest(name):
                client = self.started()
                client.open(uri, OBJECT_PARAMETER + 's = "\U0001F600"\n')
                self.assertEqual(codes(client.diagnostics(uri, 1)), ["TWK001"])
                client.change(uri, 2, changes)
                log = client.notification("window/logMessage")
                self.assertIn("rejected", log["message"])
                self.assertIn("stays at version 1", log["message"])
                # Replacing `object` (characters 9..15) works only on the old text.
                client.change(uri, 3, [{"range": {"start": {"line": 0, "character": 9},
                                                  "end": {"line": 0, "character": 15}}, "text": "int"}])
                self.assertEqual(client.diagnostics(uri, 3), [])
                self.assert_alive(client)


def first_range(client, uri, text, version=1):
    client.open(uri, text, version)
    return client.diagnostics(uri, version)[0]["range"]


def span(line, start, end):
    return {"start": {"line": line, "character": start}, "end": {"line": line, "character": end}}


class Positions(ServerCase):
    # Each text has one TWK001 finding, on `object`; the expected ranges are
    # for utf-8, utf-16 and utf-32.
    TABLE = [
        ("ASCII", "def f(x: object): ...\n", [span(0, 9, 15)] * 3),
        ("astral character before", 'def f(a="\U0001F600", x: object = 1): ...\n',
         [span(0, 19, 25), span(0, 17, 23), span(0, 16, 22)]),
        ("two- and three-byte characters", 'def f(a="\u00e9\u20ac", x: object = 1): ...\n',
         [span(0, 20, 26), span(0, 17, 23), span(0, 17, 23)]),
        ("astral on the line above", 's = "\U0001F600"\ndef f(x: object): ...\n', [span(1, 9, 15)] * 3),
        ("CR LF", "x = 1\r\n\r\ndef f(x: object): ...\r\n", [span(2, 9, 15)] * 3),
        ("lone CR", "x = 1\r\rdef f(x: object): ...\r", [span(2, 9, 15)] * 3),
        ("byte-order mark", "\ufeffdef f(x: object): ...\n", [span(0, 12, 18), span(0, 10, 16), span(0, 10, 16)]),
    ]

    def test_diagnostic_ranges_in_each_encoding(self):
        for index, encoding in enumerate(["utf-8", "utf-16", "utf-32"]):
            client = self.start()
            client.initialize(root=self.root, capabilities={"general": {"positionEncodings": [encoding]}})
            for number, (name, text, ranges) in enumerate(self.TABLE):
                with self.subTest(name, encoding=encoding):
                    self.assertEqual(first_range(client, self.uri("p%d.py" % number), text), ranges[index])

    def test_incremental_edits_after_astral_characters(self):
        # `int` is replaced by `object` through a position counted in each
        # encoding; a wrong count would break the text.
        text = 'def f(a="\U0001F600", x: int = 1): ...\n'
        for encoding, start in [("utf-8", 19), ("utf-16", 17), ("utf-32", 16)]:
            with self.subTest(encoding):
                client = self.start()
                client.initialize(root=self.root, capabilities={"general": {"positionEncodings": [encoding]}})
                uri = self.uri("edit.py")
                client.open(uri, text)
                self.assertEqual(client.diagnostics(uri, 1), [])
                client.change(uri, 2, [{"range": span(0, start, start + 3), "text": "object"}])
                diagnostics = client.diagnostics(uri, 2)
                self.assertEqual(codes(diagnostics), ["TWK001"])
                self.assertEqual(diagnostics[0]["range"], span(0, start, start + 6))


class Diagnostics(ServerCase):
    def test_content_of_diagnostics(self):
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER + "def g(:\n", version=4)
        params = client.notification("textDocument/publishDiagnostics")
        self.assertEqual(params["uri"], uri)
        self.assertEqual(params["version"], 4)
        by_code = {d["code"]: d for d in params["diagnostics"]}
        self.assertEqual(sorted(by_code), ["TWK000", "TWK001"])
        self.assertEqual(by_code["TWK001"], {
            "range": span(0, 9, 15), "severity": 2, "code": "TWK001", "source": "tarnwick",
            "message": "Avoid `object` parameter `x`; use a concrete value contract"})
        self.assertEqual(by_code["TWK000"]["severity"], 1)
        self.assertTrue(by_code["TWK000"]["message"].startswith("Invalid Python syntax: "))

    def test_codes_link_to_the_installed_rule_pages(self):
        # A prefix as installed, holding the page of TWK001 alone: only that
        # code gets a link, and a quick fix keeps it on its diagnostic.
        prefix = os.path.join(self.root, "prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        binary = shutil.copy(BINARY, os.path.join(prefix, "bin", "tarnwick"))
        page = write(prefix, "share/doc/tarnwick/rules/TWK001.md", "# TWK001\n")
        write(prefix, "share/doc/tarnwick/rules/TWK002.md/README", "a directory is no page\n")
        client = self.start(binary)
        client.initialize(root=self.root)
        uri = self.uri("a.py")
        client.open(uri, "from typing import Any\n\n\ndef f(x: object, y: dict[str, Any]): ...\n")
        by_code = {d["code"]: d for d in client.diagnostics(uri, 1)}
        self.assertEqual(by_code["TWK001"]["codeDescription"], {"href": path_uri(page)})
        self.assertNotIn("codeDescription", by_code["TWK002"])
        reply = client.call("textDocument/codeAction", action_request(uri, [by_code["TWK001"]]))
        self.assertEqual(reply["result"][0]["diagnostics"], [by_code["TWK001"]])

    def test_closing_clears_and_files_on_disk_are_not_checked(self):
        write(self.root, "on_disk.py", OBJECT_PARAMETER)
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER)
        self.assertEqual(codes(client.diagnostics(uri, 1)), ["TWK001"])
        client.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
        self.assertEqual(client.diagnostics(uri), [])
        published = [m["params"]["uri"] for m in client.received if m.get("method") == "textDocument/publishDiagnostics"]
        self.assertEqual(set(published), {uri})

    def test_newer_versions_supersede_older_checks(self):
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, "x = 1\n")
        for version in range(2, 30):
            text = OBJECT_PARAMETER * (version % 3)
            client.change(uri, version, [{"text": text}])
        last = client.diagnostics(uri, 29)
        self.assertEqual(len(last), 29 % 3)
        client.quiet_for(0.5)
        versions = [m["params"]["version"] for m in client.received
                    if m.get("method") == "textDocument/publishDiagnostics" and "version" in m["params"]]
        self.assertEqual(versions, sorted(versions))
        self.assertLess(len(versions), 29, "a burst of changes is checked fewer times than it has versions")


class Settings(ServerCase):
    def test_documents_use_the_settings_check_would_use(self):
        sibling = self.root + "-parent"
        self.addCleanup(shutil.rmtree, sibling, True)
        write(os.path.dirname(self.root), os.path.basename(sibling) + "/pyproject.toml", "")
        write(self.root, "pyproject.toml", textwrap.dedent("""\
            [tool.tarnwick]
            ignore = ["TWK002"]
            exclude = ["generated/*"]

            [tool.tarnwick.per-file-ignores]
            "tests/*" = ["broad-object-parameter"]
            """))
        write(self.root, "sub/pyproject.toml", "[project]\nname = 'sub'\n")
        write(self.root, "picky/pyproject.toml", '[tool.tarnwick]\nselect = ["unsafe-dictionary-contract"]\n')
        both = "from typing import Any\n\n\ndef f(x: object, y: dict[str, Any]): ...\n"
        table = [
            ("ignore applies", "src/a.py", ["TWK001"]),
            ("per-file ignore by display name", "tests/unit/test_a.py", []),
            ("excluded file", "generated/g.py", []),
            ("default exclusions replaced", "build/b.py", ["TWK001"]),
            ("nearest pyproject.toml without a table", "sub/pkg/b.py", ["TWK001", "TWK002"]),
            ("select in a nested configuration", "picky/pkg/c.py", ["TWK002"]),
            ("not a Python file name", "src/notes.txt", []),
        ]
        client = self.started()
        for name, relative, expected in table:
            with self.subTest(name):
                client.open(self.uri(relative), both)
                self.assertEqual(codes(client.diagnostics(self.uri(relative), 1)), expected)
                # `check` run from the workspace on the same text says the same.
                write(self.root, relative, both)
                result = subprocess.run([BINARY, "check", "--output-format", "json", relative], cwd=self.root,
                                        capture_output=True, timeout=60)
                self.assertIn(result.returncode, (0, 1), result.stderr)
                self.assertEqual(codes(json.loads(result.stdout)["diagnostics"]), expected)

    def test_rule_options_and_stub_files_apply_to_documents(self):
        write(self.root, "pyproject.toml", textwrap.dedent("""\
            [tool.tarnwick]
            stub-files = "skip-contract-rules"

            [tool.tarnwick.broad-object-parameter]
            allow-variadic = true
            """))
        text = "from typing import cast\n\n\ndef f(x: object, *args: object): ...\ny = cast(int, 1)\n"
        client = self.started()
        for relative, expected in [("a.py", ["TWK001", "TWK004"]), ("a.pyi", ["TWK004"])]:
            with self.subTest(relative):
                client.open(self.uri(relative), text)
                diagnostics = client.diagnostics(self.uri(relative), 1)
                self.assertEqual(codes(diagnostics), expected)

    def test_configuration_above_the_workspace_is_not_used(self):
        write(self.root, "pyproject.toml", '[tool.tarnwick]\nselect = ["TWK002"]\n')
        workspace = os.path.join(self.root, "ws")
        client = self.started(root=workspace)
        uri = path_uri(os.path.join(workspace, "a.py"))
        client.open(uri, OBJECT_PARAMETER)
        self.assertEqual(codes(client.diagnostics(uri, 1)), ["TWK001"])

    def test_broken_configuration_is_shown_and_replaced_by_defaults_until_fixed(self):
        config = write(self.root, "pyproject.toml", '[tool.tarnwick]\nselect = "TWK002"\n')
        client = self.started(capabilities={"workspace": {"didChangeWatchedFiles": {"dynamicRegistration": True}}})
        registration = client.wait_for(lambda m: m.get("method") == "client/registerCapability")
        watchers = registration["params"]["registrations"][0]["registerOptions"]["watchers"]
        self.assertEqual(watchers, [{"globPattern": "**/pyproject.toml"}])
        client.send({"jsonrpc": "2.0", "id": registration["id"], "result": None})

        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER)
        self.assertEqual(codes(client.diagnostics(uri, 1)), ["TWK001"])
        config_diagnostics = client.diagnostics(path_uri(config))
        self.assertEqual(len(config_diagnostics), 1)
        self.assertEqual(config_diagnostics[0]["severity"], 1)
        self.assertIn("tool.tarnwick.select must be an array of strings", config_diagnostics[0]["message"])
        shown = client.notification("window/showMessage")
        self.assertEqual(shown["type"], 1)
        self.assertIn("default settings", shown["message"])

        # Checking again with the same error shows nothing new.
        client.change(uri, 2, [{"text": OBJECT_PARAMETER + "\n"}])
        client.diagnostics(uri, 2)
        self.assertFalse(any(m.get("method") == "window/showMessage" for m in client.quiet_for(0.3)))

        write(self.root, "pyproject.toml", '[tool.tarnwick]\nselect = ["TWK002"]\n')
        client.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": path_uri(config), "type": 2}]})
        self.assertEqual(client.diagnostics(path_uri(config)), [])
        self.assertEqual(client.diagnostics(uri, 2), [])

    def test_saving_the_configuration_rechecks_open_documents(self):
        config = write(self.root, "pyproject.toml", "")
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER)
        self.assertEqual(codes(client.diagnostics(uri, 1)), ["TWK001"])
        write(self.root, "pyproject.toml", '[tool.tarnwick]\nignore = ["TWK001"]\n')
        client.notify("textDocument/didSave", {"textDocument": {"uri": path_uri(config)}})
        self.assertEqual(client.diagnostics(uri, 1), [])

    def test_workspace_folders_decide_the_search(self):
        inner = os.path.join(self.root, "inner")
        write(self.root, "pyproject.toml", '[tool.tarnwick]\nignore = ["TWK001"]\n')
        client = self.start()
        client.initialize(folders=[inner])
        uri = path_uri(os.path.join(inner, "a.py"))
        client.open(uri, OBJECT_PARAMETER)
        self.assertEqual(codes(client.diagnostics(uri, 1)), ["TWK001"])
        client.notify("workspace/didChangeWorkspaceFolders", {"event": {
            "added": [{"uri": path_uri(self.root), "name": "outer"}],
            "removed": [{"uri": path_uri(inner), "name": "inner"}]}})
        self.assertEqual(client.diagnostics(uri, 1), [])


def action_request(uri, diagnostics, only=None):
    context = {"diagnostics": diagnostics}
    if only is not None:
        context["only"] = only
    return {"textDocument": {"uri": uri}, "range": diagnostics[0]["range"] if diagnostics else span(0, 0, 0),
            "context": context}


class CodeActions(ServerCase):
    # (name, text, code of the diagnostic, title, text after the fix)
    TABLE = [
        ("new noqa comment", OBJECT_PARAMETER, "TWK001", "Ignore TWK001 on this line",
         "def f(x: object): ...  # noqa: TWK001\n"),
        ("noqa list extended", "from typing import Any\n\n\ndef f(x: object) -> dict[str, Any]: ...  # noqa: TWK002\n",
         "TWK001", "Ignore TWK001 on this line",
         "from typing import Any\n\n\ndef f(x: object) -> dict[str, Any]: ...  # noqa: TWK002, TWK001\n"),
        ("noqa put before another comment", "def f(x: object): ...  # keep\n", "TWK001",
         "Ignore TWK001 on this line", "def f(x: object): ...  # noqa: TWK001  # keep\n"),
        ("CR LF text", "x = 1\r\ndef f(x: object): ...\r\n", "TWK001", "Ignore TWK001 on this line",
         "x = 1\r\ndef f(x: object): ...  # noqa: TWK001\r\n"),
        ("start line inside a string: the statement's end", 'def f(x: object = """a\nb"""): ...\n', "TWK001",
         "Ignore TWK001 on this line", 'def f(x: object = """a\nb"""): ...  # noqa: TWK001\n'),
        ("astral characters before", 'def f(a="\U0001F600", x: object = 1): ...\n', "TWK001",
         "Ignore TWK001 on this line", 'def f(a="\U0001F600", x: object = 1): ...  # noqa: TWK001\n'),
        ("SAFETY comment", CAST_HEADER + "def g(raw):\n    if raw:\n        return cast(int, raw)\n", "TWK004",
         "Add a SAFETY comment",
         CAST_HEADER + "def g(raw):\n    if raw:\n        # SAFETY: \n        return cast(int, raw)\n"),
        ("SAFETY above a statement over lines", CAST_HEADER + "value = f(\n    cast(int, raw),\n)\n", "TWK004",
         "Add a SAFETY comment", CAST_HEADER + "# SAFETY: \nvalue = f(\n    cast(int, raw),\n)\n"),
        ("noqa for a cast", CAST_HEADER + "value = cast(int, raw)\n", "TWK004", "Ignore TWK004 on this line",
         CAST_HEADER + "value = cast(int, raw)  # noqa: TWK004\n"),
    ]

    def test_each_fix_edits_as_expected_and_clears_its_diagnostic(self):
        client = self.started()
        for number, (name, text, code, title, fixed) in enumerate(self.TABLE):
            with self.subTest(name):
                uri = self.uri("fix%d.py" % number)
                client.open(uri, text)
                diagnostics = [d for d in client.diagnostics(uri, 1) if d["code"] == code]
                self.assertEqual(len(diagnostics), 1)
                reply = client.call("textDocument/codeAction", action_request(uri, diagnostics))
                actions = {a["title"]: a for a in reply["result"]}
                self.assertIn(title, actions)
                action = actions[title]
                self.assertEqual(action["kind"], "quickfix")
                self.assertEqual(action["diagnostics"], diagnostics)
                edits = action["edit"]["changes"][uri]
                self.assertEqual(len(edits), 1)
                self.assertEqual(apply_text_edit(text, edits[0]), fixed)
                # The edit goes back as the client would send it.
                client.change(uri, 2, [{"range": edits[0]["range"], "text": edits[0]["newText"]}])
                self.assertNotIn(code, codes(client.diagnostics(uri, 2)))

    def test_no_fix_where_none_would_work(self):
        table = [
            ("syntax error", "def g(:\n", "TWK000"),
            ("type-ignore finding", "x = f()  # type: ignore\n", "TWK005"),
            ("comment that names rules", "def f(x: object): ...  # see TWK rules\n", "TWK001"),
            ("type checker comment", "def f(x: object): ...  # type: ignore[misc]\n", "TWK001"),
            ("statement ends past its header", 'def f(x: object = """a\nb"""):\n    pass\n', "TWK001"),
        ]
        client = self.started()
        for number, (name, text, code) in enumerate(table):
            with self.subTest(name):
                uri = self.uri("none%d.py" % number)
                client.open(uri, text)
                diagnostics = [d for d in client.diagnostics(uri, 1) if d["code"] == code][:1]
                self.assertEqual(len(diagnostics), 1)
                self.assertEqual(client.call("textDocument/codeAction", action_request(uri, diagnostics))["result"], [])

    def test_kind_filter_versioned_edits_and_foreign_diagnostics(self):
        client = self.started(capabilities={"workspace": {"workspaceEdit": {"documentChanges": True}}})
        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER, version=7)
        diagnostics = client.diagnostics(uri, 7)
        reply = client.call("textDocument/codeAction", action_request(uri, diagnostics))
        change = reply["result"][0]["edit"]["documentChanges"][0]
        self.assertEqual(change["textDocument"], {"uri": uri, "version": 7})
        self.assertEqual(client.call("textDocument/codeAction", action_request(uri, diagnostics, ["refactor"]))
                         ["result"], [])
        self.assertEqual(len(client.call("textDocument/codeAction", action_request(uri, diagnostics, ["quickfix"]))
                             ["result"]), 1)
        foreign = [dict(diagnostics[0], source="another-linter")]
        self.assertEqual(client.call("textDocument/codeAction", action_request(uri, foreign))["result"], [])


class IgnoreAll(ServerCase):
    # Two codes on one line, a noqa list to extend, a start line inside a
    # string, a CR LF line end and an unsilenceable type-ignore finding.
    TEXT = ("from typing import Any, cast\r\n\r\n"
            "def f(x: object, y: dict[str, Any]): ...\r\n"
            "z = cast(int, 3)  # noqa: E501, TWK002\r\n"
            "w: Any = \"\"\"a\r\nb\"\"\"\r\n"
            "v = 1  # type: ignore\r\n")

    def source_actions(self, client, uri, only):
        reply = client.call("textDocument/codeAction", action_request(uri, [], only))
        return [a for a in reply["result"] if a.get("kind") == "source.addNoqa.tarnwick"]

    def test_adds_the_comments_check_add_noqa_writes(self):
        path = write(self.root, "a.py", self.TEXT)
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, self.TEXT)
        self.assertEqual(codes(client.diagnostics(uri, 1)), ["TWK001", "TWK002", "TWK003", "TWK004", "TWK005"])
        actions = self.source_actions(client, uri, ["source"])
        self.assertEqual([a["title"] for a in actions], ["Ignore all tarnwick findings in this file"])
        self.assertNotIn("diagnostics", actions[0])
        edits = sorted(actions[0]["edit"]["changes"][uri], key=lambda e: (e["range"]["start"]["line"],
                                                                          e["range"]["start"]["character"]))
        fixed = self.TEXT
        for edit in reversed(edits):
            fixed = apply_text_edit(fixed, edit)
        # The command line, on the same file, writes the same text.
        done = subprocess.run([BINARY, "check", "--add-noqa", path], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(path, newline="") as handle:
            self.assertEqual(fixed, handle.read())
        client.change(uri, 2, [{"text": fixed}])
        self.assertEqual(codes(client.diagnostics(uri, 2)), ["TWK005"])
        # Nothing is left to add.
        self.assertEqual(self.source_actions(client, uri, ["source.addNoqa"]), [])

    def test_offered_only_when_asked_for_by_kind(self):
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER)
        client.diagnostics(uri, 1)
        for only, offered in [(None, False), (["quickfix"], False), (["source.fixAll"], False),
                              (["source.fixAll.tarnwick"], False), (["source"], True),
                              (["source.addNoqa.tarnwick"], True), (["sourcex"], False)]:
            with self.subTest(only=only):
                self.assertEqual(len(self.source_actions(client, uri, only)), 1 if offered else 0)


class ConfiguredBaseline(ServerCase):
    def test_the_findings_it_records_are_hidden_where_they_move(self):
        write(self.root, "pyproject.toml", '[tool.tarnwick]\nbaseline = "tw.json"\n')
        write(self.root, "a.py", OBJECT_PARAMETER)
        done = subprocess.run([BINARY, "check", "--update-baseline"], cwd=self.root, capture_output=True, timeout=60)
        self.assertEqual(done.stderr, b"wrote 1 baseline entries to tw.json\n")
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, "import os\n\n" + OBJECT_PARAMETER + "def g(y: object): ...\n")
        diagnostics = client.diagnostics(uri, 1)
        self.assertEqual([(d["code"], d["range"]["start"]["line"]) for d in diagnostics], [("TWK001", 3)])

    def test_a_broken_baseline_is_shown_like_a_broken_configuration(self):
        write(self.root, "pyproject.toml", '[tool.tarnwick]\nbaseline = "tw.json"\nselect = ["TWK002"]\n')
        write(self.root, "tw.json", "[1, [")
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER)
        # The defaults apply: every rule, no baseline.
        self.assertEqual(codes(client.diagnostics(uri, 1)), ["TWK001"])
        config = client.diagnostics(self.uri("pyproject.toml"), None)
        self.assertIn("failed to parse baseline", config[0]["message"])


class Hover(ServerCase):
    TEXT = CAST_HEADER + "def f(x: object): ...  # noqa: TWK002, unsafe-cast\n"

    def hover(self, client, uri, line, character):
        return client.call("textDocument/hover", {"textDocument": {"uri": uri},
                                                  "position": {"line": line, "character": character}})["result"]

    def test_rule_documentation_on_noqa_codes_and_diagnostics(self):
        client = self.started(capabilities={"textDocument": {"hover": {"contentFormat": ["markdown"]}}})
        uri = self.uri("a.py")
        client.open(uri, self.TEXT)
        client.diagnostics(uri, 1)
        line = self.TEXT.splitlines()[3]
        table = [
            ("noqa code", line.index("TWK002") + 2, "# TWK002 unsafe-dictionary-contract",
             span(3, line.index("TWK002"), line.index("TWK002") + 6)),
            ("rule name in a noqa list", line.index("unsafe-cast") + 7, "# TWK004 unsafe-cast",
             span(3, line.index("unsafe-cast"), line.index("unsafe-cast") + 11)),
            ("diagnostic range", line.index("object") + 1, "# TWK001 broad-object-parameter", span(3, 9, 15)),
        ]
        for name, character, heading, expected_range in table:
            with self.subTest(name):
                result = self.hover(client, uri, 3, character)
                self.assertEqual(result["contents"]["kind"], "markdown")
                self.assertTrue(result["contents"]["value"].startswith(heading), result["contents"]["value"])
                self.assertEqual(result["range"], expected_range)
        self.assertIsNone(self.hover(client, uri, 3, 1))
        self.assertIsNone(self.hover(client, self.uri("not_open.py"), 0, 0))
        self.assertEqual(client.call("textDocument/hover", {"textDocument": {"uri": uri},
                                                            "position": {"line": 40, "character": 0}})
                         ["error"]["code"], -32602)

    def test_plain_text_for_clients_without_markdown(self):
        client = self.started()
        uri = self.uri("a.py")
        client.open(uri, self.TEXT)
        client.diagnostics(uri, 1)
        result = self.hover(client, uri, 3, 10)
        self.assertEqual(result["contents"]["kind"], "plaintext")
        self.assertTrue(result["contents"]["value"].startswith("# TWK001 broad-object-parameter"))


class PullDiagnostics(ServerCase):
    CAPABILITIES = {"textDocument": {"diagnostic": {}}, "workspace": {"diagnostics": {"refreshSupport": True}}}

    def test_pull_requests_instead_of_pushes(self):
        client = self.start()
        reply = client.initialize(root=self.root, capabilities=self.CAPABILITIES)
        self.assertEqual(reply["result"]["capabilities"]["diagnosticProvider"],
                         {"identifier": "tarnwick", "interFileDependencies": False, "workspaceDiagnostics": False})
        uri = self.uri("a.py")
        client.open(uri, OBJECT_PARAMETER)
        report = client.call("textDocument/diagnostic", {"textDocument": {"uri": uri}})["result"]
        self.assertEqual(report["kind"], "full")
        self.assertEqual(codes(report["items"]), ["TWK001"])
        again = client.call("textDocument/diagnostic",
                            {"textDocument": {"uri": uri}, "previousResultId": report["resultId"]})["result"]
        self.assertEqual(again, {"kind": "unchanged", "resultId": report["resultId"]})
        client.change(uri, 2, [{"text": "x = 1\n"}])
        self.assertEqual(client.call("textDocument/diagnostic", {"textDocument": {"uri": uri},
                                                                 "previousResultId": report["resultId"]})
                         ["result"]["items"], [])
        self.assertEqual(client.call("textDocument/diagnostic", {"textDocument": {"uri": self.uri("closed.py")}})
                         ["result"], {"kind": "full", "items": []})
        client.notify("textDocument/didSave", {"textDocument": {"uri": self.uri("pyproject.toml")}})
        refresh = client.wait_for(lambda m: m.get("method") == "workspace/diagnostic/refresh")
        client.send({"jsonrpc": "2.0", "id": refresh["id"], "result": None})
        self.assertFalse(any(m.get("method") == "textDocument/publishDiagnostics" for m in client.received))

    def test_cancelled_pull_request(self):
        client = self.started(capabilities=self.CAPABILITIES)
        uri = self.uri("big.py")
        # Long enough that the check is still running when the cancel comes.
        client.open(uri, OBJECT_PARAMETER * 60000)
        request_id = client.request("textDocument/diagnostic", {"textDocument": {"uri": uri}})
        client.notify("$/cancelRequest", {"id": request_id})
        reply = client.response(request_id)
        self.assertEqual(reply["error"]["code"], -32800)
        client.notify("$/cancelRequest", {"id": 12345})  # nothing to cancel
        self.assert_alive(client)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
