// Measures the page of `brisk serve` in headless Chromium:
//  - the pan frame rate with a generated drawing of 260,000 lines;
//  - the drag step latency (hover sent, drag message drawn) while COPYM drags
//    a set of 1,000 lines.
// Prints the figures; asserts nothing. node pan_drag.mjs BRISK_EXE [ENTITIES]
import fs from "node:fs";
import path from "node:path";
import { loadChromium, nextPrompt, openPage, screenOf, startServer, tempRoot, type, waitFrames, waitScene } from "../../tests/web/lib.mjs";

const [brisk, many = "260000"] = process.argv.slice(2);

// Lines on a grid, 500 to a row, over seven layers and colours, each with a
// handle of its own.
function writeGrid(file, n) {
    const out = fs.openSync(file, "w");
    fs.writeSync(out, "0\nSECTION\n2\nENTITIES\n");
    let s = "";
    for (let i = 0; i < n; ++i) {
        const x = (i % 500) * 10,
            y = Math.floor(i / 500) * 10;
        const h = (0x100 + i).toString(16).toUpperCase();
        s += `0\nLINE\n5\n${h}\n8\nL${i % 7}\n62\n${1 + (i % 7)}\n10\n${x}\n20\n${y}\n30\n0\n11\n${x + 8}\n21\n${y + 8}\n31\n0\n`;
        if (s.length > 1 << 20) {
            fs.writeSync(out, s);
            s = "";
        }
    }
    fs.writeSync(out, `${s}0\nENDSEC\n0\nEOF\n`);
    fs.closeSync(out);
}

async function withServer(browser, drawing, n, run) {
    const root = tempRoot([]);
    const file = path.join(root, drawing);
    writeGrid(file, n);
    const server = await startServer(brisk, root, [file]);
    try {
        const page = await openPage(browser, server.url, { width: 1280, height: 800 });
        return await run(page);
    } finally {
        await server.stop();
        fs.rmSync(root, { recursive: true, force: true });
    }
}

// Records the time of every animation frame until window.framesDone is set.
const recordFrames = (page) =>
    page.evaluate(() => {
        const w = window;
        w.framesDone = false;
        w.frameTimes = [];
        const tick = (t) => {
            w.frameTimes.push(t);
            if (!w.framesDone) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
    });

async function pan(browser, n) {
    return withServer(browser, "grid.dxf", n, async (page) => {
        const t0 = Date.now();
        await page.waitForFunction((k) => window.brisk.scene.shapes.size >= k, n, { timeout: 600000, polling: 200 });
        await waitScene(page);
        const loaded = (Date.now() - t0) / 1000;
        const box = await page.locator("#canvas").boundingBox();
        await page.mouse.move(box.x + 200, box.y + 200);
        await page.mouse.down({ button: "middle" });
        await recordFrames(page);
        const f0 = await page.evaluate(() => window.brisk.view.stats.frames);
        const start = Date.now();
        for (let i = 0; Date.now() - start < 3000; ++i)
            await page.mouse.move(box.x + 200 + (i % 400), box.y + 200 + ((i * 3) % 300));
        const { frames, seconds, drawn } = await page.evaluate((first) => {
            const w = window;
            w.framesDone = true;
            const f = w.frameTimes;
            return { frames: f.length - 1, seconds: (f[f.length - 1] - f[0]) / 1000, drawn: w.brisk.view.stats.frames - first };
        }, f0);
        // The full redraw after the pan: the longest frame once the button is up.
        await recordFrames(page);
        const r0 = await page.evaluate(() => window.brisk.view.stats.renders);
        await page.mouse.up({ button: "middle" });
        await page.waitForFunction((k) => window.brisk.view.stats.renders > k, r0, { timeout: 60000 });
        await page.waitForTimeout(500);
        const redraw = await page.evaluate(() => {
            const w = window;
            w.framesDone = true;
            let worst = 0;
            for (let i = 1; i < w.frameTimes.length; ++i) worst = Math.max(worst, w.frameTimes[i] - w.frameTimes[i - 1]);
            return worst;
        });
        return { n, loaded, fps: frames / seconds, drawnPerSecond: drawn / seconds, redraw };
    });
}

async function drag(browser, n, steps = 60) {
    return withServer(browser, "set.dxf", n, async (page) => {
        await page.waitForFunction((k) => window.brisk.scene.shapes.size >= k, n, { timeout: 120000 });
        await waitScene(page);
        await type(page, "COPYM", "select");
        const [ax, ay] = await screenOf(page, -100, -100);
        const [bx, by] = await screenOf(page, 5100, Math.ceil(n / 500) * 10 + 100);
        await nextPrompt(page, [], async () => {
            await page.mouse.move(ax, ay);
            await page.mouse.down();
            await page.mouse.move(bx, by, { steps: 5 });
            await page.mouse.up();
        });
        await type(page, "", "point");
        await type(page, "0,0", "drag");
        const lat = [];
        for (let i = 0; i < steps; ++i) {
            const before = await page.evaluate(() => window.brisk.view.stats.dragDrawn);
            const [x, y] = await screenOf(page, 1000 + i * 20, 500 + (i % 10) * 15);
            await page.mouse.move(x, y);
            await page.waitForFunction((k) => window.brisk.view.stats.dragDrawn > k, before, { timeout: 20000 });
            lat.push(
                await page.evaluate(() => {
                    const b = window.brisk;
                    return [b.view.stats.dragDrawnAt - b.state.hoverSentAt, b.state.dragReceivedAt - b.state.hoverSentAt];
                }),
            );
            await waitFrames(page, 1);
        }
        await page.locator("#input").press("Escape");
        const stat = (k) => {
            const v = lat.map((l) => l[k]).sort((a, b) => a - b);
            const q = (p) => v[Math.min(v.length - 1, Math.floor(p * v.length))];
            return { median: q(0.5), p95: q(0.95), max: v[v.length - 1] };
        };
        return { n, steps, drawn: stat(0), received: stat(1) };
    });
}

const browser = await loadChromium();
try {
    const p = await pan(browser, Number(many));
    console.log(
        `pan: ${p.n} entities, scene loaded in ${p.loaded.toFixed(1)} s, ${p.fps.toFixed(1)} frames/s while panning ` +
            `(${p.drawnPerSecond.toFixed(1)} drawn/s), longest frame of the redraw after the pan ${p.redraw.toFixed(0)} ms`,
    );
    const d = await drag(browser, 1000);
    const f = (s) => `median ${s.median.toFixed(1)} ms, 95th percentile ${s.p95.toFixed(1)} ms, max ${s.max.toFixed(1)} ms`;
    console.log(`drag: ${d.n} entities dragged by COPYM, ${d.steps} steps`);
    console.log(`  hover sent to drag message received: ${f(d.received)}`);
    console.log(`  hover sent to drag drawn: ${f(d.drawn)}`);
} finally {
    await browser.close();
}
