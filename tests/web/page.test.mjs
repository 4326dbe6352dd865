// The remote display's page as a phone or a desktop browser runs it: Debian's chromium, headless,
// on the page the plug-in's own server serves from 127.0.0.1, with real instances fed by the harness.
// Run by CTest (PageInBrowser), which names the harness and the folders in the environment.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { Harness, launchChromium, until } from "./harness.mjs";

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

/** A fresh browser profile on the served page; every request it makes is checked against the server. */
async function openPage(options = {}, { storage = {}, address = harness.address, init } = {}) {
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

test("the page and its script name no address outside the server", () => {
    const absolute = [
        /[a-z][a-z0-9+.-]*:\/\//i,                 // http://, https://, ws://, ...
        /(?:src|href|action|poster)\s*=\s*["']?\/\//i, // protocol-relative attributes
        /url\(\s*["']?\/\//i,                       // protocol-relative styles
        /@import/i,
        /(?:fetch|EventSource|open)\(\s*["'`]\//,    // requests from the server's root instead of the page's
    ];
    for (const file of ["index.html", "grivo.js"]) {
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

test("the screen-awake media are one second of real video in each format", async () => {
    const { context, page } = await openPage();
    const media = await page.evaluate(() => Promise.all(WAKE_MEDIA.map(([type, src]) => new Promise((resolve) => {
        const v = document.createElement("video");
        v.muted = true;
        if (!v.canPlayType(type))
            return resolve({ type, playable: false });
        v.onloadedmetadata = () => v.play().then(() => resolve({ type, duration: v.duration, width: v.videoWidth, playing: !v.paused }),
                                                  (e) => resolve({ type, error: String(e) }));
        v.onerror = () => resolve({ type, error: "does not decode" });
        v.src = src;
    }))));
    await context.close();
    const webm = media.find((m) => m.type === "video/webm");
    assert.ok(webm.playable !== false, "chromium plays WebM");
    for (const m of media) {
        if (m.playable === false)
            continue; // a build of chromium without that codec: the other source serves it
        assert.equal(m.error, undefined, m.type);
        assert.ok(Math.abs(m.duration - 1) < 0.05, `${m.type} lasts ${m.duration} s`);
        assert.equal(m.width, 16);
        assert.equal(m.playing, true);
    }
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
                    window.drawnMatch = s;
                return fillText.call(this, s, ...rest);
            };
        },
    });
    await watching(page, "Mix");
    const star = async () => (await harness.send(`star ${one.id}`)).offset;
    await until(async () => Math.abs(await star()) >= 1, "the star to follow the live level", 15000);
    const drawn = async () => {
        const m = /^B matched ([+−]?)(\d+\.\d) dB$/.exec(await page.evaluate(() => window.drawnMatch));
        return m && (m[1] === "−" ? -1 : 1) * Number(m[2]);
    };
    // Once the star settles the header says its level; on the way it lags by the stream's offsets refresh.
    const settled = await until(async () => {
        const [before, shown, after] = [await star(), await drawn(), await star()];
        return before === after && shown !== null && Math.abs(shown - Math.round(after * 10) / 10) < 1e-9 && { shown, after };
    }, "the strip header to show the star's level", 20000);
    assert.ok(Math.abs(settled.shown) >= 1, `B matched ${settled.shown} dB`);
    assert.equal(await page.evaluate(() => Math.round(S.frame.strip.matched * 10) / 10), settled.shown);
    await page.screenshot({ path: join(renderDir, "page-star-followed.png") });
    assert.deepEqual(errors, []);
    await context.close();
});
