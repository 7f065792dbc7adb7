#!/usr/bin/env python3
"""A stand-in for the maker's online services in tests: the GDTF Share proxy and
the maker's service (describe, read manual), over HTTPS on 127.0.0.1 only.

    service_server.py <certificate> <key> [<gdtf samples folder>]

Prints its port on the first line of standard output and serves until stopped.

GDTF Share proxy:
  GET /v1/list          the list (format 1): rows in the object and the array form, good
                        and unreadable ones; ETag W/"list-1"; 304 for If-None-Match W/"list-1"
  GET /v1/files/<rid>   the GDTF files of FILES from the samples folder (rids 200 to 207:
                        crafted-0.gdtf to crafted-7.gdtf there); other rids 404 notFound

Maker's service:
  POST /v1/manual       answers by the request's text (see answer_manual)
  POST /v1/describe     answers by the request's sentence (see answer_describe)

A first path segment "t-<how>" (part of the address a test hands the program)
changes every answer under it, for example https://127.0.0.1:<port>/t-status-503:
  t-status-<code>[-<word>]  that status with {"error": <word>} (no word: an empty body)
  t-redirect-<code>         that status with a Location to the same path without the segment
  t-html                    200 with an HTML page
  t-big-<n>                 200 announcing and sending <n> bytes
  t-grow-<n>                200 sending <n> bytes without announcing a length
  t-stall                   200 announcing 64 bytes, sending 16, then silence for two minutes or
                            until the client hangs up (its entry in /__requests then says which: "stall":
                            "hung up" or "ran out")
  t-stall-head              accepts the request and never answers
  t-pause-<ms>              the normal answer after <ms> of silence between head and body
  t-pad-<n>                 the normal answer padded with trailing spaces to <n> bytes
  t-list-noetag             the list without an ETag
  t-list-badetag            the list with an ETag holding a byte over 126
  t-list-2                  another list (ETag W/"list-2"), 304 for If-None-Match W/"list-2"
  t-echo                    200 with a JSON object describing the request as received

POST /__force {"path": "/v1/list", "status": 503, "pause": 1500} makes the
answers of that path (after any "t-" segment) that status with an empty body,
after a pause of that many milliseconds when given, until POST /__force
{"path": ...} without them or /__reset; a test changes the answers of a
running program this way. Instead of a status, "stall": true answers as
t-stall does, "drip": <ms> sends the normal answer in small pieces spread
over that many milliseconds (a slow server; its entry in /__requests then says
"drip": "sent" or "hung up"), and "hold": true holds the answers until the
path's answers are changed again (at most two minutes), then answers as they
say.

Test-only routes: GET /__requests answers every request seen so far (method,
path, headers, body as text), POST /__reset forgets them.

To add a route, add a function to ROUTES: (method, path after any "t-" segment)
-> function(handler, body) answering (status, headers, body bytes).
"""
import http.server
import io
import json
import os
import re
import sys
import threading
import time
import zipfile

from https_stand_in import serve

certificate, key = sys.argv[1:3]
samples = sys.argv[3] if len(sys.argv) > 3 else None

# rid -> file in the samples folder
FILES = {
    101: "Robe lighting s.r.o.@BMFL Spot@cannot assign 0 to frost function.gdtf",
    102: "allWorking.gdtf",
    103: "XMLBroken.gdtf",
}
# Files a test writes into the samples folder it hands over.
FILES.update({200 + i: f"crafted-{i}.gdtf" for i in range(8)})

GOOD_ROWS = [
    {
        "rid": 101,
        "uuid": "318121E5-FC80-4567-B337-A50CE967F7C9",
        "manufacturer": "Robe lighting s.r.o.",
        "fixture": "BMFL Spot",
        "revision": "cannot assign 0 to frost function",
        "uploader": "Manuf.",
        "creator": "Robe",
        "lastModified": 1700000000,
        "filesize": 2173168,
        "modes": [["Mode 1", 34], ["Mode 2", 31]],
        "name": "BMFL Spot",
        "longName": "ROBIN BMFL\u2122 Spot",
    },
    # the array form, without name and longName
    [102, "704d7b2c-7f05-0000-402d-c1c737f13f46", "Clay Paky", "Alpha Spot QWO 800", "", "jane", "Jane",
     1600000000, 140318, [["Standard", 24]]],
    {
        "rid": 103,
        "uuid": "F3576C0D-57D4-8F0A-6E0B-180073790100",
        "manufacturer": "Broken Lights",
        "fixture": "XML Broken",
        "revision": "",
        "uploader": "someone",
        "creator": "someone",
        "lastModified": -5,
        "filesize": 1536,
        "modes": [],
        "name": None,
        "longName": "Broken \"XML\" fixture",
    },
]

BAD_ROWS = [
    {**GOOD_ROWS[0], "rid": -1},
    {**GOOD_ROWS[0], "rid": 9001, "filesize": 1.5},
    {**GOOD_ROWS[0], "rid": 9002, "modes": [["a", 1, 2]]},
    {**GOOD_ROWS[0], "rid": 9003, "modes": [[4294967296]]},
    {**GOOD_ROWS[0], "rid": 9004, "modes": [["a", 4294967296]]},
    {**GOOD_ROWS[0], "rid": 9005, "name": 7},
    {k: v for k, v in GOOD_ROWS[0].items() if k != "creator"} | {"rid": 9006},
    [9007, "u", "m", "f", "", "x", "y", 1, 2, [], None, None, "thirteenth"],
    "not a row",
]


def list_body(rows_text):
    return ('{"format": 1, "generated": "now", "fixtures": [' + ", ".join(rows_text) + "]}").encode()


def list_1():
    rows = [json.dumps(GOOD_ROWS[0])]
    rows += [json.dumps(r) for r in BAD_ROWS[:4]]
    rows.append(json.dumps(GOOD_ROWS[1]))
    rows += [json.dumps(r) for r in BAD_ROWS[4:]]
    rows.append(json.dumps(GOOD_ROWS[2]))
    # the proxy's answer: the last of two same-named members counts
    rows.append('{"rid": 104, "uuid": "a", "manufacturer": "Twice", "fixture": "first", "fixture": "second", '
                '"revision": "", "uploader": "u", "creator": "c", "lastModified": 0, "filesize": 0, "modes": []}')
    return list_body(rows)


def list_2():
    row = dict(GOOD_ROWS[0], rid=201, revision="newer")
    return list_body([json.dumps(row)])


requests_seen = []
seen_lock = threading.Lock()
forced = {}  # path -> {"status", "pause"} (POST /__force)


def answer_json(status, value, headers=()):
    return status, [("Content-Type", "application/json")] + list(headers), json.dumps(value).encode()


def answer_list(handler, body, variant=""):
    etag, text = ('W/"list-2"', list_2()) if variant == "list-2" else ('W/"list-1"', list_1())
    if variant == "list-badetag":
        etag = '"caf\xe9"'
    if variant != "list-noetag" and handler.headers.get("If-None-Match") == etag:
        return 304, [("ETag", etag)], b""
    headers = [("Content-Type", "application/json")]
    if variant != "list-noetag":
        headers.append(("ETag", etag))
    return 200, headers, text


def zip_without_description():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("readme.txt", "no description here")
    return out.getvalue()


def answer_file(handler, body, rid):
    if rid == 105:
        return 200, [("Content-Type", "application/octet-stream")], b"PK\x03"
    if rid == 106:
        return 200, [("Content-Type", "application/octet-stream")], zip_without_description()
    name = FILES.get(rid)
    if name is None or samples is None or not os.path.isfile(os.path.join(samples, name)):
        return answer_json(404, {"error": "notFound"})
    with open(os.path.join(samples, name), "rb") as f:
        return 200, [("Content-Type", "application/octet-stream")], f.read()


# An Open Fixture Library record as the service reads it from a manual: two
# channels it isn't sure of carry helpWanted notes.
MANUAL_FIXTURE = {
    "name": "Stand-in Par 7",
    "categories": ["Color Changer"],
    "availableChannels": {
        "Dimmer": {"capability": {"type": "Intensity"}},
        "Red": {"capability": {"type": "ColorIntensity", "color": "Red"}},
        "Green": {"capability": {"type": "ColorIntensity", "color": "Green"},
                  "helpWanted": "Is green on channel 3 or 4?"},
        "Blue": {"capability": {"type": "ColorIntensity", "color": "Blue"}},
        "Strobe": {"capabilities": [
            {"dmxRange": [0, 9], "type": "ShutterStrobe", "shutterEffect": "Open"},
            {"dmxRange": [10, 255], "type": "ShutterStrobe", "shutterEffect": "Strobe",
             "speedStart": "1Hz", "speedEnd": "20Hz", "helpWanted": "The manual gives no strobe speeds."},
        ]},
    },
    "modes": [
        {"name": "5-channel", "channels": ["Dimmer", "Red", "Green", "Blue", "Strobe"]},
        {"name": "3-channel", "channels": ["Red", "Green", "Blue"]},
    ],
}


def request_text(body, member="text"):
    try:
        request = json.loads(body or b"{}").get("request")
    except ValueError:
        return ""
    if isinstance(request, dict):
        return str(request.get(member, ""))
    return ""


def answer_manual(handler, body):
    text = request_text(body)
    if "cannot" in text:
        return answer_json(200, {"fixture": None, "cannot": "  The photo shows a price list, not a DMX table.  "})
    if "noFixture" in text:
        return answer_json(422, {"error": "noFixture", "message": "No DMX table in what was sent."})
    if "quota" in text:
        return answer_json(429, {"error": "quota", "message": "You've read 20 manuals this month.",
                                 "resets": "2027-01-05"})
    return answer_json(200, {"manufacturer": "Stand-in Lights", "fixture": MANUAL_FIXTURE})


def uplights_plan(count):
    return {"summary": f"{count} uplights on the back wall", "steps": [
        {"op": "add_lights", "fixture": "generic/uplight-rgbwa-uv", "count": count,
         "layout": {"shape": "row", "anchor": "back-wall"}}]}


def padded(status, value, size):
    """The JSON answer padded with trailing spaces to exactly `size` bytes."""
    text = json.dumps(value).encode()
    return status, [("Content-Type", "application/json")], text + b" " * (size - len(text))


def answer_describe(handler, body):
    """Plans by the sentence (or the text of the older tests):
      "noPlan"            422 noPlan with a blank message; "noPlan:<words>" with those words
      "quota"             429 quota, resets 2027-01-05
      "outage"            503 with an HTML page
      "size <n>"          a plan padded to exactly n bytes
      "think <s>"         the plan after s seconds of silence
      "which"             a plan that asks one question; with an answer given, the plan for it
      "nothing"           a null plan with the service's reason
      "<n> uplights along the back wall", "haze to <p>%", "moving heads on totems", "remove the truss"
      anything else       {"plan": null}
    """
    text = request_text(body, "sentence") or request_text(body)
    words = text.lower()
    if text.startswith("noPlan"):
        _, _, reason = text.partition(":")
        return answer_json(422, {"error": "noPlan", "message": reason or "   "})
    if "quota" in words:
        return answer_json(429, {"error": "quota", "message": "", "resets": "2027-01-05"})
    if "outage" in words:
        return 503, [("Content-Type", "text/html")], b"<!doctype html><title>503</title><p>Service Unavailable"
    if words.startswith("think "):
        time.sleep(float(words.split()[1]))
    if "nothing" in words:
        return answer_json(200, {"plan": {"steps": [], "cannot": "lumiko can't book the DJ."}})
    if "which" in words:
        try:
            answers = json.loads(body).get("request", {}).get("answers") or []
        except ValueError:
            answers = []
        if answers:
            return answer_json(200, {"plan": uplights_plan(2 if answers[-1].get("answer") == "Two" else 4)})
        return answer_json(200, {"plan": {"steps": [{"op": "ask", "question": "How many uplights?",
                                                      "options": ["Two", "Four"]}]}})
    steps = []
    uplights = re.search(r"(\d+)? ?uplights along the back wall", words)
    if uplights:
        steps += uplights_plan(int(uplights.group(1) or 8))["steps"]
    haze = re.search(r"haze to (\d+)", words)
    if haze:
        steps.append({"op": "show", "haze": int(haze.group(1)) / 100})
    if "moving heads on totems" in words:
        steps.append({"op": "add_lights", "fixture": "generic/spot", "count": 2, "mount": "totems",
                      "layout": {"shape": "pair", "anchor": "booth", "side": "beside"}})
    if "remove the truss" in words:
        steps.append({"op": "remove", "target": {"kind": "truss"}})
    plan = {"summary": text[:60], "steps": steps} if steps else None
    if words.startswith("size "):
        return padded(200, {"plan": uplights_plan(2)}, int(words.split()[1]))
    return answer_json(200, {"plan": plan})


ROUTES = {
    ("GET", "/v1/list"): answer_list,
    ("POST", "/v1/manual"): answer_manual,
    ("POST", "/v1/describe"): answer_describe,
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, headers, body, announce=True, pause=0.0, drip=0.0, seen=None):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if announce:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        if pause:
            time.sleep(pause)
        if drip:
            pieces = max(1, int(drip / 0.25))
            size = max(1, -(-len(body) // pieces))
            try:
                for at in range(0, len(body), size):
                    time.sleep(drip / pieces)
                    self.wfile.write(body[at : at + size])
                    self.wfile.flush()
                outcome = "sent"
            except OSError:
                outcome = "hung up"
                self.close_connection = True
            with seen_lock:
                seen["drip"] = outcome
            return
        for at in range(0, len(body), 16384):
            self.wfile.write(body[at : at + 16384])
            self.wfile.flush()

    def stall(self, seen):
        """A head announcing 64 bytes, 16 of them, then silence (see t-stall)."""
        self.send_response(200)
        self.send_header("Content-Length", "64")
        self.end_headers()
        self.wfile.write(b"x" * 16)
        self.wfile.flush()
        outcome = self.silence_until_hung_up(120)
        with seen_lock:
            seen["stall"] = outcome

    def silence_until_hung_up(self, seconds):
        """Says nothing for up to `seconds`: "hung up" when the client closed the connection before that, else
        "ran out"."""
        self.connection.settimeout(0.1)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if self.connection.recv(1) == b"":
                    return "hung up"
            except TimeoutError:
                continue
            except OSError:
                return "hung up"
        return "ran out"

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = self.path.split("?", 1)[0]
        if path == "/__requests" and method == "GET":
            with seen_lock:
                return self.send(*answer_json(200, requests_seen))
        if path == "/__force" and method == "POST":
            asked = json.loads(body or b"{}")
            with seen_lock:
                forced.pop(asked["path"], None)
                if {"status", "pause", "stall", "drip", "hold"} & asked.keys():
                    forced[asked["path"]] = asked
            return self.send(*answer_json(200, None))
        if path == "/__reset" and method == "POST":
            with seen_lock:
                requests_seen.clear()
                forced.clear()
            return self.send(*answer_json(200, None))
        seen = {"method": method, "path": path, "headers": dict(self.headers.items()),
                "body": body.decode("utf-8", "replace")}
        with seen_lock:
            requests_seen.append(seen)

        how, rest = "", path
        first, _, after = path.lstrip("/").partition("/")
        if first.startswith("t-"):
            how, rest = first[2:], "/" + after
        words = how.split("-")

        if words[0] == "status":
            status = int(words[1])
            word = "-".join(words[2:])
            if not word:
                return self.send(status, [], b"")
            return self.send(*answer_json(status, {"error": word}))
        if words[0] == "redirect":
            return self.send(int(words[1]), [("Location", rest)], b"")
        if how == "html":
            return self.send(200, [("Content-Type", "text/html")], b"<!doctype html><title>Oops</title><p>Oops")
        if words[0] == "big":
            return self.send(200, [], b"{" + b" " * (int(words[1]) - 2) + b"}")
        if words[0] == "grow":
            return self.send(200, [], b"x" * int(words[1]), announce=False)
        if how == "stall":
            return self.stall(seen)
        if how == "stall-head":
            time.sleep(120)
            return None
        if how == "echo":
            return self.send(*answer_json(200, {"method": method, "path": rest, "headers": dict(self.headers.items()),
                                                "body": body.decode("utf-8", "replace")}))
        pause = int(words[1]) / 1000 if words[0] == "pause" else 0.0
        with seen_lock:
            force = forced.get(rest)
        if force:
            time.sleep(force.get("pause", 0) / 1000)
            end = time.monotonic() + 120
            while force.get("hold") and time.monotonic() < end:
                time.sleep(0.05)
                with seen_lock:
                    force = forced.get(rest, {})
            if "status" in force:
                return self.send(force["status"], [], b"")
            if force.get("stall"):
                return self.stall(seen)

        if method == "GET" and rest.startswith("/v1/files/"):
            tail = rest[len("/v1/files/"):]
            answer = answer_file(self, body, int(tail)) if tail.isdigit() else answer_json(404, {"error": "notFound"})
        elif (method, rest) == ("GET", "/v1/list"):
            answer = answer_list(self, body, how)
        elif (method, rest) in ROUTES:
            answer = ROUTES[(method, rest)](self, body)
        else:
            answer = answer_json(404, {"error": "noRoute"})
        if words[0] == "pad":
            status, headers, text = answer
            answer = status, headers, text + b" " * (int(words[1]) - len(text))
        drip = force.get("drip", 0) / 1000 if force else 0.0
        return self.send(*answer, pause=pause, drip=drip, seen=seen)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


serve(Handler, certificate, key)
