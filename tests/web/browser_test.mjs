// The page of `brisk serve` in headless Chromium, against the real server,
// session host and module: node browser_test.mjs CASE BRISK_EXE
import fs from "node:fs";
import path from "node:path";
import { group, point, readDxf } from "./dxf.mjs";
import {
    check,
    clickWorld,
    hideReadout,
    loadChromium,
    matchReference,
    nextPrompt,
    openPage,
    pageState,
    save,
    screenOf,
    startServer,
    tempRoot,
    type,
    waitFrames,
    waitScene,
} from "./lib.mjs";

const [name, brisk] = process.argv.slice(2);

const near = (p, q, tol = 1e-3) => !!p && Math.abs(p[0] - q[0]) <= tol && Math.abs(p[1] - q[1]) <= tol;
const handles = (d) => d.entities.map((e) => group(e, 5)).sort();
const canvasShot = (page) => page.locator("#canvas").screenshot();

// The canvas's colour at page pixel x,y, as [r, g, b]; with r > 0 the
// darkest of each channel within r pixels (a thin line drawn near there).
async function pixel(page, x, y, r = 0) {
    const box = await page.locator("#canvas").boundingBox();
    return page.evaluate(
        ([px, py, k]) => {
            const d = document.getElementById("canvas").getContext("2d").getImageData(px - k, py - k, 2 * k + 1, 2 * k + 1).data;
            const m = [255, 255, 255];
            for (let i = 0; i < d.length; i += 4) for (let c = 0; c < 3; ++c) m[c] = Math.min(m[c], d[i + c]);
            return m;
        },
        [Math.round(x - box.x), Math.round(y - box.y), r],
    );
}

async function openPlanFromList(page) {
    await page.locator("#open").click();
    await page.locator("#filelist button", { hasText: "plan.dxf" }).first().click();
    await page.waitForFunction(() => window.brisk.state.drawing.endsWith("plan.dxf"), null, { timeout: 20000 });
    await waitScene(page);
}

// Zooms with the wheel about world point x,y until it is drawn `factor` times larger.
async function zoomAbout(page, x, y, steps) {
    const [sx, sy] = await screenOf(page, x, y);
    await page.mouse.move(sx, sy);
    for (let i = 0; i < steps; ++i) await page.mouse.wheel(0, -120);
    await waitFrames(page, 3);
}

const cases = {
    // Open plan.dxf from the file list, pan with the middle button and with
    // Space + drag, zoom with the wheel about the cursor; the saved drawing
    // is the one opened.
    async open_pan_zoom({ page, server, browser }) {
        await openPlanFromList(page);
        const st = await pageState(page);
        check(!st.modified, "a drawing just opened is not modified");
        const shapes = await page.evaluate(() => window.brisk.scene.shapes.size);
        check(shapes >= 12, `the scene holds ${shapes} entities`);
        await matchReference(browser, await canvasShot(page), "plan_extents");

        const before = await page.evaluate(() => ({ ...window.brisk.view.view }));
        const box = await page.locator("#canvas").boundingBox();
        await page.mouse.move(box.x + 300, box.y + 200);
        await page.mouse.down({ button: "middle" });
        await page.mouse.move(box.x + 400, box.y + 250, { steps: 5 });
        await page.mouse.up({ button: "middle" });
        await page.locator("#canvas").focus();
        await page.keyboard.down(" ");
        await page.mouse.move(box.x + 400, box.y + 250);
        await page.mouse.down();
        await page.mouse.move(box.x + 380, box.y + 240, { steps: 3 });
        await page.mouse.up();
        await page.keyboard.up(" ");
        const panned = await page.evaluate(() => ({ ...window.brisk.view.view }));
        check(Math.abs((before.cx - panned.cx) * before.s - 80) < 0.5, "panning moves the view with the cursor in x");
        check(Math.abs((panned.cy - before.cy) * before.s - 40) < 0.5, "panning moves the view with the cursor in y");

        // The point under the cursor stays under it while zooming.
        const [wx, wy] = [7400, 5500];
        const [sx, sy] = await screenOf(page, wx, wy);
        await zoomAbout(page, wx, wy, 3);
        const zoomed = await page.evaluate(() => ({ ...window.brisk.view.view }));
        check(zoomed.s > panned.s * 1.5, "the wheel zooms in");
        const [ex, ey] = await screenOf(page, wx, wy);
        check(Math.abs(sx - ex) < 1 && Math.abs(sy - ey) < 1, "zooming keeps the point under the cursor");
        await page.mouse.move(box.x + 2, box.y + 2);
        await waitFrames(page, 12);
        await matchReference(browser, await canvasShot(page), "plan_panned_zoomed");

        await page.locator("#extents").click();
        await waitFrames(page, 3);
        await save(page);
        const saved = readDxf(path.join(server.root, "plan.dxf"));
        const original = readDxf(path.join(server.root, "..", path.basename(server.root) + ".orig", "plan.dxf"));
        check(JSON.stringify(handles(saved)) === JSON.stringify(handles(original)), "panning and zooming change nothing in the drawing");
    },

    // TCASE: a window around one text, the case dialog answered by clicking
    // UPPER CASE and OK.
    async tcase_dialog({ page, server, browser }) {
        await waitScene(page);
        await type(page, "TCASE", "select");
        const [ax, ay] = await screenOf(page, 1300, 850);
        const [bx, by] = await screenOf(page, 4200, 1300);
        await nextPrompt(page, [], async () => {
            await page.mouse.move(ax, ay);
            await page.mouse.down();
            await page.mouse.move(bx, by, { steps: 6 });
            await page.mouse.up();
        });
        const st = await pageState(page);
        check(st.highlights > 0, "the window's text is highlighted");
        await type(page, "", "dialog");
        await page.waitForSelector("#dlg[open]");
        check((await page.locator("#dlg .ctl").count()) >= 7, "the dialog has its radio buttons, group and buttons");
        await matchReference(browser, await page.locator("#dlg").screenshot(), "tcase_dialog", 0.03);
        await page.locator('#dlg input[data-id="60820"]').click();
        await page.waitForFunction(() => document.querySelector('#dlg input[data-id="60820"]').checked);
        await nextPrompt(page, "command", () => page.locator("#dlg button.default").click());
        check(!(await page.locator("#dlg[open]").count()), "OK closes the dialog");
        await waitFrames(page, 3);
        await page.mouse.move(0, 0);
        await waitFrames(page, 3);
        await matchReference(browser, await canvasShot(page), "tcase_after");
        await save(page);
        const saved = readDxf(path.join(server.root, "plan.dxf"));
        const texts = Object.fromEntries(saved.entities.filter((e) => e.type === "TEXT").map((e) => [group(e, 5), group(e, 1)]));
        check(texts["95"] === "HELLO. WORLD IS BIG", `the text in the window is in upper case (${texts["95"]})`);
        check(texts["93"] === "living room", "a text outside the window keeps its case");
    },

    // NCOPY: a click on the door tag's circle where the page draws it picks
    // the nested circle; the copy is moved by typed points.
    async ncopy_nested({ page, server, browser }) {
        await waitScene(page);
        await zoomAbout(page, 7400, 5200, 4);
        await type(page, "NCOPY", ["entity", "point"]);
        await clickWorld(page, 7400, 5200);
        const st = await pageState(page);
        check(st.highlights > 0, "the nested pick is highlighted");
        const nested = await page.evaluate(() => window.brisk.view.overlay.nested.length);
        check(nested > 0, "the nested circle is drawn as the highlight's paths");
        await page.mouse.move(0, 0);
        await waitFrames(page, 3);
        await matchReference(browser, await canvasShot(page), "ncopy_picked");
        await type(page, "");
        await type(page, "0,0");
        await type(page, "-2000,-2000", "command");
        await save(page);
        const saved = readDxf(path.join(server.root, "plan.dxf"));
        const circles = saved.entities.filter((e) => e.type === "CIRCLE");
        const copy = circles.find((e) => near(point(e, 10), [5400, 3500]));
        check(copy && Number(group(copy, 40)) === 300, "the nested circle is copied out and moved by -2000,-2000");
    },

    // COPYM: the circle dragged on the cursor, its rubber band drawn, and the
    // copy placed where the cursor is.
    async copym_drag({ page, server, browser }) {
        await waitScene(page);
        await type(page, "COPYM", "select");
        // A crossing, right to left, over the top of the circle only; its
        // rectangle is drawn dashed while the button is down.
        const [ax, ay] = await screenOf(page, 4300, 4700);
        const [bx, by] = await screenOf(page, 3300, 4450);
        await nextPrompt(page, "select", async () => {
            await page.mouse.move(ax, ay);
            await page.mouse.down();
            await page.mouse.move(bx, by, { steps: 5 });
            await waitFrames(page, 3);
            await matchReference(browser, await canvasShot(page), "crossing_band");
            const [r, g, b] = await pixel(page, (ax + bx) / 2, (ay + by) / 2);
            check(g - r > 10 && g - b > 10, `the crossing's rectangle is filled green (${r},${g},${b})`);
            await page.mouse.up();
        });
        const picked = await page.evaluate(() => [...window.brisk.view.overlay.highlight]);
        check(picked.length === 1 && picked[0] === "91", `the crossing selects the circle alone (${picked})`);
        await type(page, "", "point");
        await type(page, "3500,4000", "drag");
        const drags = await page.evaluate(() => window.brisk.state.drags);
        const [tx, ty] = await screenOf(page, 6000, 2000);
        await page.mouse.move(tx - 40, ty - 30);
        await page.mouse.move(tx, ty, { steps: 4 });
        await page.waitForFunction((n) => window.brisk.state.drags > n, drags, { timeout: 20000 });
        await page.waitForFunction(() => {
            const d = window.brisk.view.overlay.drag;
            return d && Math.abs(d.matrix[4] - 2500) < 50 && Math.abs(d.matrix[5] + 2000) < 50;
        });
        await waitFrames(page, 3);
        const drag = await page.evaluate(() => window.brisk.view.overlay.drag);
        check(drag.vectors.length > 0, "COPYM's callback draws its rubber band");
        // The band runs from the base point to the cursor: its middle is drawn.
        const shot = await canvasShot(page);
        await matchReference(browser, shot, "copym_drag");
        const v = drag.vectors[0];
        const [mx, my] = await screenOf(page, (v[0] + v[2]) / 2, (v[1] + v[3]) / 2);
        const lit = (await pixel(page, mx, my, 1)).some((c) => c < 200);
        check(lit, "the rubber band is drawn between the base point and the cursor");
        await type(page, "6000,2000", "drag");
        await type(page, "", "command");
        await save(page);
        const saved = readDxf(path.join(server.root, "plan.dxf"));
        const copy = saved.entities.find((e) => e.type === "CIRCLE" && near(point(e, 10), [6000, 2000]));
        check(copy && Number(group(copy, 40)) === 600, "the copy lies where the drag ended");
    },

    // Undo and Redo buttons take back and bring back a typed LINE.
    async undo_redo({ page, server }) {
        await waitScene(page);
        await type(page, "LINE", "point");
        await type(page, "100,-500", "point");
        await type(page, "900,-500", "point");
        await type(page, "", "command");
        const lines = () => readDxf(path.join(server.root, "plan.dxf")).entities.filter((e) => e.type === "LINE");
        const withLine = async () => lines().some((e) => near(point(e, 10), [100, -500]) && near(point(e, 11), [900, -500]));
        const scenes = async () => page.evaluate(() => window.brisk.state.scenes);
        let n = await scenes();
        await page.locator("#undo").click();
        await page.waitForFunction((k) => window.brisk.state.scenes > k, n);
        await save(page);
        check(!(await withLine()), "Undo takes the line back");
        n = await scenes();
        await page.locator("#redo").click();
        await page.waitForFunction((k) => window.brisk.state.scenes > k, n);
        await save(page);
        check(await withLine(), "Redo brings the line back");
    },

    // The layer panel turns a layer off and freezes another, as -LAYER would:
    // their entities leave the picture and the saved layer table says so.
    async layer_panel({ page, server, browser }) {
        await waitScene(page);
        for (const [label, layer] of [
            ["On NOTES", "NOTES"],
            ["Frozen FURNITURE", "FURNITURE"],
        ]) {
            const n = await page.evaluate(() => window.brisk.state.scenes);
            await page.getByLabel(label, { exact: true }).click();
            await page.waitForFunction((k) => window.brisk.state.scenes > k, n);
            const l = await page.evaluate((name) => window.brisk.scene.layers.get(name), layer);
            check(label.startsWith("On") ? !l.on : l.frozen, `the page shows ${layer} as the host set it`);
        }
        await page.mouse.move(0, 0);
        await waitFrames(page, 3);
        await matchReference(browser, await canvasShot(page), "layers_off_frozen");
        await save(page);
        const table = readDxf(path.join(server.root, "plan.dxf")).tables ?? [];
        const layer = (name) => table.find((e) => e.type === "LAYER" && group(e, 2) === name);
        check(Number(group(layer("NOTES"), 62)) < 0, "NOTES is saved off (a negative colour)");
        check((Number(group(layer("FURNITURE"), 70)) & 1) === 1, "FURNITURE is saved frozen");
    },

    // Upload through the Open dialog, Save as under the root, Download.
    async files({ page, server }) {
        await waitScene(page);
        await page.locator("#open").click();
        const bytes = fs.readFileSync(path.join(server.root, "doortag-v2.dxf"));
        await page.locator("#upload").setInputFiles({ name: "uploaded.dxf", mimeType: "application/dxf", buffer: bytes });
        await page.waitForFunction(() => window.brisk.state.drawing.endsWith("uploaded.dxf"), null, { timeout: 20000 });
        check(fs.existsSync(path.join(server.root, "uploaded.dxf")), "the upload is kept under the root");
        await page.locator("#saveas").click();
        await page.locator("#asname").fill("sub-copy");
        const before = await page.evaluate(() => window.brisk.state.saves);
        await page.locator("#asdlg button[value=ok]").click();
        await page.waitForFunction((n) => window.brisk.state.saves > n, before, { timeout: 20000 });
        const copy = path.join(server.root, "sub-copy.dxf");
        check(fs.existsSync(copy), "Save as writes the new name under the root");
        check(readDxf(copy).entities.length === readDxf(path.join(server.root, "uploaded.dxf")).entities.length, "the copy holds the drawing");
        const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#download").click()]);
        const got = fs.readFileSync(await download.path());
        const want = fs.readFileSync(path.join(server.root, (await pageState(page)).drawing));
        check(got.equals(want), "Download gives the drawing's file");
    },

    // A reload of the tab finds its session: the same process, with the
    // unsaved line, and the drawing is saved from there.
    async reload_session({ page, server, browser }) {
        await waitScene(page);
        await type(page, "LINE", "point");
        await type(page, "100,-500", "point");
        await type(page, "900,-500", "point");
        await type(page, "", "command");
        const before = await pageState(page);
        check(before.session.length > 0, "the server gave the page a session");
        const count = await page.evaluate(() => window.brisk.scene.shapes.size);
        await page.reload();
        await hideReadout(page);
        await page.waitForFunction(() => window.brisk && window.brisk.state.connected);
        await waitScene(page);
        const after = await pageState(page);
        check(after.session === before.session, "the reloaded page is back in its session");
        check(after.modified, "the session still has the unsaved change");
        check((await page.evaluate(() => window.brisk.scene.shapes.size)) === count, "the scene after the reload has the new line");
        await page.mouse.move(0, 0);
        await waitFrames(page, 3);
        await matchReference(browser, await canvasShot(page), "reload_session");
        await save(page);
        const saved = readDxf(path.join(server.root, "plan.dxf"));
        check(
            saved.entities.some((e) => e.type === "LINE" && near(point(e, 10), [100, -500])),
            "the drawing saved after the reload has the line",
        );
    },
};

async function main() {
    const run = cases[name];
    if (!run) throw new Error(`no such case "${name}" (cases: ${Object.keys(cases).join(", ")})`);
    if (!brisk || !fs.existsSync(brisk)) throw new Error(`no brisk binary at "${brisk}"`);
    const browser = await loadChromium();
    const root = tempRoot();
    // A pristine copy beside the root, to compare the saved drawing with.
    fs.mkdirSync(`${root}.orig`);
    fs.copyFileSync(path.join(root, "plan.dxf"), path.join(`${root}.orig`, "plan.dxf"));
    const server = await startServer(brisk, root, name === "open_pan_zoom" ? [] : ["plan.dxf"].map((f) => path.join(root, f)));
    let failed = null;
    let page = null;
    try {
        page = await openPage(browser, server.url);
        await run({ page, server, browser });
        const errors = (await pageState(page)).errors;
        if (errors.length) console.log(`host errors shown: ${errors.join(" | ")}`);
    } catch (e) {
        failed = e;
        // What the user would have seen at the command line.
        const shown = await page?.locator("#cmd").innerText().catch(() => "");
        if (shown) console.log(`command line:\n${shown}`);
    } finally {
        await browser.close();
        const code = await server.stop();
        if (!failed && code !== 0) failed = new Error(`brisk serve exited with ${code} on SIGTERM\n${server.log()}`);
        if (failed && process.env.BRISK_WEB_VERBOSE !== "1") console.log(`server log:\n${server.log().slice(-4000)}`);
        fs.rmSync(root, { recursive: true, force: true });
        fs.rmSync(`${root}.orig`, { recursive: true, force: true });
    }
    if (failed) {
        console.error(`FAILED ${name}: ${failed.stack ?? failed}`);
        process.exit(1);
    }
    console.log(`passed ${name}`);
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
