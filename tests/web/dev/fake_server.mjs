// A stand-in for `brisk serve` while developing the page: it answers a few
// commands with canned messages. Never used by the tests, which drive the
// real server.
//   node tests/web/dev/fake_server.mjs BUILD_DIR [PORT] [ENTITIES]
// or, standing in for the binary: fake_server.mjs serve ... with FAKE_BUILD set.
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, "../../../web");
const asBinary = process.argv[2] === "serve";
const build = path.resolve(asBinary ? process.env.FAKE_BUILD : process.argv[2] ?? "build-h8");
const port = asBinary ? 0 : Number(process.argv[3] ?? 0);
const big = asBinary ? Number(process.env.FAKE_ENTITIES ?? 0) : Number(process.argv[4] ?? 0);
process.on("SIGTERM", () => process.exit(0));
const token = "devtoken";

function sceneFor(n) {
    const entities = [
        { h: "10", layer: "WALLS", color: "#ff0000", lw: 0.5, paths: [[0, 0, 1000, 0, 1000, 600, 0, 600]], closed: [true] },
        { h: "11", layer: "0", color: "#00ffff", lw: 0, paths: [[200, 200, 400, 300]], closed: [false] },
        { h: "12", layer: "0", color: "#ffff00", lw: 0, paths: [], fills: [[600, 100, 800, 100, 700, 250]] },
    ];
    for (let i = 0; i < n; ++i) {
        const x = (i % 600) * 10,
            y = 700 + Math.floor(i / 600) * 10;
        entities.push({ h: (0x100 + i).toString(16).toUpperCase(), layer: "GRID", color: "#c0c0c0", lw: 0, paths: [[x, y, x + 8, y + 8]], closed: [false] });
    }
    // Drawn at the size of the example plan.
    for (const e of entities.slice(0, 3)) for (const l of [...e.paths, ...(e.fills ?? [])]) l.forEach((v, i) => (l[i] = v * 12));
    const ymax = 700 + Math.ceil(n / 600) * 10;
    return {
        type: "scene",
        full: true,
        extents: [0, 0, Math.max(12000, n ? 6000 : 0), Math.max(8000, ymax)],
        background: "#212830",
        layers: [
            { name: "0", color: "#ffffff", on: true, frozen: false },
            { name: "WALLS", color: "#ff0000", on: true, frozen: false },
            { name: "GRID", color: "#c0c0c0", on: true, frozen: false },
        ],
        entities,
    };
}

const caseDialog = {
    id: 60800, caption: "Change case", width: 160, height: 110,
    controls: [
        { id: 60810, kind: "group", caption: "Case", x: 7, y: 7, w: 90, h: 90, group: true },
        { id: 60815, kind: "radio", caption: "Sentence case", x: 14, y: 18, w: 80, h: 10, checked: false, group: true, enabled: true },
        { id: 60817, kind: "radio", caption: "lower case", x: 14, y: 32, w: 80, h: 10, checked: false, enabled: true },
        { id: 60820, kind: "radio", caption: "UPPER CASE", x: 14, y: 46, w: 80, h: 10, checked: false, enabled: true },
        { id: 60824, kind: "radio", caption: "Title Case", x: 14, y: 60, w: 80, h: 10, checked: true, enabled: true },
        { id: 60828, kind: "radio", caption: "tOGGLE cASE", x: 14, y: 74, w: 80, h: 10, checked: false, enabled: true },
        { id: 1, kind: "button", caption: "OK", x: 104, y: 7, w: 50, h: 14, default: true, enabled: true },
        { id: 2, kind: "button", caption: "Cancel", x: 104, y: 24, w: 50, h: 14, enabled: true },
    ],
};

function session(ws) {
    const say = (m) => ws.send(JSON.stringify(m));
    let mode = "command";
    const prompt = (text, kind, keywords = []) => say({ type: "prompt", text, kind, keywords });
    say({ type: "session", id: "0123456789abcdef" });
    say({ type: "hello", drawing: "plan.dxf", modified: false, version: "0.1.0" });
    say(sceneFor(big));
    prompt("Command: ", "command");
    ws.onmessage = (text) => {
        const m = JSON.parse(text);
        if (m.type === "line") {
            const t = m.text.trim().toUpperCase();
            if (mode === "command" && (t === "TCASE" || t === "COPYM")) {
                mode = t;
                prompt("Select objects: ", "select");
            } else if (mode === "TCASE" && t === "") {
                mode = "dialog";
                say({ type: "dialog", state: "open", view: caseDialog });
                prompt("", "dialog");
            } else if (mode === "COPYM" && t === "") {
                mode = "base";
                prompt("Base point: ", "point");
            } else {
                say({ type: "print", text: `Unknown command "${m.text}".` });
            }
        } else if (m.type === "click" || m.type === "box") {
            if (mode === "TCASE" || mode === "COPYM") {
                say({ type: "highlight", handles: ["10", "11"] });
                prompt("Select objects: ", "select");
            }
            else if (mode === "base") {
                mode = "drag";
                prompt("Second point [Array/Divide/Measure]: ", "drag", ["Array", "Divide", "Measure"]);
            } else if (mode === "drag") {
                mode = "command";
                say({ type: "highlight", handles: [] });
                say({ type: "scene", full: false, changed: [{ h: "20", layer: "0", color: "#00ff00", lw: 0, paths: [[m.x, m.y, m.x + 100, m.y]] }], removed: [] });
                prompt("Command: ", "command");
            }
        } else if (m.type === "hover" && mode === "drag") {
            say({ type: "drag", matrix: [1, 0, 0, 1, m.x - 500, m.y - 300], vectors: [[500, 300, m.x, m.y, 1]] });
        } else if (m.type === "dialog") {
            if (m.action === "click" && (m.id === "1" || m.id === "2")) {
                mode = "command";
                say({ type: "dialog", state: "closed" });
                say({ type: "print", text: m.id === "1" ? "1 text changed." : "Cancelled." });
                prompt("Command: ", "command");
            } else if (m.action === "check") {
                for (const c of caseDialog.controls) if (c.kind === "radio") c.checked = String(c.id) === m.id;
                say({ type: "dialog", state: "update", view: caseDialog });
            }
        } else if (m.type === "cancel") {
            if (mode === "dialog") say({ type: "dialog", state: "closed" });
            mode = "command";
            say({ type: "highlight", handles: [] });
            prompt("Command: ", "command");
        } else if (m.type === "save" || m.type === "saveas") {
            say({ type: "saved", path: m.path ?? "plan.dxf" });
        } else if (m.type === "layer") {
            say({ type: "scene", full: false, layers: [{ name: m.name, color: "#ffffff", on: m.on, frozen: m.frozen }], changed: [], removed: [] });
        } else if (m.type === "undo") {
            say({ type: "scene", full: false, changed: [], removed: ["20"] });
        }
    };
}

// Just enough of RFC 6455 for text frames.
function upgrade(req, socket) {
    const key = req.headers["sec-websocket-key"];
    const accept = crypto.createHash("sha1").update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    let buf = Buffer.alloc(0);
    const ws = {
        onmessage: () => {},
        send(text) {
            const body = Buffer.from(text);
            let head;
            if (body.length < 126) head = Buffer.from([0x81, body.length]);
            else if (body.length < 65536) {
                head = Buffer.alloc(4);
                head[0] = 0x81; head[1] = 126; head.writeUInt16BE(body.length, 2);
            } else {
                head = Buffer.alloc(10);
                head[0] = 0x81; head[1] = 127; head.writeBigUInt64BE(BigInt(body.length), 2);
            }
            socket.write(Buffer.concat([head, body]));
        },
    };
    socket.on("data", (d) => {
        buf = Buffer.concat([buf, d]);
        for (;;) {
            if (buf.length < 2) return;
            const op = buf[0] & 15;
            let len = buf[1] & 127, at = 2;
            if (len === 126) { len = buf.readUInt16BE(2); at = 4; }
            else if (len === 127) { len = Number(buf.readBigUInt64BE(2)); at = 10; }
            if (buf.length < at + 4 + len) return;
            const mask = buf.subarray(at, at + 4);
            const body = Buffer.from(buf.subarray(at + 4, at + 4 + len));
            for (let i = 0; i < body.length; ++i) body[i] ^= mask[i & 3];
            buf = buf.subarray(at + 4 + len);
            if (op === 8) return socket.end();
            if (op === 1) ws.onmessage(body.toString());
        }
    });
    socket.on("error", () => {});
    session(ws);
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (url.pathname === "/api/files") {
        res.setHeader("content-type", "application/json");
        return res.end(JSON.stringify({ root: "/dev", files: ["plan.dxf", "sub/a.dxf"] }));
    }
    const file = url.pathname === "/" ? path.join(web, "index.html")
        : url.pathname === "/app.js" ? path.join(build, "web/app.js")
        : path.join(web, path.basename(url.pathname));
    fs.readFile(file, (err, data) => {
        if (err) { res.statusCode = 404; return res.end(); }
        res.setHeader("content-type", types[path.extname(file)] ?? "application/octet-stream");
        res.end(data);
    });
});
server.on("upgrade", upgrade);
server.listen(port, "127.0.0.1", () => {
    console.log(`Brisk is serving /dev at http://127.0.0.1:${server.address().port}/?token=${token}`);
});
