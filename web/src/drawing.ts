// The drawing window: draws the scene into a cached bitmap, shows that bitmap
// moved while panning, and draws what changes by the frame (highlight, the
// dragged set, snap marker, rubber band, pick box) over it.
import { addFill, addStroke, Scene, Shape } from "./scene";

export interface Overlay {
    highlight: Set<string>;
    nested: number[][];
    drag: { matrix: number[]; vectors: number[][] } | null;
    snap: { x: number; y: number; kind: string } | null;
    band: { x1: number; y1: number; x2: number; y2: number } | null; // screen pixels
    cursor: { x: number; y: number } | null;
    cursorKind: "pick" | "cross" | "arrow";
    pickbox: number;
}

interface ViewState {
    cx: number;
    cy: number;
    s: number; // pixels per drawing unit
}

// ACI colours of the drag vectors; the rest fall back to the foreground.
const ACI: Record<number, string> = {
    1: "#ff0000",
    2: "#ffff00",
    3: "#00ff00",
    4: "#00ffff",
    5: "#0000ff",
    6: "#ff00ff",
    8: "#808080",
    9: "#c0c0c0",
};

function mmToPx(lw: number): number {
    return lw > 0 ? Math.max(1, (lw * 96) / 25.4) : 1;
}

function luminance(hex: string): number {
    const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(hex);
    if (!m) return 1;
    return (0.299 * parseInt(m[1], 16) + 0.587 * parseInt(m[2], 16) + 0.114 * parseInt(m[3], 16)) / 255;
}

export class DrawingView {
    readonly ctx: CanvasRenderingContext2D;
    private cache = document.createElement("canvas");
    private cctx: CanvasRenderingContext2D;
    view: ViewState = { cx: 0, cy: 0, s: 1 };
    private cached: ViewState | null = null;
    private cachedVersion = -1;
    private renderMs = 0;
    private interactingUntil = 0;
    private pending = false;
    private settleTimer = 0;
    width = 1;
    height = 1;
    dpr = 1;
    overlay: Overlay = {
        highlight: new Set(),
        nested: [],
        drag: null,
        snap: null,
        band: null,
        cursor: null,
        cursorKind: "arrow",
        pickbox: 5,
    };
    // Called in each animation frame before drawing (the page sends hovers there).
    onFrame: (() => void) | null = null;
    onViewChange: (() => void) | null = null;
    // Statistics the tests and benchmarks read.
    stats = { frames: 0, renders: 0, lastRenderMs: 0, dragDrawn: 0, dragDrawnAt: 0 };
    private dragDirty = false;

    constructor(
        readonly canvas: HTMLCanvasElement,
        readonly scene: Scene,
    ) {
        this.ctx = canvas.getContext("2d")!;
        this.cctx = this.cache.getContext("2d")!;
        new ResizeObserver(() => this.resize()).observe(canvas);
        this.resize();
    }

    resize() {
        const r = this.canvas.getBoundingClientRect();
        this.dpr = window.devicePixelRatio || 1;
        this.width = Math.max(1, Math.round(r.width));
        this.height = Math.max(1, Math.round(r.height));
        const w = Math.round(this.width * this.dpr),
            h = Math.round(this.height * this.dpr);
        if (this.canvas.width !== w || this.canvas.height !== h) {
            this.canvas.width = w;
            this.canvas.height = h;
            this.cache.width = w;
            this.cache.height = h;
            this.cached = null;
            this.onViewChange?.();
        }
        this.request();
    }

    toWorld(px: number, py: number): [number, number] {
        const v = this.view;
        return [v.cx + (px - this.width / 2) / v.s, v.cy - (py - this.height / 2) / v.s];
    }

    toScreen(x: number, y: number): [number, number] {
        const v = this.view;
        return [this.width / 2 + (x - v.cx) * v.s, this.height / 2 - (y - v.cy) * v.s];
    }

    worldWindow(): number[] {
        const [x1, y1] = this.toWorld(0, this.height);
        const [x2, y2] = this.toWorld(this.width, 0);
        return [x1, y1, x2, y2];
    }

    zoomTo(x1: number, y1: number, x2: number, y2: number) {
        const w = Math.max(Math.abs(x2 - x1), 1e-9),
            h = Math.max(Math.abs(y2 - y1), 1e-9);
        const s = Math.min((this.width * 0.95) / w, (this.height * 0.95) / h);
        this.view = { cx: (x1 + x2) / 2, cy: (y1 + y2) / 2, s: Number.isFinite(s) && s > 0 ? s : 1 };
        this.changed(false);
    }

    zoomExtents() {
        const e = this.scene.measured() ?? this.scene.extents;
        this.zoomTo(e[0], e[1], e[2], e[3]);
    }

    panBy(dx: number, dy: number) {
        this.view = { ...this.view, cx: this.view.cx - dx / this.view.s, cy: this.view.cy + dy / this.view.s };
        this.changed(true);
    }

    zoomAt(px: number, py: number, factor: number) {
        const [wx, wy] = this.toWorld(px, py);
        const s = Math.min(Math.max(this.view.s * factor, 1e-12), 1e12);
        // Keep the point under the cursor where it is.
        this.view = {
            s,
            cx: wx - (px - this.width / 2) / s,
            cy: wy + (py - this.height / 2) / s,
        };
        this.changed(true);
    }

    // A view change while the user pans or zooms shows the old bitmap moved
    // when a full redraw is too slow for the frame rate, and redraws after.
    private changed(interactive: boolean) {
        if (interactive) {
            this.interactingUntil = performance.now() + 150;
            clearTimeout(this.settleTimer);
            this.settleTimer = window.setTimeout(() => this.request(), 160);
        } else {
            this.interactingUntil = 0;
        }
        this.onViewChange?.();
        this.request();
    }

    dragChanged() {
        this.dragDirty = true;
        this.request();
    }

    request() {
        if (this.pending) return;
        this.pending = true;
        requestAnimationFrame(() => {
            this.pending = false;
            this.frame();
        });
    }

    private sameView(a: ViewState | null, b: ViewState) {
        return !!a && a.cx === b.cx && a.cy === b.cy && a.s === b.s;
    }

    private frame() {
        this.onFrame?.();
        const now = performance.now();
        const stale = this.cachedVersion !== this.scene.version || !this.sameView(this.cached, this.view);
        if (stale) {
            const busy = now < this.interactingUntil && this.cachedVersion === this.scene.version && this.cached;
            if (!busy || (this.renderMs < 12 && this.scene.shapes.size < 20000)) this.render();
        }
        this.present();
        this.stats.frames++;
        if (this.dragDirty) {
            this.dragDirty = false;
            this.stats.dragDrawn++;
            this.stats.dragDrawnAt = performance.now();
        }
    }

    private transform(c: CanvasRenderingContext2D, v: ViewState) {
        const d = this.dpr;
        c.setTransform(
            v.s * d,
            0,
            0,
            -v.s * d,
            (this.width / 2 + (this.scene.ox - v.cx) * v.s) * d,
            (this.height / 2 - (this.scene.oy - v.cy) * v.s) * d,
        );
    }

    foreground(): string {
        return luminance(this.scene.background) > 0.5 ? "#000000" : "#ffffff";
    }

    // A colour that would vanish on the background is drawn in the foreground colour.
    private visible(color: string): string {
        const bg = luminance(this.scene.background);
        return Math.abs(luminance(color) - bg) < 0.08 ? this.foreground() : color;
    }

    private render() {
        const t0 = performance.now();
        const c = this.cctx;
        const v = { ...this.view };
        c.setTransform(1, 0, 0, 1, 0, 0);
        c.fillStyle = this.scene.background;
        c.fillRect(0, 0, this.cache.width, this.cache.height);
        this.transform(c, v);
        c.lineJoin = "round";
        c.lineCap = "round";
        for (const b of this.scene.batches.values()) {
            if (!this.scene.layerShown(b.layer)) continue;
            const color = this.visible(b.color);
            c.strokeStyle = color;
            c.fillStyle = color;
            c.lineWidth = (mmToPx(b.lw) * this.dpr) / (v.s * this.dpr);
            for (const k of b.chunks) {
                if (k.shapes.size === 0) continue;
                const f = k.fillPath();
                if (f) c.fill(f);
                c.stroke(k.strokePath());
            }
        }
        this.cached = v;
        this.cachedVersion = this.scene.version;
        this.renderMs = performance.now() - t0;
        this.stats.renders++;
        this.stats.lastRenderMs = this.renderMs;
    }

    private present() {
        const c = this.ctx;
        const v = this.view;
        c.setTransform(1, 0, 0, 1, 0, 0);
        c.fillStyle = this.scene.background;
        c.fillRect(0, 0, this.canvas.width, this.canvas.height);
        if (this.cached) {
            // Where the cached view's top-left corner and size land in this view.
            const k = v.s / this.cached.s;
            const x0 = (this.width / 2 + (this.cached.cx - v.cx) * v.s - (this.width / 2) * k) * this.dpr;
            const y0 = (this.height / 2 - (this.cached.cy - v.cy) * v.s - (this.height / 2) * k) * this.dpr;
            c.drawImage(this.cache, x0, y0, this.cache.width * k, this.cache.height * k);
        }
        this.drawOverlay();
    }

    // The highlighted set's paths by colour, built once per highlight and
    // scene change: a drag step draws them twice.
    private selPaths: { key: unknown; version: number; strokes: Map<string, Path2D>; fills: Map<string, Path2D> } | null =
        null;

    private strokeShapes(c: CanvasRenderingContext2D, shapes: Shape[], px: number) {
        const o = this.overlay.highlight;
        if (!this.selPaths || this.selPaths.key !== o || this.selPaths.version !== this.scene.version) {
            const [strokes, fills] = this.buildPaths(shapes);
            this.selPaths = { key: o, version: this.scene.version, strokes, fills };
        }
        c.lineWidth = px / this.view.s;
        for (const [col, f] of this.selPaths.fills) {
            c.fillStyle = col;
            c.globalAlpha = 0.5;
            c.fill(f);
            c.globalAlpha = 1;
        }
        for (const [col, p] of this.selPaths.strokes) {
            c.strokeStyle = col;
            c.stroke(p);
        }
    }

    private buildPaths(shapes: Shape[]): [Map<string, Path2D>, Map<string, Path2D>] {
        const byColor = new Map<string, Path2D>();
        const fills = new Map<string, Path2D>();
        for (const s of shapes) {
            const col = this.visible(s.color);
            let p = byColor.get(col);
            if (!p) byColor.set(col, (p = new Path2D()));
            addStroke(p, s);
            if (s.fill.length) {
                let f = fills.get(col);
                if (!f) fills.set(col, (f = new Path2D()));
                addFill(f, s);
            }
        }
        return [byColor, fills];
    }

    private drawOverlay() {
        const c = this.ctx;
        const o = this.overlay;
        const v = this.view;
        const sel: Shape[] = [];
        const fresh = !this.selPaths || this.selPaths.key !== o.highlight || this.selPaths.version !== this.scene.version;
        if (fresh) {
            for (const h of o.highlight) {
                const s = this.scene.shapes.get(h);
                if (s) sel.push(s);
            }
        }
        const anySel = fresh ? sel.length > 0 : this.selPaths!.strokes.size + this.selPaths!.fills.size > 0;
        this.transform(c, v);
        c.lineJoin = "round";
        if (anySel) {
            // Selected: dashed and thicker.
            c.setLineDash([6 / v.s, 4 / v.s]);
            this.strokeShapes(c, sel, 2.5);
            c.setLineDash([]);
        }
        if (o.nested.length) {
            c.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
            c.strokeStyle = "#ff8000";
            c.lineWidth = 3;
            c.setLineDash([6, 4]);
            c.beginPath();
            for (const p of o.nested) this.screenPath(c, p);
            c.stroke();
            c.setLineDash([]);
        }
        if (o.drag) {
            const m = o.drag.matrix;
            if (anySel && m.length === 6) {
                // The dragged set as the callback's matrix places it.
                c.setTransform(1, 0, 0, 1, 0, 0);
                c.scale(this.dpr, this.dpr);
                c.translate(this.width / 2 - v.cx * v.s, this.height / 2 + v.cy * v.s);
                c.scale(v.s, -v.s);
                c.transform(m[0], m[1], m[2], m[3], m[4], m[5]);
                c.translate(this.scene.ox, this.scene.oy);
                const det = Math.sqrt(Math.abs(m[0] * m[3] - m[1] * m[2])) || 1;
                const save = v.s;
                this.view = { ...v, s: save * det };
                this.strokeShapes(c, sel, 1.5);
                this.view = v;
            }
            c.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
            c.lineWidth = 1;
            for (const vec of o.drag.vectors) {
                if (vec.length < 4) continue;
                c.strokeStyle = ACI[vec[4]] ?? this.foreground();
                c.beginPath();
                const [ax, ay] = this.toScreen(vec[0], vec[1]);
                const [bx, by] = this.toScreen(vec[2], vec[3]);
                c.moveTo(ax, ay);
                c.lineTo(bx, by);
                c.stroke();
            }
        }
        c.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
        if (o.snap) {
            const [x, y] = this.toScreen(o.snap.x, o.snap.y);
            c.strokeStyle = "#ffb000";
            c.lineWidth = 2;
            c.beginPath();
            const r = 6;
            if (o.snap.kind === "mid") {
                c.moveTo(x, y - r);
                c.lineTo(x + r, y + r);
                c.lineTo(x - r, y + r);
                c.closePath();
            } else if (o.snap.kind === "cen" || o.snap.kind === "qua") {
                c.arc(x, y, r, 0, Math.PI * 2);
            } else if (o.snap.kind === "int") {
                c.moveTo(x - r, y - r);
                c.lineTo(x + r, y + r);
                c.moveTo(x + r, y - r);
                c.lineTo(x - r, y + r);
            } else {
                c.rect(x - r, y - r, 2 * r, 2 * r);
            }
            c.stroke();
        }
        if (o.band) {
            const b = o.band;
            const crossing = b.x2 < b.x1;
            c.fillStyle = crossing ? "rgba(0,160,0,0.12)" : "rgba(0,90,255,0.12)";
            c.strokeStyle = crossing ? "#00a000" : "#0050ff";
            c.lineWidth = 1;
            c.setLineDash(crossing ? [5, 4] : []);
            const x = Math.min(b.x1, b.x2),
                y = Math.min(b.y1, b.y2);
            c.fillRect(x, y, Math.abs(b.x2 - b.x1), Math.abs(b.y2 - b.y1));
            c.strokeRect(x + 0.5, y + 0.5, Math.abs(b.x2 - b.x1), Math.abs(b.y2 - b.y1));
            c.setLineDash([]);
        }
        if (o.cursor && o.cursorKind !== "arrow") {
            const { x, y } = o.cursor;
            c.strokeStyle = this.foreground();
            c.lineWidth = 1;
            c.beginPath();
            if (o.cursorKind === "pick") {
                const r = o.pickbox;
                c.rect(Math.round(x - r) + 0.5, Math.round(y - r) + 0.5, 2 * r, 2 * r);
            } else {
                c.moveTo(x - 12, Math.round(y) + 0.5);
                c.lineTo(x + 12, Math.round(y) + 0.5);
                c.moveTo(Math.round(x) + 0.5, y - 12);
                c.lineTo(Math.round(x) + 0.5, y + 12);
            }
            c.stroke();
        }
    }

    private screenPath(c: CanvasRenderingContext2D, p: number[]) {
        for (let k = 0; k + 1 < p.length; k += 2) {
            const [x, y] = this.toScreen(p[k], p[k + 1]);
            if (k === 0) c.moveTo(x, y);
            else c.lineTo(x, y);
        }
    }
}
