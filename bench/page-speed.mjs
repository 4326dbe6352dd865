// The remote display's page in Debian's chromium, on a real instance fed with pink noise and holding
// eight traces of three sections (the delta strip on): how long decoding one frame and drawing it takes,
// and whether a 30-frames-per-second stream for 60 s grows the page's JavaScript heap. Run by hand, not
// by the test command, after `npm ci` in tests/web and a build of GrivoPageHarness:
//
//     node bench/page-speed.mjs [BUILD_DIR] [SECONDS]     # defaults: build, 60
//
// Decode-and-draw is timed over 300 frames recorded from the stream, each drawn in full and read back
// (one pixel), so that the canvas has really painted; target 6 ms median for the full view. A phone is a
// slower computer: the phone's SPECTRUM tab is timed again with chromium's CPU slowed down 4 times (a
// mid-range phone), the full view beside it, target 16 ms at the 95th percentile for decoding and the
// drawing calls (a 30 frames/s stream then leaves the phone half its time): a phone's browser paints the
// canvas on its GPU, while headless chromium paints it in software on the page's own thread, so the time
// with that painting is shown beside. The JavaScript heap is read after a garbage collection, through
// the DevTools protocol.

import { join, resolve } from "node:path";

import { Harness, launchChromium } from "../tests/web/harness.mjs";

const build = resolve(process.argv[2] ?? "build");
const seconds = Number(process.argv[3] ?? 60);
const FRAMES = 300;
const ROUNDS = 5;

const harness = await Harness.start(join(build, "tests", "GrivoPageHarness"));
const browser = await launchChromium();
try {
    const [mix] = (await harness.send("restart Mix bus")).instances;
    await harness.send(`traces ${mix.id} 8`);
    await harness.send(`signal ${mix.id} noise`);
    // A full turn of the radar (5 minutes), the live average behind the delta strip.
    await harness.send(`prefill ${mix.id} 300`);

    const full2 = { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 };
    const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    // name, browser context, CPU slowdown
    const layouts = [
        ["full view, 1280 x 800 at 2x", full2, 1],
        ["full view, 1280 x 800 at 1x", { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 }, 1],
        ["phone spectrum tab, 390 x 844 at 3x", phone, 1],
        ["phone spectrum tab, 390 x 844 at 3x, CPU / 4", phone, 4],
        ["full view, 1280 x 800 at 2x, CPU / 4", full2, 4],
    ];
    const rows = [];
    let heapPage = null;
    for (const [name, options, slowdown] of layouts) {
        const context = await browser.newContext(options);
        const page = await context.newPage();
        await page.goto(harness.address);
        await page.waitForFunction(() => S.view && S.frame && S.traces, null, { timeout: 15000 });
        // The page's own thread only is slowed down: it pauses the thread, so the thread's CPU time does
        // not grow with it and only the wall time tells.
        const cdp = await context.newCDPSession(page);
        await cdp.send("Emulation.setCPUThrottlingRate", { rate: slowdown });

        const recorded = await page.evaluate((count) => new Promise((done) => {
            const frames = [];
            S.stream.addEventListener("frame", (e) => {
                if (frames.length < count)
                    frames.push(e.data);
                if (frames.length === count)
                    done(frames);
            });
        }), FRAMES);

        // Each frame is timed in every round and keeps its fastest time, as wall time and as CPU time of
        // the page's thread (from the trace's thread clock at marks around the frame): on a machine shared
        // with other work, the CPU time is what the page itself needs.
        await browser.startTracing(page, { categories: ["blink.user_timing"] });
        const wall = await page.evaluate(([frames, rounds]) => {
            closeStream();
            const cv = document.getElementById("cv");
            const ctx = cv.getContext("2d");
            const total = frames.map(() => Infinity), decode = frames.map(() => Infinity);
            const calls = frames.map(() => Infinity);
            for (let round = 0; round < rounds; ++round)
                frames.forEach((data, i) => {
                    performance.mark("frame-start");
                    const t0 = performance.now();
                    S.frame = decodeFrame(base64Bytes(data));
                    const t1 = performance.now();
                    draw(cv);
                    const t2 = performance.now();
                    ctx.getImageData(0, 0, 1, 1);
                    const t3 = performance.now();
                    performance.mark("frame-end");
                    decode[i] = Math.min(decode[i], t1 - t0);
                    calls[i] = Math.min(calls[i], t2 - t0);
                    total[i] = Math.min(total[i], t3 - t0);
                });
            return { total, decode, calls };
        }, [recorded, ROUNDS]);
        const events = JSON.parse(String(await browser.stopTracing())).traceEvents;
        const thread = (name) => events.filter((e) => e.name === name).sort((a, b) => a.ts - b.ts).map((e) => e.tts);
        const starts = thread("frame-start"), ends = thread("frame-end");
        const cpu = recorded.map(() => Infinity);
        starts.forEach((t, k) => {
            cpu[k % FRAMES] = Math.min(cpu[k % FRAMES], (ends[k] - t) / 1000);
        });
        const pick = (v, q) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(q * v.length))];
        const bytes = Buffer.from(recorded[0], "base64").length;
        rows.push({ name, slowdown, p50: pick(wall.total, 0.5), p95: pick(wall.total, 0.95), cpu50: pick(cpu, 0.5),
                    cpu95: pick(cpu, 0.95), decode: pick(wall.decode, 0.5), calls50: pick(wall.calls, 0.5),
                    calls95: pick(wall.calls, 0.95), bytes });
        await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
        if (heapPage === null)
            heapPage = { context, page };
        else
            await context.close();
    }

    // A phone's browser paints the canvas on its GPU, off the page's thread, which decodes and records the
    // drawing; headless chromium paints it in software on the page's thread, at the read-back. Both are
    // shown: decode + drawing calls, then painted too (and that one's CPU time).
    const period = 1000 / 30;
    const ms = (v) => v.toFixed(2) + " ms";
    console.log(`decode one frame + draw, ${FRAMES} frames recorded from the stream (8 traces x 3 sections, strip, ` +
                `noise; ${rows[0].bytes} bytes a frame, decoding alone ${rows[0].decode < 0.1 ? "under 0.1 ms" : ms(rows[0].decode)}):`);
    for (const r of rows) {
        const target = r.slowdown !== 1 && r.name.startsWith("phone") ? `, target p95 16 ms ${r.calls95 <= 16 ? "met" : "NOT MET"}` : "";
        console.log(`  ${r.name.padEnd(46)} decode + calls p50 ${ms(r.calls50)}, p95 ${ms(r.calls95)}` +
                    ` (${(r.calls95 / period * 100).toFixed(0)} % of a frame period at 30/s)${target};` +
                    ` painted too p50 ${ms(r.p50)}, p95 ${ms(r.p95)}` +
                    (r.slowdown === 1 ? `, CPU p50 ${ms(r.cpu50)}, p95 ${ms(r.cpu95)}` : ""));
    }

    // The full view live: the page draws every frame the stream brings, for `seconds`.
    const { page, context } = heapPage;
    await page.evaluate(() => {
        window.benchDraws = 0;
        window.benchFrames = 0;
        const drawn = draw;
        draw = (cv) => {
            ++window.benchDraws;
            drawn(cv);
        };
        openStream();
        S.stream.addEventListener("frame", () => ++window.benchFrames);
    });
    const cdp = await context.newCDPSession(page);
    const heap = async () => {
        await cdp.send("HeapProfiler.collectGarbage");
        return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
    await page.waitForTimeout(5000);
    const start = await heap();
    const counts0 = await page.evaluate(() => [window.benchFrames, window.benchDraws]);
    await page.waitForTimeout(seconds * 1000);
    const counts1 = await page.evaluate(() => [window.benchFrames, window.benchDraws]);
    const end = await heap();
    const frames = counts1[0] - counts0[0], draws = counts1[1] - counts0[1];
    console.log(`live stream for ${seconds} s (full view): ${frames} frames (${(frames / seconds).toFixed(1)}/s), ` +
                `${draws} drawings (${(draws / seconds).toFixed(1)}/s); JavaScript heap after GC ` +
                `${(start / 1024).toFixed(0)} KiB at the start, ${(end / 1024).toFixed(0)} KiB at the end ` +
                `(${end >= start ? "+" : ""}${((end - start) / 1024).toFixed(0)} KiB)`);
    await context.close();
} finally {
    await browser.close();
    await harness.stop();
}
