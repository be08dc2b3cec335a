// The drawing's display list, kept in typed arrays and drawn in batches of one
// layer, colour and lineweight, so that a redraw is a few hundred stroke calls
// even for hundreds of thousands of entities.
import type { Entity, Layer, SceneUpdate } from "./protocol";

// Coordinates are kept relative to an origin near the drawing, so that
// Float32 keeps its precision for drawings far from 0,0.
export interface Shape {
    h: string;
    layer: string;
    color: string;
    lw: number;
    // Flat x,y pairs of every path, and where each path starts and ends.
    coords: Float32Array;
    starts: Uint32Array; // start index (in coordinates) of each path; one more entry at the end
    closed: Uint8Array;
    fill: Float32Array; // flat x,y pairs of all fill polygons
    fillStarts: Uint32Array;
    chunk: Chunk;
}

const CHUNK = 2048;

export class Chunk {
    shapes = new Set<Shape>();
    private stroke: Path2D | null = null;
    private fills: Path2D | null = null;
    constructor(readonly batch: Batch) {}

    dirty() {
        this.stroke = null;
        this.fills = null;
    }
    strokePath(): Path2D {
        if (!this.stroke) {
            const p = new Path2D();
            for (const s of this.shapes) addStroke(p, s);
            this.stroke = p;
        }
        return this.stroke;
    }
    fillPath(): Path2D | null {
        if (!this.batch.hasFills) return null;
        if (!this.fills) {
            const p = new Path2D();
            for (const s of this.shapes) addFill(p, s);
            this.fills = p;
        }
        return this.fills;
    }
}

export class Batch {
    chunks: Chunk[] = [];
    hasFills = false;
    constructor(
        readonly layer: string,
        readonly color: string,
        readonly lw: number,
    ) {}

    add(s: Shape) {
        let c = this.chunks[this.chunks.length - 1];
        if (!c || c.shapes.size >= CHUNK) {
            c = new Chunk(this);
            this.chunks.push(c);
        }
        c.shapes.add(s);
        c.dirty();
        s.chunk = c;
        if (s.fill.length > 0) this.hasFills = true;
    }
}

export function addStroke(p: Path2D, s: Shape) {
    const c = s.coords;
    for (let i = 0; i + 1 < s.starts.length; ++i) {
        const a = s.starts[i],
            b = s.starts[i + 1];
        if (b - a < 2) continue;
        p.moveTo(c[a], c[a + 1]);
        if (b - a === 2) p.lineTo(c[a] + 1e-6, c[a + 1]); // a point still shows
        for (let k = a + 2; k < b; k += 2) p.lineTo(c[k], c[k + 1]);
        if (s.closed[i]) p.closePath();
    }
}

export function addFill(p: Path2D, s: Shape) {
    const c = s.fill;
    for (let i = 0; i + 1 < s.fillStarts.length; ++i) {
        const a = s.fillStarts[i],
            b = s.fillStarts[i + 1];
        if (b - a < 6) continue;
        p.moveTo(c[a], c[a + 1]);
        for (let k = a + 2; k < b; k += 2) p.lineTo(c[k], c[k + 1]);
        p.closePath();
    }
}

function pack(lists: number[][] | undefined, ox: number, oy: number): [Float32Array, Uint32Array] {
    const ls = lists ?? [];
    let n = 0;
    for (const l of ls) n += l.length & ~1;
    const coords = new Float32Array(n);
    const starts = new Uint32Array(ls.length + 1);
    let at = 0;
    ls.forEach((l, i) => {
        starts[i] = at;
        for (let k = 0; k + 1 < l.length; k += 2) {
            coords[at++] = l[k] - ox;
            coords[at++] = l[k + 1] - oy;
        }
    });
    starts[ls.length] = at;
    return [coords, starts];
}

export class Scene {
    shapes = new Map<string, Shape>();
    batches = new Map<string, Batch>();
    layers = new Map<string, Layer>();
    extents: number[] = [0, 0, 100, 100];
    background = "#ffffff";
    ox = 0;
    oy = 0;
    // Bumped on every change, so views know when to redraw.
    version = 0;

    clear() {
        this.shapes.clear();
        this.batches.clear();
        this.layers.clear();
    }

    setLayers(layers: Layer[] | undefined) {
        for (const l of layers ?? []) this.layers.set(l.name, l);
    }

    layerShown(name: string): boolean {
        const l = this.layers.get(name);
        return !l || (l.on && !l.frozen);
    }

    put(e: Entity) {
        this.remove(e.h);
        const [coords, starts] = pack(e.paths, this.ox, this.oy);
        const [fill, fillStarts] = pack(e.fills, this.ox, this.oy);
        const closed = new Uint8Array(starts.length - 1);
        (e.closed ?? []).forEach((c, i) => {
            if (i < closed.length) closed[i] = c ? 1 : 0;
        });
        const color = e.color || "#ffffff";
        const lw = e.lw || 0;
        const key = `${e.layer}\u0000${color}\u0000${lw}`;
        let b = this.batches.get(key);
        if (!b) {
            b = new Batch(e.layer, color, lw);
            this.batches.set(key, b);
        }
        const s = { h: e.h, layer: e.layer, color, lw, coords, starts, closed, fill, fillStarts } as Shape;
        b.add(s);
        this.shapes.set(e.h, s);
    }

    remove(h: string) {
        const s = this.shapes.get(h);
        if (!s) return;
        s.chunk.shapes.delete(s);
        s.chunk.dirty();
        this.shapes.delete(h);
    }

    // Applies a `scene` message.
    apply(m: SceneUpdate) {
        if (m.full) {
            this.clear();
            if (m.extents && m.extents.length === 4) this.extents = m.extents;
            this.ox = Math.round((this.extents[0] + this.extents[2]) / 2);
            this.oy = Math.round((this.extents[1] + this.extents[3]) / 2);
            if (!Number.isFinite(this.ox)) this.ox = 0;
            if (!Number.isFinite(this.oy)) this.oy = 0;
        } else if (m.extents && m.extents.length === 4) {
            this.extents = m.extents;
        }
        if (m.background) this.background = m.background;
        this.setLayers(m.layers);
        for (const h of m.removed ?? []) this.remove(h);
        for (const e of m.entities ?? []) this.put(e);
        for (const e of m.changed ?? []) this.put(e);
        this.version++;
    }

    // Extents of what is drawn, for zoom extents when the host sent none.
    measured(): number[] | null {
        let x1 = Infinity,
            y1 = Infinity,
            x2 = -Infinity,
            y2 = -Infinity;
        for (const s of this.shapes.values()) {
            if (!this.layerShown(s.layer)) continue;
            for (const c of [s.coords, s.fill])
                for (let k = 0; k + 1 < c.length; k += 2) {
                    if (c[k] < x1) x1 = c[k];
                    if (c[k] > x2) x2 = c[k];
                    if (c[k + 1] < y1) y1 = c[k + 1];
                    if (c[k + 1] > y2) y2 = c[k + 1];
                }
        }
        if (x1 > x2) return null;
        return [x1 + this.ox, y1 + this.oy, x2 + this.ox, y2 + this.oy];
    }
}
