// The remote display's page as a phone or a desktop browser runs it: Debian's chromium, headless,
// on the page the plug-in's own server serves from 127.0.0.1, with real instances fed by the harness.
// Run by CTest (PageInBrowser), which names the harness and the folders in the environment.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { CHROMIUM, Harness, launchChromium, until } from "./harness.mjs";

const webDir = process.env.GRIVO_WEB_DIR;
const renderDir = process.env.GRIVO_RENDER_DIR;
let harness, browser;
const outside = [];

before(async () => {
    mkdirSync(renderDir, { recursive: true });
    harness = await Harness.start(process.env.GRIVO_PAGE_HARNESS);
    browser = await launchChromium();
});

after(async () => {
    await browser?.close();
    await harness?.stop();
});

/** A fresh browser profile on the served page; every request it makes is checked against the server.
    With `clock`, the page's clock is the test's: see drive(). */
async function openPage(options = {}, { storage = {}, address = harness.address, init, clock = false } = {}) {
    const context = await browser.newContext({ locale: "en-US", viewport: { width: 1280, height: 800 }, ...options });
    const served = `http://127.0.0.1:${harness.port}/`;
    context.on("request", (r) => {
        const url = r.url();
        if (!url.startsWith(served) && !url.startsWith("data:") && !url.startsWith("blob:"))
            outside.push(url);
    });
    await context.addInitScript((entries) => {
        if (location.protocol === "http:" && !sessionStorage.getItem("grivo.test.seeded")) {
            sessionStorage.setItem("grivo.test.seeded", "1");
            for (const [k, v] of Object.entries(entries))
                localStorage.setItem(k, v);
        }
    }, storage);
    if (init)
        await context.addInitScript(init);
    if (clock)
        await context.clock.install();
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(address);
    return { context, page, errors };
}

const state = (page) =>
    page.evaluate(() => ({
        current: S.current, listState: S.listState, hasView: S.view !== null, hasFrame: S.frame !== null,
        view: S.view && { source: S.view.source, freeze: S.view.freeze, lang: S.view.lang },
        phone: S.phone, tab: S.tab, lang: S.lang, geometry: S.geometry, full: S.full, message: canvasMessage(),
    }));

/** Waits until the page watches `name` and has drawn a frame of it. */
const watching = (page, name) =>
    until(async () => {
        const s = await state(page);
        return s.current?.name === name && s.hasView && s.hasFrame && !(await page.evaluate(() => S.dirty)) && s;
    }, "the page to draw " + name);

/** Pixels close to the live curve's colour inside the spectrum plot of the full view, 3 design pixels
    in from its edges (a curve of silence lies on the plot's floor). */
const liveCurvePixels = (page) =>
    page.evaluate(() => {
        const g = S.geometry, cv = document.getElementById("cv");
        const k = cv.width / g.DW;
        const [x0, y0, x1, y1] = [48 + 3, 54 + 3, 14 + g.CW - 28 - 8 - 3, 48 + g.CH - 222 - 18 - 3];
        const d = cv.getContext("2d")
            .getImageData(Math.round(x0 * k), Math.round(y0 * k), Math.round((x1 - x0) * k), Math.round((y1 - y0) * k)).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4)
            n += Math.abs(d[i] - 0xe8) + Math.abs(d[i + 1] - 0xd6) + Math.abs(d[i + 2] - 0xa4) < 60;
        return n;
    });

const classes = (page, selector) => page.$eval(selector, (e) => [...e.classList]);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
/** A phone held upright, as the browser tests emulate it. */
const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };

test("the page and its script name no address outside the server", () => {
    const absolute = [
        /[a-z][a-z0-9+.-]*:\/\//i,                 // http://, https://, ws://, ...
        /(?:src|href|action|poster)\s*=\s*["']?\/\//i, // protocol-relative attributes
        /url\(\s*["']?\/\//i,                       // protocol-relative styles
        /@import/i,
        /(?:fetch|EventSource|open)\(\s*["'`]\//,    // requests from the server's root instead of the page's
    ];
    for (const file of ["index.html", "grivo.js", "forbidden.html"]) {
        const text = readFileSync(join(webDir, file), "utf8");
        for (const pattern of absolute)
            assert.doesNotMatch(text, pattern, `${file} holds an address that leaves the page's folder`);
    }
});

test("a frame decodes in the page as the plug-in encodes it", async () => {
    const { base64, decoded: want } = await harness.send("sample");
    const { context, page } = await openPage();
    const got = await page.evaluate((b) => {
        const f = decodeFrame(base64Bytes(b));
        const raw = (a) => (a ? Array.from(a, (v) => (Number.isNaN(v) ? -32768 : Math.round(v * 100))) : null);
        const cut = [];
        for (const n of [0, 1, 60, base64Bytes(b).length - 1])
            try {
                decodeFrame(base64Bytes(b).slice(0, n));
            } catch (e) {
                cut.push(n);
            }
        return {
            stereo: f.stereo,
            meters: [f.corr, ...f.bandCorr, ...f.monoLoss, f.peakDb, f.rmsDb, f.crestDb, f.truePeakDb,
                     f.maxTruePeakDb, f.momentary, f.shortTerm, f.integrated, f.dr],
            active: f.active, warns: f.warns, db: raw(f.db), db2: raw(f.db2), second: raw(f.second), mask: raw(f.mask),
            scope: Array.from(f.scope), radarPos: f.radarPos, radar: raw(f.radar),
            multi: f.multi.map((m) => ({ source: m.source, db: raw(m.db) })),
            range: f.strip.range, matched: Math.round(f.strip.matched * 100), strip: raw(f.strip.db),
            otherVersion: decodeFrame(new Uint8Array([2, 0, 0])).version, cut,
        };
    }, base64);
    await context.close();

    assert.equal(got.stereo, (want.flags & 1) === 1);
    assert.deepEqual(got.meters, want.meters.map((m) => Math.fround(m)));
    assert.equal(got.active, want.active);
    assert.deepEqual(got.warns, want.warns);
    for (const key of ["db", "db2", "second", "mask", "scope", "radarPos", "radar", "multi", "range", "matched", "strip"])
        assert.deepEqual(got[key], want[key], key);
    assert.equal(got.otherVersion, 2);
    assert.deepEqual(got.cut, [0, 1, 60, Buffer.from(base64, "base64").length - 1], "every cut frame throws");
});

test("one instance is picked by itself: noise draws the live curve, digital silence none", async () => {
    const [one] = (await harness.send("restart Drums")).instances;
    const { context, page, errors } = await openPage();
    const s = await watching(page, "Drums");
    assert.equal(s.current.id, one.id);
    assert.equal(s.phone, false);
    assert.equal(await stored(page, "grivo.name"), "Drums");
    await page.waitForTimeout(300);
    assert.equal(await liveCurvePixels(page), 0, "silence draws no curve in the plot");

    await harness.send(`signal ${one.id} noise`);
    await until(async () => (await liveCurvePixels(page)) > 300, "the live curve of noise");

    // The page speaks the plug-in's language.
    assert.equal(await page.textContent("#freeze"), "FREEZE");
    await harness.send("lang es");
    await until(async () => (await page.textContent("#freeze")) === "CONGELAR", "the page in Spanish");
    assert.equal(await stored(page, "grivo.lang"), "es");
    await harness.send("lang en");
    await until(async () => (await page.textContent("#freeze")) === "FREEZE", "the page in English again");
    assert.deepEqual(errors, []);
    await context.close();
});

test("two instances make the page ask; the choice streams, and SOURCE and FREEZE round-trip", async () => {
    const [drums, vocals] = (await harness.send("restart Drums,Vocals")).instances;
    const { context, page, errors } = await openPage();
    const asked = await until(async () => {
        const s = await state(page);
        return s.listState === "ok" && s;
    }, "the list");
    await page.waitForTimeout(300);
    assert.equal(asked.current, null);
    assert.equal((await state(page)).message, "Pick an instance above");
    assert.deepEqual(await page.$$eval("#insts button", (b) => b.map((e) => [e.textContent, e.classList.contains("on")])),
                     [["Drums", false], ["Vocals", false]]);

    await page.click("#insts button:text-is('Vocals')");
    const s = await watching(page, "Vocals");
    assert.equal(s.current.id, vocals.id);
    assert.deepEqual(await classes(page, "#insts button:text-is('Vocals')"), ["b", "on"]);

    await page.selectOption("#source", "side");
    await until(async () => (await harness.send(`view ${vocals.id}`)).source === "side", "the processor on SIDE");
    await until(async () => (await state(page)).view.source === "side", "the view of SIDE back in the page");
    assert.equal((await harness.send(`view ${drums.id}`)).source, "lr", "the other instance keeps its source");

    for (const frozen of [true, false]) {
        await page.click("#freeze");
        await until(async () => (await harness.send(`view ${vocals.id}`)).freeze === frozen, "FREEZE in the processor");
        await until(async () => (await classes(page, "#freeze")).includes("on") === frozen, "FREEZE lit in the page");
    }
    assert.deepEqual(errors, []);
    await context.close();
});

test("closing the watched instance brings back the list and picks nothing by itself", async () => {
    const [drums, vocals] = (await harness.send("restart Drums,Vocals")).instances;
    const { context, page } = await openPage();
    await until(async () => (await state(page)).listState === "ok", "the list");
    await page.click("#insts button:text-is('Drums')");
    await watching(page, "Drums");

    await harness.send(`remove ${drums.id}`);
    await until(async () => (await state(page)).current === null, "the page back at the list");
    await page.waitForTimeout(2500); // at least one more poll of the list
    const s = await state(page);
    assert.equal(s.current, null, "the one instance left is not chosen by itself");
    assert.equal(s.message, "Pick an instance above");
    assert.deepEqual(await page.$$eval("#insts button", (b) => b.map((e) => e.textContent)), [vocals.name]);
    await context.close();
});

test("after a host restart with new ids the page finds its instance by name", async () => {
    await harness.send("restart Drums,Vocals");
    const { context, page } = await openPage();
    await until(async () => (await state(page)).listState === "ok", "the list");
    await page.click("#insts button:text-is('Vocals')");
    const before = await watching(page, "Vocals");
    assert.equal(before.current.id, 2);

    // Vocals comes back as id 1, and id 2 is now Drums.
    const port = harness.port;
    const restarted = await harness.send("restart Vocals,Drums");
    assert.equal(restarted.port, port, "the server came back on its port (not taken meanwhile)");
    const s = await until(async () => {
        const now = await state(page);
        return now.current?.id === 1 && now.hasView && now;
    }, "the page on the new id of Vocals", 10000);
    assert.equal(s.current.name, "Vocals");
    assert.equal(await stored(page, "grivo.id"), "1");
    await context.close();
});

test("a key that is no longer valid shows the veil in the browser's language", async () => {
    await harness.send("restart");
    for (const [locale, veil] of [
        ["en-US", "The key is not valid (was it renewed?).\nScan the QR again in SETTINGS → REMOTE DISPLAY."],
        ["es-ES", "La clave no vale (¿se renovó?).\nVuelve a escanear el QR de AJUSTES → PANTALLA REMOTA."],
    ]) {
        const { context, page } = await openPage({ locale });
        await until(async () => (await state(page)).listState === "ok", "the list");
        assert.deepEqual(await classes(page, "#veil"), []);
        await harness.send("newkey");
        await until(async () => (await classes(page, "#veil")).includes("show"), "the veil");
        assert.equal(await page.textContent("#veil"), veil);
        assert.equal((await state(page)).listState, "forbidden");
        await context.close();
    }
});

test("a phone gets the phone layout and its three tabs switch by tap", async () => {
    const [one] = (await harness.send("restart Drums")).instances;
    await harness.send(`traces ${one.id} 3`);
    await harness.send(`signal ${one.id} loud`);
    await harness.send(`prefill ${one.id} 20`); // the live average, some radar, warnings
    const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
    const { context, page, errors } = await openPage(phone);
    const s = await watching(page, "Drums");
    assert.equal(s.phone, true);
    assert.deepEqual(await classes(page, "body"), ["phone"]);
    const canvas = await page.$eval("#cv", (c) => {
        const r = c.getBoundingClientRect();
        return { width: c.width, height: c.height, cssWidth: r.width, cssHeight: r.height };
    });
    assert.equal(canvas.width, Math.round(canvas.cssWidth * 3));
    assert.equal(canvas.height, Math.round(canvas.cssHeight * 3));
    assert.equal(canvas.cssWidth, 390);
    assert.equal(await page.isVisible("#hist"), false);

    const picture = () => page.evaluate(() => {
        const c = document.getElementById("cv");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let sum = 0;
        for (let i = 0; i < d.length; i += 97)
            sum = (sum * 31 + d[i]) % 1000000007;
        return sum;
    });
    const pictures = new Set();
    for (const [tab, caption] of [["meters", "METERS"], ["warn", "WARNINGS"], ["spec", "SPECTRUM"]]) {
        await page.tap(`.tab:text-is('${caption}')`);
        await until(async () => (await state(page)).tab === tab && !(await page.evaluate(() => S.dirty)), "tab " + tab);
        assert.deepEqual(await page.$$eval(".tab.on", (t) => t.map((e) => e.dataset.tab)), [tab]);
        assert.equal(await stored(page, "grivo.tab"), tab);
        pictures.add(await picture());
        await page.screenshot({ path: join(renderDir, `page-phone-${tab}.png`) });
    }
    assert.equal(pictures.size, 3, "each tab draws its own picture");
    assert.deepEqual(errors, []);
    await context.close();
});

test("a small window is a phone unless grivo.view asks for the full view", async () => {
    await harness.send("restart Drums");
    const small = { viewport: { width: 700, height: 500 } };
    {
        const { context, page } = await openPage(small);
        assert.equal((await watching(page, "Drums")).phone, true);
        await page.click("#mode");
        await until(async () => (await state(page)).phone === false, "the full view");
        assert.equal(await stored(page, "grivo.view"), "full");
        await context.close();
    }
    const { context, page } = await openPage(small, { storage: { "grivo.view": "full" } });
    const s = await watching(page, "Drums");
    assert.equal(s.phone, false);
    assert.equal(await page.textContent("#mode"), "PHONE VIEW");
    await context.close();
});

test("the full view at 2000 × 1000 scales the design by 1.48 and keeps the rest for large readings", async () => {
    const [one] = (await harness.send("restart Mix bus")).instances;
    await harness.send(`traces ${one.id} 4`);
    await harness.send(`signal ${one.id} loud`);
    await harness.send(`prefill ${one.id} 60`); // a sixth of the radar, the live average, warnings
    const { context, page, errors } = await openPage({ viewport: { width: 2000, height: 1000 } });
    const s = await watching(page, "Mix bus");
    const g = s.geometry;
    assert.equal(s.phone, false);
    assert.ok(Math.abs(g.scale - 1.48) < 1e-9);
    assert.ok(Math.abs(g.CW - 1000) < 1e-9);
    for (const [got, want] of [[g.CH, 675.7], [g.DW, 1351.4], [g.DH, 675.7]])
        assert.ok(Math.abs(got - want) < 0.05, `${got} is not ${want}`);
    assert.deepEqual(await page.$eval("#cv", (c) => [c.width, c.height]), [2000, 1000]);

    // The controls stand where the design puts them, scaled.
    const box = (id) => page.$eval(id, (e) => e.getBoundingClientRect().toJSON());
    const freeze = await box("#freeze");
    assert.ok(Math.abs(freeze.x - 736 * 1.48) < 0.5 && Math.abs(freeze.width - 88 * 1.48) < 0.5);
    const reset = await box("#reset");
    assert.ok(Math.abs(reset.y - (598 + g.CH - 640) * 1.48) < 0.5);

    // The loud signal raises warnings: a press on the first chip selects it, another clears it.
    const chip = await until(() => page.evaluate(() => drawn.chips[0]), "a warning chip", 15000);
    const at = { x: (chip.x + chip.w / 2) * g.scale, y: (chip.y + chip.h / 2) * g.scale };
    await page.mouse.click(at.x, at.y);
    await until(async () => (await page.evaluate(() => S.selected)) === chip.warn, "the chip selected");
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(renderDir, "page-full.png") });
    await page.mouse.click(at.x, at.y);
    await until(async () => (await page.evaluate(() => S.selected)) === -1, "the chip cleared");
    assert.deepEqual(errors, []);
    await context.close();
});

test("with four screens watching, the page backs off under the busy veil", async () => {
    const [one] = (await harness.send("restart Drums")).instances;
    const streams = [];
    for (let i = 0; i < 4; ++i) {
        const abort = new AbortController();
        const r = await fetch(`http://127.0.0.1:${harness.port}/stream?k=${harness.key}&id=${one.id}`, { signal: abort.signal });
        assert.equal(r.status, 200);
        // Read on, as a screen does: a stream nobody reads fills its socket and the server ends it.
        r.body.pipeTo(new WritableStream()).catch(() => {});
        streams.push(abort);
    }
    const { context, page } = await openPage();
    await until(async () => (await classes(page, "#veil")).includes("show"), "the busy veil", 12000);
    assert.equal(await page.textContent("#veil"), "4 screens already connected.\nIt will try again by itself.");
    assert.ok((await page.evaluate(() => S.fullUntil - Date.now())) > 10000);
    for (const s of streams)
        s.abort();
    await context.close();
});

test("a browser storage that throws leaves the page working", async () => {
    await harness.send("restart Drums");
    const { context, page, errors } = await openPage({}, {
        init: () => Object.defineProperty(window, "localStorage", { get() { throw new DOMException("denied", "SecurityError"); } }),
    });
    await watching(page, "Drums");
    await page.click("#traces");
    await until(async () => !(await classes(page, "#traces")).includes("on"), "TRACES off");
    assert.deepEqual(errors, []);
    await context.close();
});

test("an old link opened again says, in both languages, that its key is no longer valid", async () => {
    await harness.send("restart Drums");
    const old = harness.address;
    await harness.send("newkey");
    const { context, page, errors } = await openPage(phone, { address: old });
    const asked = [];
    page.on("request", (r) => asked.push(r.resourceType()));
    const answer = await page.goto(old);
    assert.equal(answer.status(), 403);
    assert.equal(answer.headers()["content-type"], "text/html; charset=utf-8");
    const body = await page.textContent("body");
    for (const says of ["La clave de este enlace no vale, o ya no vale.", "AJUSTES → PANTALLA REMOTA",
                        "The key in this link is not valid, or no longer valid.", "SETTINGS → REMOTE DISPLAY"])
        assert.ok(body.includes(says), says);
    assert.deepEqual(asked.filter((t) => t !== "document" && t !== "other"), [], "the page needs nothing else");
    assert.deepEqual(errors, []);
    await context.close();
});

// ---- Held sideways -------------------------------------------------------------------------------

/** What the layout made of the page: the geometry, where the drawing put the plot, the strip and the
    readings (canvas pixels), and the elements' boxes (CSS pixels). */
const layoutNumbers = (page) =>
    page.evaluate(() => ({
        geometry: { ...S.geometry }, parts: JSON.parse(JSON.stringify(drawn.parts)),
        boxes: Object.fromEntries(["cv", "ptop", "pbar", "hints", "hint", "phint", "insts", "mode", "source", "freeze",
                                   "traces", "reset", "tabs"].map((id) => [id, document.getElementById(id).getBoundingClientRect().toJSON()])),
    }));

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test("held sideways at 844 × 390 the plot keeps most of the height and nothing overlaps; upright stays as it was", async () => {
    const [one] = (await harness.send("restart Drums")).instances;
    await harness.send(`traces ${one.id} 3`);
    await harness.send(`signal ${one.id} loud`);
    await harness.send(`prefill ${one.id} 20`);
    for (const theme of [0, 4]) {
        await harness.send(`theme ${theme}`);
        // Without a wake lock, as on a phone on the studio's network: both hints are shown.
        const { context, page, errors } = await openPage(phone, { init: () => delete Navigator.prototype.wakeLock });
        await watching(page, "Drums");
        await until(() => page.evaluate(() => S.frame.strip?.db.length > 0 && awake.tried && !S.dirty), "the strip and the hints");
        const upright = await layoutNumbers(page);
        const ub = upright.boxes;
        assert.equal(ub.hints.y, ub.cv.y + ub.cv.height, "upright, the hints lie under the canvas");
        assert.equal(ub.pbar.y, ub.hints.y + ub.hints.height, "and above the bottom bar");
        assert.ok(ub.hint.height > 0 && ub.phint.height > 0);

        await page.setViewportSize({ width: 844, height: 390 });
        await until(() => page.evaluate(() => S.sideways && !S.dirty), "the page laid out sideways");
        const side = await layoutNumbers(page);
        const { parts, boxes, geometry } = side;
        const css = (r) => ({ x: boxes.cv.x + r.x / 3, y: boxes.cv.y + r.y / 3, width: r.w / 3, height: r.h / 3 });
        const plot = css(parts.plot), strip = css(parts.strip), readings = css(parts.readings);
        const k = await page.evaluate(() => phoneAreas(S.geometry.pw, S.geometry.ph, "spec", 0).k);

        assert.ok(plot.height >= 220, `the plot is ${plot.height} CSS pixels high`);
        assert.ok(Math.abs(strip.height - 64 * k) < 0.01 && k >= 1, `the strip keeps its least height (${strip.height})`);
        assert.equal(boxes.ptop.height, 54, "one row of controls");
        for (const id of ["tabs", "insts", "source", "freeze", "traces", "reset", "mode"]) {
            const b = boxes[id];
            assert.ok(b.y >= 0 && b.y + b.height <= 54 && b.x >= 0 && b.x + b.width <= 844, `${id} in the top row`);
        }
        assert.ok(readings.x >= plot.x + plot.width && readings.x >= strip.x + strip.width, "the readings right of the plot");
        assert.equal(boxes.hints.x, readings.x, "the hints under the readings");
        assert.equal(boxes.hints.y, readings.y + readings.height);
        assert.equal(boxes.hints.y + boxes.hints.height, 390);
        const drawnParts = { plot, strip, readings };
        for (const [a, b] of [["plot", "strip"], ["plot", "readings"], ["strip", "readings"]])
            assert.ok(!overlap(drawnParts[a], drawnParts[b]), `${a} and ${b} overlap`);
        for (const [name, r] of Object.entries(drawnParts))
            for (const id of ["ptop", "hint", "phint"])
                assert.ok(!overlap(r, boxes[id]), `${id} lies over the ${name}`);
        assert.equal(geometry.reserve, boxes.hints.height);
        await page.screenshot({ path: join(renderDir, `page-phone-sideways-theme${theme}.png`) });

        await page.setViewportSize({ width: 390, height: 844 });
        await until(() => page.evaluate(() => !S.sideways && !S.dirty), "the page upright again");
        assert.deepEqual(await layoutNumbers(page), upright, "upright again, everything is where it was");
        assert.deepEqual(errors, []);
        await context.close();
    }
    await harness.send("theme 0");
});

// ---- The screen kept on ----------------------------------------------------------------------------

const IPHONE = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) " +
               "Version/17.5 Mobile/15E148 Safari/604.1";
const ANDROID = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 " +
                "Mobile Safari/537.36";

test("on the computer itself the page holds a wake lock, and a lock let go brings the hint back", async () => {
    await harness.send("restart");
    const { context, page, errors } = await openPage(phone);
    await until(() => page.evaluate(() => awake.tried), "the wake lock asked for");
    assert.equal(await page.evaluate(() => isSecureContext && awakeHeld()), true);
    assert.equal(await page.isVisible("#hint"), false);

    await page.evaluate(() => awake.lock.release());
    await until(() => page.isVisible("#hint"), "the hint back");
    assert.equal(await page.textContent("#hint span"), "This page cannot keep the screen on. iPhone: Settings → " +
                 "Display & Brightness → Auto-Lock: Never. Android: Settings → Display → Screen timeout: the longest");
    // The next press asks again, and the lock it gets puts the hint away.
    await page.tap("#cv");
    await until(async () => !(await page.isVisible("#hint")), "the hint away");
    assert.equal(await page.evaluate(() => awakeHeld()), true);
    assert.deepEqual(errors, []);
    await context.close();
});

/** Two network namespaces joined by a veth pair, a studio's network in small: the server's side at
    10.77.0.1, the phone's at 10.77.0.2. Gives { why } when they cannot be made here. */
function lanPair() {
    if (process.getuid?.() !== 0)
        return { why: "network namespaces need root" };
    const run = (...args) => execFileSync("ip", args, { stdio: "ignore" });
    const id = process.pid, server = `grivo-pg-srv-${id}`, phone = `grivo-pg-cli-${id}`;
    const remove = () => {
        for (const ns of [server, phone])
            try {
                run("netns", "del", ns);
            } catch (e) {
                // Never made.
            }
    };
    try {
        run("netns", "add", server);
        run("netns", "add", phone);
        run("link", "add", `gps${id}`, "netns", server, "type", "veth", "peer", "name", `gpc${id}`, "netns", phone);
        run("-n", server, "addr", "add", "10.77.0.1/24", "dev", `gps${id}`);
        run("-n", phone, "addr", "add", "10.77.0.2/24", "dev", `gpc${id}`);
        for (const [ns, link] of [[server, `gps${id}`], [phone, `gpc${id}`]]) {
            run("-n", ns, "link", "set", "lo", "up");
            run("-n", ns, "link", "set", link, "up");
        }
    } catch (e) {
        remove();
        return { why: "network namespaces or veth pairs cannot be made here" };
    }
    return { server, phone, remove };
}

test("served on a LAN address the page has no wake lock and says how to keep the screen on, for the phone's system", async (t) => {
    const lan = lanPair();
    if (lan.why)
        return t.skip(lan.why);
    const folder = mkdtempSync(join(tmpdir(), "grivo-lan-"));
    const chromiumThere = join(folder, "chromium");
    writeFileSync(chromiumThere, `#!/bin/sh\nexec ip netns exec ${lan.phone} ${CHROMIUM} "$@"\n`, { mode: 0o755 });
    let server, lanBrowser;
    try {
        server = await Harness.start(process.env.GRIVO_PAGE_HARNESS, ["ip", "netns", "exec", lan.server]);
        await server.send("listen 10.77.0.1");
        lanBrowser = await launchChromium([], chromiumThere);
        for (const [agent, locale, says] of [
            [IPHONE, "es-ES", "Esta página no puede mantener la pantalla encendida: Ajustes → Pantalla y brillo → Bloqueo automático: Nunca"],
            [IPHONE, "en-US", "This page cannot keep the screen on: Settings → Display & Brightness → Auto-Lock: Never"],
            [ANDROID, "es-ES", "Esta página no puede mantener la pantalla encendida: Ajustes → Pantalla → Tiempo de espera de la pantalla: el más largo"],
            [ANDROID, "en-US", "This page cannot keep the screen on: Settings → Display → Screen timeout: the longest"],
        ]) {
            const context = await lanBrowser.newContext({ ...phone, userAgent: agent, locale });
            const page = await context.newPage();
            await page.goto(server.address);
            await until(() => page.evaluate(() => S.listState === "ok" && awake.tried), "the page on the LAN");
            assert.deepEqual(await page.evaluate(() => [location.hostname, isSecureContext, "wakeLock" in navigator]),
                             ["10.77.0.1", false, false]);
            assert.equal(await page.isVisible("#hint"), true, `${locale} ${agent}`);
            assert.equal(await page.textContent("#hint span"), says);

            // Closed, it stays closed, also after a reload.
            await page.tap("#hintX");
            await until(async () => !(await page.isVisible("#hint")), "the hint closed");
            await page.reload();
            await until(() => page.evaluate(() => awake.tried), "the page reloaded");
            assert.equal(await page.isVisible("#hint"), false);
            await context.close();
        }
    } finally {
        await lanBrowser?.close();
        await server?.stop();
        lan.remove();
        rmSync(folder, { recursive: true, force: true });
    }
});

// ---- The page's own logic, driven: its clock stands still until the test moves it, and the event ----
// ---- streams it opens are stand-ins that the test feeds and fails. ----------------------------------

/** Put into the page before its script: every event source it opens is kept in `streams`; emit()
    delivers an event, fail() ends it for good. */
function standInStreams() {
    window.streams = [];
    window.EventSource = class {
        static CLOSED = 2;

        constructor(url) {
            this.url = url;
            this.readyState = 0;
            this.handlers = {};
            this.onerror = null;
            window.streams.push(this);
        }

        addEventListener(name, handler) {
            this.handlers[name] = handler;
        }

        close() {
            this.readyState = 2;
        }

        emit(name, data) {
            this.readyState = 1;
            this.handlers[name]({ data });
        }

        fail() {
            this.readyState = 2;
            this.onerror();
        }
    };
}

async function drive(options = {}, extra = {}) {
    const opened = await openPage(options, { ...extra, init: standInStreams, clock: true });
    await opened.page.clock.pauseAt(await opened.page.evaluate(() => Date.now() + 100));
    return opened;
}

const streamsOpened = (page) => page.evaluate(() => streams.length);
const emit = (page, name, data, which = -1) =>
    page.evaluate(([n, d, w]) => streams.at(w).emit(n, d), [name, data, which]);
const viewText = (changes = {}) => JSON.stringify({
    lang: "en", hz: [20, 100, 1000, 5000, 20000], freqLo: 20, freqHi: 20000, rangeLo: -90, rangeHi: 0, slope: 0,
    filled: true, source: "lr", multi: false, freeze: false, radarMinutes: 5, lufsTarget: -14, lufsTolerance: 1,
    tpCeiling: -1, minPlr: 8, warnOn: [true, true, true, true, true, true],
    warnTitles: ["Wide lows", "Lows out of phase", "Mono loss", "True peak over ceiling", "LUFS over ceiling", "Crushed dynamics"],
    ...changes,
});

test("the choice of instance follows the list by name before id", async () => {
    const { context, page } = await openPage();
    const none = { id: null, name: null };
    const drums = { id: 1, name: "Drums" }, vocals = { id: 2, name: "Vocals" };
    const cases = [
        // what, list, chosen, stored, picking by itself, the id chosen after
        ["the chosen entry stays", [drums, vocals], drums, none, false, 1],
        ["new ids after a host restart: the name wins", [{ id: 1, name: "Vocals" }, { id: 2, name: "Drums" }], drums, none, false, 2],
        ["renamed in the plug-in: the id keeps it", [{ id: 1, name: "Kick" }, vocals], drums, none, false, 1],
        ["none left: back to the list", [vocals], drums, none, true, null],
        ["stored id and name", [drums, vocals], null, vocals, false, 2],
        ["the stored name under a new id", [{ id: 7, name: "Vocals" }, drums], null, vocals, false, 7],
        ["the stored id alone, while picking by itself", [drums, vocals], null, { id: 2, name: "Bass" }, true, 2],
        ["the stored id alone, not once something was chosen", [drums, vocals], null, { id: 2, name: "Bass" }, false, null],
        ["a single instance, picked by itself", [vocals], null, none, true, 2],
        ["two instances: the user picks", [drums, vocals], null, none, true, null],
        ["a single instance, not once something was chosen", [vocals], null, none, false, null],
        ["an empty list", [], null, drums, true, null],
    ];
    const got = await page.evaluate((all) => all.map(([, list, chosen, saved, auto]) => reconcile(list, chosen, saved, auto)?.id ?? null), cases);
    cases.forEach((c, i) => assert.equal(got[i], c[5], c[0]));
    await context.close();
});

test("offsets land on the traces by their place in the sent list", async () => {
    const { context, page } = await openPage();
    const entry = (name, col = "#336699") => ({ name, col, star: false, sec: false, off: 0, op: 1, db: [-20, null, -22] });
    const text = JSON.stringify({
        filled: false, delta: null,
        list: [entry("A"), entry("no colour", "blue"), entry("B"), { name: "no curve", col: "#112233" }, entry("C")],
    });
    const got = await page.evaluate((t) => {
        const traces = parseTraces(t);
        const moved = withOffsets(traces, JSON.stringify({ off: [1, 2, 3, 4, 5] }));
        const partly = withOffsets(moved, JSON.stringify({ off: [9, 9, "x"] }));
        return {
            kept: traces.list.map((e) => [e.name, e.at]), moved: moved.list.map((e) => e.off),
            partly: partly.list.map((e) => e.off), unparsed: withOffsets(moved, "{") === moved,
        };
    }, text);
    assert.deepEqual(got.kept, [["A", 0], ["B", 2], ["C", 4]]);
    assert.deepEqual(got.moved, [1, 3, 5], "by place in the list sent, not in the list kept");
    assert.deepEqual(got.partly, [9, 3, 5], "a number that is not one, or none, leaves the entry as it was");
    assert.equal(got.unparsed, true);
    await context.close();
});

test("an unanswered list raises the down veil at 3 s and a stream silent for 10 s is opened again", async () => {
    await harness.send("restart Drums");
    const { context, page } = await drive();
    await until(async () => (await streamsOpened(page)) === 1, "the stream of the only instance");
    await emit(page, "view", viewText());

    await page.route(/\/list\?/, () => {}); // the plug-in's computer gone from the network
    await page.evaluate(() => void poll());
    await page.clock.runFor(2999);
    assert.equal((await state(page)).listState, "ok");
    await page.clock.runFor(1);
    await until(async () => (await classes(page, "#veil")).includes("show"), "the down veil");
    assert.equal(await page.textContent("#veil"), "No connection to Grivo+…\nIt will reconnect by itself as soon as it is back.");
    await page.unroute(/\/list\?/);
    await page.clock.runFor(2000);
    await until(async () => (await state(page)).listState === "ok", "the list back");
    assert.deepEqual(await classes(page, "#veil"), []);

    // Events keep a stream; 10 s without any make the next poll open a new one.
    await emit(page, "history", "[]");
    await page.clock.runFor(10000);
    await until(() => page.evaluate(() => !polling), "the poll answered");
    assert.equal(await streamsOpened(page), 1);
    await page.clock.runFor(2000);
    await until(async () => (await streamsOpened(page)) === 2, "a new stream");
    assert.deepEqual(await page.evaluate(() => [streams[0].readyState, streams[1].url.endsWith("&id=1")]), [2, true]);
    await context.close();
});

test("after three refusals nothing reopens the stream for 15 s, and its first event lifts the veil", async () => {
    await harness.send("restart Drums,Vocals");
    const { context, page } = await drive({}, { storage: { "grivo.id": "1", "grivo.name": "Drums" } });
    await page.route(/\/stream\?/, (r) => r.fulfill({ status: 503 }));
    for (let refused = 1; refused <= 3; ++refused) {
        await until(async () => (await streamsOpened(page)) === refused, "stream " + refused);
        await page.evaluate(() => streams.at(-1).fail());
        await until(() => page.evaluate((n) => S.full === n, refused), "refusal " + refused);
        if (refused < 3)
            await page.clock.runFor(2000);
    }
    assert.equal(await page.textContent("#veil"), "4 screens already connected.\nIt will try again by itself.");
    assert.equal(await page.evaluate(() => S.fullUntil - Date.now()), 15000);

    // Showing the page again, choosing another instance and the polls all wait.
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await page.$eval("#insts button:text-is('Vocals')", (b) => b.click());
    await page.clock.runFor(14000);
    await until(() => page.evaluate(() => !polling), "the poll answered");
    assert.equal(await streamsOpened(page), 3);
    assert.equal((await state(page)).current.name, "Vocals");

    await page.clock.runFor(2000);
    await until(async () => (await streamsOpened(page)) === 4, "the stream once the pause is over");
    assert.ok(await page.evaluate(() => streams[3].url.endsWith("&id=2")));
    await emit(page, "view", viewText());
    assert.equal(await page.evaluate(() => S.full), 0);
    assert.deepEqual(await classes(page, "#veil"), []);
    await context.close();
});

test("a command that fails or is not answered in 3 s flashes red and puts the controls back as the instance has them", async () => {
    await harness.send("restart Drums");
    const { context, page } = await drive();
    await until(async () => (await streamsOpened(page)) === 1, "the stream");
    await emit(page, "view", viewText({ source: "mid" }));
    const control = async (id) => ({ classes: await classes(page, id), value: await page.$eval(id, (e) => e.value) });
    for (const [what, answer] of [["an error", (r) => r.fulfill({ status: 500 })], ["a refusal", (r) => r.abort()],
                                  ["no answer", null]]) {
        await page.route(/\/cmd\?/, answer ?? (() => {}));
        await page.selectOption("#source", "side");
        if (!answer) {
            await page.clock.runFor(2999);
            assert.deepEqual(await control("#source"), { classes: ["b"], value: "side" }, "not yet at 2999 ms");
            await page.clock.runFor(1);
        }
        await until(async () => (await control("#source")).classes.includes("fail"), what + ": the flash");
        assert.equal((await control("#source")).value, "mid", what + ": the source the instance has");
        await page.clock.runFor(700);
        assert.deepEqual((await control("#source")).classes, ["b"], what + ": the flash over");
        await page.unroute(/\/cmd\?/);
    }
    await page.route(/\/cmd\?/, (r) => r.fulfill({ status: 500 }));
    await page.click("#freeze");
    await until(async () => (await classes(page, "#freeze")).includes("fail"), "FREEZE flashed");
    assert.ok(!(await classes(page, "#freeze")).includes("on"), "and not lit: the instance is not frozen");
    await context.close();
});

test("on the phone's WARNINGS tab a tap on a chip where it is drawn selects it; TRACES is remembered", async () => {
    const { base64 } = await harness.send("sample"); // the true-peak warning active
    await harness.send("restart Drums");
    const { context, page } = await drive(phone, { storage: { "grivo.tab": "warn", "grivo.traces": "0" } });
    await until(async () => (await streamsOpened(page)) === 1, "the stream");
    await emit(page, "view", viewText());
    await emit(page, "frame", base64);
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => S.showTraces), false);
    assert.ok(!(await classes(page, "#traces")).includes("on"));

    // The chip is found by its fill (brick at 0.16 over the panel, or brick once selected): the rows of
    // the tab, under the readings, where that colour runs at least 30 pixels wide, so that no edge of a
    // brick text counts.
    const chipAt = (rgb) => page.evaluate((want) => {
        const cv = document.getElementById("cv"), r = cv.getBoundingClientRect(), k = cv.width / r.width;
        const d = cv.getContext("2d").getImageData(0, 0, cv.width, cv.height).data;
        const near = (i) => Math.abs(d[i] - want[0]) + Math.abs(d[i + 1] - want[1]) + Math.abs(d[i + 2] - want[2]) <= 6;
        const below = drawn.parts.readings.y + drawn.parts.readings.h;
        let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
        for (let y = below; y < cv.height; ++y)
            for (let x = 0, run = 0; x < cv.width; ++x) {
                run = near(4 * (y * cv.width + x)) ? run + 1 : 0;
                if (run >= 30)
                    [x0, y0, x1, y1] = [Math.min(x0, x - run + 1), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
            }
        return x1 < 0 ? null : { x: r.left + (x0 + x1) / 2 / k, y: r.top + (y0 + y1) / 2 / k, w: (x1 - x0) / k };
    }, rgb);
    const chip = await chipAt([59, 34, 25]);
    assert.ok(chip && chip.w > 60, "a chip drawn");
    await page.touchscreen.tap(chip.x, chip.y);
    assert.equal(await page.evaluate(() => S.selected), 3);
    await page.clock.runFor(100);
    const selected = await chipAt([0xe0, 0x56, 0x3b]);
    assert.ok(Math.abs(selected.x - chip.x) < 2 && Math.abs(selected.y - chip.y) < 2, "the chip lit where it was");
    await page.touchscreen.tap(chip.x, chip.y);
    assert.equal(await page.evaluate(() => S.selected), -1);

    await page.tap("#traces");
    assert.equal(await stored(page, "grivo.traces"), "1");
    await context.close();
});

test("a hidden page decodes no frame, and shows the newest at once when it is shown again", async () => {
    const { base64 } = await harness.send("sample");
    await harness.send("restart Drums");
    const { context, page } = await drive();
    await until(async () => (await streamsOpened(page)) === 1, "the stream");
    await emit(page, "view", viewText());
    await page.evaluate(() => {
        let hidden = false;
        Object.defineProperty(document, "hidden", { get: () => hidden });
        Object.defineProperty(document, "visibilityState", { get: () => (hidden ? "hidden" : "visible") });
        window.showPage = (shown) => {
            hidden = !shown;
            document.dispatchEvent(new Event("visibilitychange"));
        };
        window.decoded = 0;
        const decode = decodeFrame;
        decodeFrame = (bytes) => (++window.decoded, decode(bytes));
    });
    await page.evaluate(() => showPage(false));
    await emit(page, "frame", "AQID"); // not a frame: were it decoded, it would be dropped
    await emit(page, "frame", base64);
    assert.deepEqual(await page.evaluate(() => [window.decoded, S.frame]), [0, null]);
    await page.evaluate(() => showPage(true));
    assert.deepEqual(await page.evaluate(() => [window.decoded, S.frame?.n]), [1, 5]);
    await context.close();
});

test("the canvas follows the device pixel ratio when it changes without a resize", async () => {
    await harness.send("restart Drums");
    const { context, page } = await openPage();
    await watching(page, "Drums");
    assert.deepEqual(await page.$eval("#cv", (c) => [c.width, c.height]), [1280, 800]);
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 800, deviceScaleFactor: 2, mobile: false });
    await until(async () => (await page.$eval("#cv", (c) => c.width)) === 2560, "a canvas of 2560 pixels");
    await until(() => page.evaluate(() => !S.dirty), "drawn again");
    assert.deepEqual(await page.$eval("#cv", (c) => [c.width, c.height]), [2560, 1600]);
    await context.close();
});

test("a pinch or a drag neither zooms nor moves the page; the instance row still scrolls", async () => {
    await harness.send("restart Drums");
    const { context, page } = await openPage(phone);
    await watching(page, "Drums");
    const got = await page.evaluate(() => {
        const cv = document.getElementById("cv"), insts = document.getElementById("insts");
        const refused = (target, event) => (target.dispatchEvent(event), event.defaultPrevented);
        const touches = (target, n) => new TouchEvent("touchmove", {
            cancelable: true, bubbles: true,
            touches: Array.from({ length: n }, (_, i) => new Touch({ identifier: i, target, clientX: 100 + 50 * i, clientY: 300 })),
        });
        return {
            gesture: ["gesturestart", "gesturechange"].map((type) => refused(cv, new Event(type, { cancelable: true, bubbles: true }))),
            canvas: [refused(cv, touches(cv, 1)), refused(cv, touches(cv, 2))],
            row: [refused(insts, touches(insts, 1)), refused(insts, touches(insts, 2))],
            styles: [getComputedStyle(document.body).touchAction, getComputedStyle(document.body).overscrollBehaviorY,
                     getComputedStyle(insts).touchAction],
        };
    });
    assert.deepEqual(got, {
        gesture: [true, true], canvas: [true, true], row: [false, true], styles: ["none", "none", "pan-x"],
    });
    const cdp = await context.newCDPSession(page);
    await cdp.send("Input.synthesizePinchGesture", { x: 195, y: 500, scaleFactor: 2.5, gestureSourceType: "touch" });
    assert.deepEqual(await page.evaluate(() => [visualViewport.scale, scrollX, scrollY]), [1, 0, 0]);
    await context.close();
});

test("the drawing follows the design's rules", async () => {
    const { context, page } = await openPage();
    const got = await page.evaluate(() => ({
        steps: [levelStep(120), levelStep(96)],
        ranges: [6, 12, 18, 24, 48, 0].map(stripRange),
        legend: [legendLines(12, 150), legendLines(3, 150), legendLines(12, 10)],
        radar: [radarAlpha(719, 0, 720), radarAlpha(0, 0, 720)],
        db: [fmtDb(-0.04), fmtDb(-0.05), fmtDb(-99), fmtDb(-98.96), fmtDb(NaN), fmtDb(-3.456, 2), fmtDb(0.004, 2)],
        mono: [reading("corr", { stereo: false, corr: 0.5 }, null), reading("lows", { stereo: false, bandCorr: [1] }, null)],
        plr: [reading("plr", { integrated: -9, maxTruePeakDb: -0.3 }, null)[1], reading("plr", { integrated: -70, maxTruePeakDb: -0.3 }, null)[1]],
        peakOver: [-0.05, -0.1].map((tp) => reading("truePeak", { maxTruePeakDb: tp }, { tpCeiling: -0.1 })[2]),
        clock: [fmtClock(75.9), fmtClock(3599.9), fmtClock(3600)],
        scope: [nextScopeGain(1, true, new Int8Array([0, 64])).gain, nextScopeGain(1, false, new Int8Array([0, 12])).gain],
    }));
    await context.close();
    assert.deepEqual(got.steps, [12, 6]);
    assert.deepEqual(got.ranges, [6, 12, 12, 24, 48, 12]);
    assert.deepEqual(got.legend, [6, 3, 1]);
    assert.ok(Math.abs(got.radar[0] - 0.85) < 1e-12 && Math.abs(got.radar[1] - (0.35 + 0.5 / 720)) < 1e-12);
    assert.deepEqual(got.db, ["0.0", "−0.1", "−∞", "−99.0", "−∞", "−3.46", "0.00"]);
    assert.deepEqual(got.mono, [["corr", "—", "#8a8172"], ["lows", "—", "#8a8172"]]);
    assert.deepEqual(got.plr, ["8.7", "—"]);
    assert.deepEqual(got.peakOver, ["#e0563b", "#e9e2d2"]);
    assert.deepEqual(got.clock, ["1:15", "59:59", "60:00"]);
    assert.ok(Math.abs(got.scope[0] - 0.9 / (64 / 127)) < 1e-9, "the first points set the gain at once");
    assert.ok(Math.abs(got.scope[1] - (1 + 0.1 * (0.9 / (12 / 127) - 1))) < 1e-9, "then it grows by a tenth");
});

test("nothing was fetched from outside the server", () => {
    assert.deepEqual(outside, []);
});

test("with no editor anywhere, the strip's match follows the star's level", async () => {
    // The harness makes no editor: only the processors' own follow can move the star.
    const [one] = (await harness.send("restart Mix")).instances;
    await harness.send(`traces ${one.id} 1`);
    await harness.send(`signal ${one.id} noise`);
    await harness.send(`prefill ${one.id} 8`);
    const { context, page, errors } = await openPage({}, {
        init: () => {
            // The strip header's level match, as the page draws it.
            const fillText = CanvasRenderingContext2D.prototype.fillText;
            CanvasRenderingContext2D.prototype.fillText = function (s, ...rest) {
                if (typeof s === "string" && /^B (matched|igualada) /.test(s))
                    window.drawnMatch = { text: s, matched: S.frame.strip.matched };
                return fillText.call(this, s, ...rest);
            };
        },
    });
    await watching(page, "Mix");
    const star = async () => (await harness.send(`star ${one.id}`)).offset;
    await until(async () => Math.abs(await star()) >= 1, "the star to follow the live level", 15000);
    // What the header says and the frame's level it drew from (sent in hundredths of a dB).
    const drawn = async () => {
        const got = await page.evaluate(() => window.drawnMatch);
        const m = got && /^B matched ([+−]?)(\d+\.\d) dB$/.exec(got.text);
        return m ? { shown: (m[1] === "−" ? -1 : 1) * Number(m[2]), matched: got.matched } : null;
    };
    // A tenth of a dB as the header rounds it, plus the frame's hundredths: the test does not re-derive
    // which way a level such as -2.35 rounds.
    const near = (shown, level) => Math.abs(shown - level) <= 0.055 + 1e-9;
    // Once the star settles the header says its level; on the way it lags by the stream's offsets refresh.
    const settled = await until(async () => {
        const [before, got, after] = [await star(), await drawn(), await star()];
        return before === after && got !== null && near(got.shown, after) && { ...got, after };
    }, "the strip header to show the star's level", 20000);
    assert.ok(Math.abs(settled.shown) >= 1, `B matched ${settled.shown} dB`);
    assert.ok(Math.abs(settled.shown - settled.matched) <= 0.05 + 1e-9, `${settled.shown} drawn from ${settled.matched}`);
    await page.screenshot({ path: join(renderDir, "page-star-followed.png") });
    assert.deepEqual(errors, []);
    await context.close();
});
