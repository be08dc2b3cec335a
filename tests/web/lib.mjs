// What the browser tests and benchmarks share: the real `brisk serve` on a
// copy of the examples, headless Chromium, and ways to point at the drawing.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, "../..");
export const SKIP = 77;

export function skip(why) {
    console.log(`SKIP: ${why}`);
    process.exit(SKIP);
}

// playwright-core from web/node_modules, and Debian's chromium; the tests
// skip with a message when either is missing.
export async function loadChromium() {
    const exe = process.env.BRISK_CHROMIUM || "/usr/bin/chromium";
    if (!fs.existsSync(exe)) skip(`no Chromium at ${exe} (install the chromium package, or set BRISK_CHROMIUM)`);
    const pw = path.join(sourceDir, "web/node_modules/playwright-core/index.mjs");
    if (!fs.existsSync(pw)) skip("web/node_modules has no playwright-core: run scripts/bootstrap");
    const { chromium } = await import(pw);
    const browser = await chromium.launch({
        executablePath: exe,
        args: ["--no-sandbox", "--disable-dev-shm-usage", "--force-color-profile=srgb", "--font-render-hinting=none"],
    });
    return browser;
}

export function tempRoot(files = ["plan.dxf", "doortag-v2.dxf"]) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "brisk-web-"));
    for (const f of files) fs.copyFileSync(path.join(sourceDir, "examples", f), path.join(root, f));
    return root;
}

// Starts `brisk serve --port 0 --root ROOT [DRAWING]` and reads the URL it prints.
export function startServer(brisk, root, args = []) {
    return new Promise((resolve, reject) => {
        const proc = spawn(brisk, ["serve", "--port", "0", "--root", root, ...args], {
            stdio: ["ignore", "pipe", "pipe"],
        });
        let out = "",
            err = "";
        const timer = setTimeout(() => fail(new Error("brisk serve printed no URL within 20 s")), 20000);
        const fail = (e) => {
            clearTimeout(timer);
            proc.kill("SIGKILL");
            reject(new Error(`${e.message}\nstdout: ${out}\nstderr: ${err}`));
        };
        const look = () => {
            const m = /(http:\/\/[^\s]+\/\?token=[0-9a-f]+)/.exec(out + err);
            if (m) {
                clearTimeout(timer);
                resolve({ url: m[1], proc, root, log: () => err, stop: () => stopServer(proc) });
            }
        };
        proc.stdout.on("data", (d) => {
            out += d;
            look();
        });
        proc.stderr.on("data", (d) => {
            err += d;
            if (process.env.BRISK_WEB_VERBOSE) process.stderr.write(d);
            look();
        });
        proc.on("exit", (code) => fail(new Error(`brisk serve exited with ${code} before printing its URL`)));
        proc.on("error", fail);
    });
}

function stopServer(proc) {
    return new Promise((resolve) => {
        if (proc.exitCode !== null) return resolve(proc.exitCode);
        const t = setTimeout(() => proc.kill("SIGKILL"), 15000);
        proc.removeAllListeners("exit");
        proc.on("exit", (code, sig) => {
            clearTimeout(t);
            resolve(code ?? sig);
        });
        proc.kill("SIGTERM");
    });
}

export async function openPage(browser, url, viewport = { width: 960, height: 640 }) {
    const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
    const page = await context.newPage();
    page.on("pageerror", (e) => console.log(`page error: ${e.message}`));
    page.on("crash", () => console.log("the page crashed"));
    await page.goto(url);
    await hideReadout(page);
    await page.waitForFunction(() => window.brisk && window.brisk.state.connected, null, { timeout: 20000 });
    return page;
}

// The readout follows the cursor: it stays out of the compared pictures.
export const hideReadout = (page) => page.addStyleTag({ content: "#coords { visibility: hidden; }" });

export const pageState = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.brisk.state)));

// Runs `act` and waits for the next prompt of one of `kinds`.
export async function nextPrompt(page, kinds, act, timeout = 20000) {
    const before = await page.evaluate(() => window.brisk.state.prompts);
    await act();
    await page.waitForFunction(
        ([n, ks]) => {
            const s = window.brisk.state;
            return s.prompts > n && (ks.length === 0 || ks.includes(s.prompt.kind));
        },
        [before, [kinds].flat()],
        { timeout },
    );
    return (await pageState(page)).prompt;
}

// Types a line at the command line as the user would, and waits for the prompt after it.
export async function type(page, text, kinds = []) {
    return nextPrompt(page, kinds, async () => {
        await page.locator("#input").fill(text);
        await page.locator("#input").press("Enter");
    });
}

// Where world point x,y is drawn, in page pixels.
export async function screenOf(page, x, y) {
    const [sx, sy] = await page.evaluate(([a, b]) => window.brisk.toScreen(a, b), [x, y]);
    const box = await page.locator("#canvas").boundingBox();
    return [box.x + sx, box.y + sy];
}

export async function clickWorld(page, x, y, kinds = []) {
    const [sx, sy] = await screenOf(page, x, y);
    return nextPrompt(page, kinds, () => page.mouse.click(sx, sy));
}

export async function waitFrames(page, n = 2) {
    await page.evaluate(
        (k) =>
            new Promise((done) => {
                const step = () => (k-- <= 0 ? done() : requestAnimationFrame(step));
                requestAnimationFrame(step);
            }),
        n,
    );
}

export async function waitScene(page) {
    await page.waitForFunction(() => window.brisk.state.sceneReady, null, { timeout: 30000 });
    await waitFrames(page);
}

export async function save(page) {
    const before = await page.evaluate(() => window.brisk.state.saves);
    await page.locator("#save").click();
    await page.waitForFunction((n) => window.brisk.state.saves > n, before, { timeout: 20000 });
}

// Compares a PNG with tests/web/reference/NAME.png, decoding both in the
// browser: at most `tolerance` of the pixels may differ by more than 64 in a
// channel. BRISK_UPDATE_REFERENCE=1 writes the reference instead.
export async function matchReference(browser, png, name, tolerance = 0.01) {
    const ref = path.join(here, "reference", `${name}.png`);
    if (process.env.BRISK_UPDATE_REFERENCE === "1" || !fs.existsSync(ref)) {
        if (process.env.BRISK_UPDATE_REFERENCE !== "1") throw new Error(`there is no reference image ${ref} (BRISK_UPDATE_REFERENCE=1 makes it)`);
        fs.mkdirSync(path.dirname(ref), { recursive: true });
        fs.writeFileSync(ref, png);
        console.log(`wrote ${ref}`);
        return;
    }
    const page = await browser.newPage();
    const result = await page.evaluate(
        async ([a, b]) => {
            const load = async (b64) => {
                const img = new Image();
                img.src = `data:image/png;base64,${b64}`;
                await img.decode();
                const c = document.createElement("canvas");
                c.width = img.width;
                c.height = img.height;
                const x = c.getContext("2d");
                x.drawImage(img, 0, 0);
                return x.getImageData(0, 0, img.width, img.height);
            };
            const p = await load(a),
                q = await load(b);
            if (p.width !== q.width || p.height !== q.height)
                return { size: `${p.width}x${p.height} against ${q.width}x${q.height}` };
            let bad = 0;
            for (let i = 0; i < p.data.length; i += 4)
                for (let k = 0; k < 3; ++k)
                    if (Math.abs(p.data[i + k] - q.data[i + k]) > 64) {
                        bad++;
                        break;
                    }
            return { fraction: bad / (p.width * p.height) };
        },
        [png.toString("base64"), fs.readFileSync(ref).toString("base64")],
    );
    await page.close();
    if (result.size) throw new Error(`${name}: the picture is ${result.size} (the reference's size)`);
    if (result.fraction > tolerance) {
        const got = path.join(os.tmpdir(), `brisk-web-${name}-actual.png`);
        fs.writeFileSync(got, png);
        throw new Error(
            `${name}: ${(result.fraction * 100).toFixed(2)}% of the pixels differ from the reference (at most ${tolerance * 100}%); the picture is in ${got}`,
        );
    }
}

export function check(cond, what) {
    if (!cond) throw new Error(what);
}
