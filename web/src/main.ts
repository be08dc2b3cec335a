// The page of `brisk serve`: one drawing window, a command line and panels,
// all talking to this page's session host over one WebSocket.
import { ModuleDialog } from "./dialog";
import { DrawingView } from "./drawing";
import type { HostMessage, Layer, PageMessage, PromptKind } from "./protocol";
import { Scene } from "./scene";

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

// The token and session outlive a reload of this tab, not the tab.
const params = new URLSearchParams(location.search);
if (params.get("token")) sessionStorage.setItem("brisk.token", params.get("token")!);
const token = sessionStorage.getItem("brisk.token") ?? "";

const scene = new Scene();
const canvas = $<HTMLCanvasElement>("canvas");
const view = new DrawingView(canvas, scene);

const state = {
    drawing: "",
    modified: false,
    prompt: { text: "Command: ", kind: "command" as PromptKind, keywords: [] as string[], def: "" },
    connected: false,
    session: sessionStorage.getItem("brisk.session") ?? "",
    hoverSentAt: 0,
    dragReceivedAt: 0,
    hovers: 0,
    messages: 0,
    sceneReady: false,
    // Counters the browser tests wait on.
    prompts: 0,
    scenes: 0,
    saved: "",
    saves: 0,
    highlights: 0,
    drags: 0,
    dialog: "closed",
    errors: [] as string[],
};

// ---- connection

let socket: WebSocket | null = null;
let retry = 0;
const queue: string[] = [];

function send(m: PageMessage) {
    const text = JSON.stringify(m);
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
    else queue.push(text);
}

function connect() {
    const q = new URLSearchParams({ token });
    if (state.session) q.set("session", state.session);
    const open = params.get("open");
    if (open && !state.session) q.set("open", open);
    const ws = new WebSocket(`${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/ws?${q}`);
    socket = ws;
    status("connecting…");
    ws.onopen = () => {
        state.connected = true;
        status("");
        sendView();
        for (const t of queue.splice(0)) ws.send(t);
    };
    ws.onmessage = (e) => {
        let m: HostMessage;
        try {
            m = JSON.parse(String(e.data));
        } catch {
            return;
        }
        state.messages++;
        try {
            handle(m);
        } catch (err) {
            console.error(err);
            line(`page: could not show a "${m.type}" message: ${err}`, "error");
        }
    };
    ws.onclose = () => {
        if (socket !== ws) return;
        state.connected = false;
        socket = null;
        // Come back to the same session after a dropped connection, for a while.
        if (++retry > 10) return status("disconnected: reload the page to try again");
        status("disconnected, reconnecting…");
        setTimeout(connect, 300 * retry);
    };
}

function status(text: string) {
    $("status").textContent = text;
}

// ---- messages from the host

let fitPending = true;

function handle(m: HostMessage) {
    switch (m.type) {
        case "session":
            retry = 0;
            state.session = m.id;
            sessionStorage.setItem("brisk.session", m.id);
            break;
        case "hello":
            if (m.drawing !== state.drawing) fitPending = true;
            // The drawing's whole scene follows its hello.
            state.sceneReady = false;
            state.drawing = m.drawing;
            state.modified = m.modified;
            $("drawing").textContent = m.drawing || "no drawing";
            $("modified").textContent = m.modified ? " *" : "";
            document.title = `${m.drawing || "Brisk"}${m.modified ? " *" : ""} — Brisk`;
            break;
        case "scene":
            state.scenes++;
            scene.apply(m);
            if (m.full) {
                view.overlay.highlight.clear();
                view.overlay.nested = [];
                state.sceneReady = true;
            }
            if (m.full && fitPending) {
                fitPending = false;
                view.zoomExtents();
            }
            if (!m.full) {
                state.modified = true;
                $("modified").textContent = " *";
            }
            if (m.layers) showLayers();
            view.request();
            break;
        case "prompt":
            state.prompt = { text: m.text, kind: m.kind, keywords: m.keywords ?? [], def: m.default ?? "" };
            state.prompts++;
            showPrompt();
            if (m.kind !== "drag") {
                view.overlay.drag = null;
            }
            if (m.kind !== "point" && m.kind !== "drag") view.overlay.snap = null;
            view.request();
            break;
        case "print":
            line(m.text);
            break;
        case "error":
            state.errors.push(m.text);
            line(m.text, "error");
            break;
        case "highlight":
            view.overlay.highlight = new Set(m.handles ?? []);
            view.overlay.nested = m.paths ?? [];
            state.highlights++;
            view.request();
            break;
        case "drag":
            view.overlay.drag = { matrix: m.matrix ?? [1, 0, 0, 1, 0, 0], vectors: m.vectors ?? [] };
            state.drags++;
            state.dragReceivedAt = performance.now();
            view.dragChanged();
            break;
        case "snap":
            view.overlay.snap =
                typeof m.x === "number" && typeof m.y === "number" ? { x: m.x, y: m.y, kind: m.kind ?? "" } : null;
            view.request();
            break;
        case "dialog":
            state.dialog = m.state;
            if (m.state === "closed") dialog.close();
            else if (m.view) {
                if (m.state === "open") dialog.show(m.view);
                else dialog.update(m.view);
            }
            break;
        case "saved":
            state.modified = false;
            state.saved = m.path;
            state.saves++;
            $("modified").textContent = "";
            line(`Saved ${m.path}`);
            break;
    }
}

// ---- command line

const history = $("history");
const input = $<HTMLInputElement>("input");
const typed: string[] = [];
let typedAt = 0;

function line(text: string, cls?: string) {
    for (const t of text.replace(/\n$/, "").split("\n")) {
        const d = document.createElement("div");
        d.textContent = t;
        if (cls) d.className = cls;
        history.appendChild(d);
    }
    while (history.childElementCount > 2000) history.firstElementChild!.remove();
    history.scrollTop = history.scrollHeight;
}

function showPrompt() {
    const p = state.prompt;
    $("prompt").textContent = p.text;
    const kb = $("keywords");
    kb.replaceChildren(
        ...p.keywords.map((k) => {
            const b = document.createElement("button");
            b.textContent = k;
            if (k === p.def) b.classList.add("default");
            b.addEventListener("click", () => answer(k));
            return b;
        }),
    );
    canvas.className = p.kind === "entity" || p.kind === "select" ? "pick" : p.kind === "point" || p.kind === "drag" ? "cross" : "";
    view.overlay.cursorKind = canvas.className === "pick" ? "pick" : canvas.className === "cross" ? "cross" : "arrow";
}

function answer(text: string) {
    line(state.prompt.text + text, "echo");
    send({ type: "line", text });
}

input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
        e.preventDefault();
        const t = input.value;
        // Enter on an empty line is Enter for the host (it repeats the last command).
        if (t.trim() !== "" && typed[typed.length - 1] !== t) typed.push(t);
        typedAt = typed.length;
        input.value = "";
        answer(t);
    } else if (e.key === "Escape") {
        e.preventDefault();
        input.value = "";
        line(state.prompt.text + "*Cancel*", "echo");
        send({ type: "cancel" });
    } else if (e.key === "ArrowUp") {
        e.preventDefault();
        if (typedAt > 0) input.value = typed[--typedAt];
    } else if (e.key === "ArrowDown") {
        e.preventDefault();
        if (typedAt < typed.length - 1) input.value = typed[++typedAt];
        else {
            typedAt = typed.length;
            input.value = "";
        }
    }
});

// Typing anywhere but in a field goes to the command line, as in a CAD window.
document.addEventListener("keydown", (e) => {
    const t = e.target as HTMLElement;
    if (dialog.open || t instanceof HTMLInputElement || t instanceof HTMLSelectElement) return;
    if (e.key === "Escape") {
        send({ type: "cancel" });
        line(state.prompt.text + "*Cancel*", "echo");
        return;
    }
    if (e.key === " " && t === canvas) return; // Space drags the view
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) input.focus();
    else if (e.key === "Enter") {
        e.preventDefault();
        input.focus();
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    }
});

// ---- layers

function showLayers() {
    const body = $("layertable").querySelector("tbody")!;
    const rows = [...scene.layers.values()].sort((a, b) => a.name.localeCompare(b.name));
    body.replaceChildren(
        ...rows.map((l) => {
            const tr = document.createElement("tr");
            tr.dataset.layer = l.name;
            const name = document.createElement("td");
            const sw = document.createElement("span");
            sw.className = "swatch";
            sw.style.background = l.color;
            name.append(sw, document.createTextNode(l.name));
            const box = (key: "on" | "frozen", label: string) => {
                const td = document.createElement("td");
                const c = document.createElement("input");
                c.type = "checkbox";
                c.checked = l[key];
                c.title = `${label} ${l.name}`;
                c.setAttribute("aria-label", `${label} ${l.name}`);
                c.addEventListener("change", () => {
                    const next: Layer = { ...l, [key]: c.checked };
                    send({ type: "layer", name: l.name, on: next.on, frozen: next.frozen });
                });
                td.appendChild(c);
                return td;
            };
            tr.append(name, box("on", "On"), box("frozen", "Frozen"));
            return tr;
        }),
    );
}

// ---- dialogs and files

const dialog = new ModuleDialog($<HTMLDialogElement>("dlg"), $("dlgbody"), send);

function api(path: string) {
    return `${path}${path.includes("?") ? "&" : "?"}token=${encodeURIComponent(token)}`;
}

async function openFiles() {
    const d = $<HTMLDialogElement>("files");
    const list = $("filelist");
    list.replaceChildren();
    try {
        const r = await fetch(api("/api/files"));
        if (!r.ok) throw new Error(`${r.status} ${r.statusText}`);
        const j = (await r.json()) as { root: string; files: string[] };
        d.querySelector("h2")!.textContent = `Open a drawing from ${j.root}`;
        for (const f of j.files) {
            const li = document.createElement("li");
            const b = document.createElement("button");
            b.textContent = f;
            b.addEventListener("click", () => {
                d.close();
                openDrawing(f);
            });
            li.appendChild(b);
            list.appendChild(li);
        }
        if (j.files.length === 0) list.textContent = "No drawings in this folder.";
    } catch (err) {
        line(`Could not list the drawings: ${err}`, "error");
        return;
    }
    d.showModal();
}

function openDrawing(path: string) {
    fitPending = true;
    send({ type: "open", path });
}

$("filesclose").addEventListener("click", () => $<HTMLDialogElement>("files").close());
$<HTMLInputElement>("upload").addEventListener("change", async (e) => {
    const f = (e.target as HTMLInputElement).files?.[0];
    if (!f) return;
    try {
        const r = await fetch(api(`/api/upload?name=${encodeURIComponent(f.name)}`), { method: "POST", body: f });
        if (!r.ok) throw new Error(r.status === 413 ? "the file is too large" : `${r.status} ${await r.text()}`);
        const j = (await r.json()) as { path: string };
        $<HTMLDialogElement>("files").close();
        openDrawing(j.path);
    } catch (err) {
        line(`Could not upload ${f.name}: ${err instanceof Error ? err.message : err}`, "error");
    }
});

$("open").addEventListener("click", openFiles);
$("save").addEventListener("click", () => send({ type: "save" }));
$("saveas").addEventListener("click", () => {
    const d = $<HTMLDialogElement>("asdlg");
    $<HTMLInputElement>("asname").value = state.drawing;
    d.returnValue = "";
    d.showModal();
});
$("asdlg").addEventListener("close", () => {
    const d = $<HTMLDialogElement>("asdlg");
    const name = $<HTMLInputElement>("asname").value.trim();
    if (d.returnValue !== "ok" || !name) return;
    send({ type: "saveas", path: /\.dxf$/i.test(name) ? name : `${name}.dxf` });
});
$("download").addEventListener("click", () => {
    if (!state.drawing) return line("There is no drawing to download.", "error");
    const a = document.createElement("a");
    a.href = api(`/api/download?path=${encodeURIComponent(state.drawing)}`);
    a.download = state.drawing.split("/").pop()!;
    a.click();
});
$("undo").addEventListener("click", () => send({ type: "undo" }));
$("redo").addEventListener("click", () => send({ type: "redo" }));
$("extents").addEventListener("click", () => view.zoomExtents());

// ---- pointing

let viewTimer = 0;
function sendView() {
    const [x1, y1, x2, y2] = view.worldWindow();
    send({ type: "view", width: view.width, height: view.height, x1, y1, x2, y2 });
}
view.onViewChange = () => {
    clearTimeout(viewTimer);
    viewTimer = window.setTimeout(sendView, 120);
};

let hoverAt: [number, number] | null = null;
view.onFrame = () => {
    // At most one hover per frame, and only where the host follows the cursor.
    if (!hoverAt) return;
    const k = state.prompt.kind;
    if (k === "point" || k === "drag") {
        send({ type: "hover", x: hoverAt[0], y: hoverAt[1] });
        state.hoverSentAt = performance.now();
        state.hovers++;
    }
    hoverAt = null;
};

let space = false;
let pan: { x: number; y: number } | null = null;
let press: { x: number; y: number; shift: boolean } | null = null;
const DRAG_PX = 5;

function local(e: MouseEvent): [number, number] {
    const r = canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
}

window.addEventListener("keydown", (e) => {
    if (e.key === " " && (e.target === canvas || e.target === document.body)) {
        space = true;
        e.preventDefault();
    }
});
window.addEventListener("keyup", (e) => {
    if (e.key === " ") space = false;
});

canvas.addEventListener("contextmenu", (e) => e.preventDefault());
canvas.addEventListener("mousedown", (e) => {
    canvas.focus();
    const [x, y] = local(e);
    if (e.button === 1 || (e.button === 0 && space)) {
        e.preventDefault();
        pan = { x, y };
        return;
    }
    if (e.button === 0) press = { x, y, shift: e.shiftKey };
    if (e.button === 2) send({ type: "line", text: "" }); // right click is Enter
});

window.addEventListener("mousemove", (e) => {
    const [x, y] = local(e);
    if (pan) {
        view.panBy(x - pan.x, y - pan.y);
        pan = { x, y };
    }
    const inside = x >= 0 && y >= 0 && x < view.width && y < view.height;
    view.overlay.cursor = inside ? { x, y } : null;
    if (press && state.prompt.kind === "select" && Math.hypot(x - press.x, y - press.y) > DRAG_PX)
        view.overlay.band = { x1: press.x, y1: press.y, x2: x, y2: y };
    if (inside) {
        const [wx, wy] = view.toWorld(x, y);
        $("coords").textContent = `${fmt(wx)}, ${fmt(wy)}`;
        if (!pan) hoverAt = [wx, wy];
    }
    view.request();
});

window.addEventListener("mouseup", (e) => {
    if (pan && (e.button === 1 || e.button === 0)) {
        pan = null;
        return;
    }
    if (e.button !== 0 || !press) return;
    const [x, y] = local(e);
    const p = press;
    press = null;
    const band = view.overlay.band;
    view.overlay.band = null;
    if (band) {
        const [x1, y1] = view.toWorld(band.x1, band.y1);
        const [x2, y2] = view.toWorld(x, y);
        send({ type: "box", x1, y1, x2, y2 });
    } else {
        const [wx, wy] = view.toWorld(p.x, p.y);
        send({ type: "click", x: wx, y: wy, shift: p.shift });
    }
    view.request();
});

canvas.addEventListener(
    "wheel",
    (e) => {
        e.preventDefault();
        const [x, y] = local(e);
        const step = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
        view.zoomAt(x, y, Math.pow(1.0015, -step));
    },
    { passive: false },
);

function fmt(v: number): string {
    const a = Math.abs(v);
    return a >= 1e6 || (a > 0 && a < 1e-3) ? v.toExponential(4) : v.toFixed(a >= 1000 ? 2 : 4);
}

// For the browser tests and benchmarks: where things are drawn, and what was shown.
(window as unknown as Record<string, unknown>).brisk = {
    state,
    scene,
    view,
    toScreen: (x: number, y: number) => view.toScreen(x, y),
    toWorld: (x: number, y: number) => view.toWorld(x, y),
};

showPrompt();
connect();
