// The remote display's page: it lists the plug-in instances of the process that served it, streams
// the analyser of one, draws it on one canvas and sends the few commands a phone may give. Nothing
// is fetched from anywhere but the server that served the page.
//
// In the order of the page's life: constants and texts, state, decoding (pure functions), drawing
// (one function per panel, reading the state only), the page's own elements, then the connection and
// the commands. Only the connection, the commands and the controls write the state; drawing keeps
// only what it drew: the chip rectangles, for the canvas presses, and the pictures it may copy again.
"use strict";

// ==== Constants and texts =========================================================================

const COLOURS = {
    bg: "#14110d",
    panel: "#1c1813",
    panel2: "#28221a",
    wheat: "#e8d6a4",
    sage: "#93ad8c",
    bone: "#f3eee2",
    brick: "#e0563b",
    brickHi: "#e67762",
    text: "#e9e2d2",
    dim: "#8a8172",
};
const MULTI_COLOURS = ["#e8d6a4", "#d7875f", "#87a0b4", "#a5ffdc", "#9b8764"];
const FAMILY = "Verdana, system-ui, sans-serif";
const TABS = ["spec", "meters", "warn"];
const GRID_POINTS = 294;
const STRIP_RANGES = [6, 12, 24, 48];

const POLL_MS = 2000;
const LIST_TIMEOUT_MS = 3000;
const COMMAND_TIMEOUT_MS = 3000;
const SILENT_STREAM_MS = 10000;
const BUSY_PAUSE_MS = 15000;
const BUSY_VEIL_COUNT = 3;
const FAIL_FLASH_MS = 700;
const DRAW_GAP_MS = 1000 / 30 - 2;

// The delta strip's height in the spectrum box: 30 % of the box within these bounds, or the least
// of them on a phone held sideways, where the plot needs the height more.
const STRIP_MIN = 64;
const STRIP_MAX = 110;
const STRIP_GAP = 6;
// What the spectrum's plot leaves of its box above and below it, for the labels.
const PLOT_MARGIN_V = 24;
// The least height, in CSS pixels, of the spectrum's plot on a phone held sideways beside a strip:
// room for the usual 0 to -72 dB at 3 pixels a dB, and a little to spare.
const SIDEWAYS_PLOT = 224;

const KEYS = {
    lang: "grivo.lang",
    traces: "grivo.traces",
    tab: "grivo.tab",
    view: "grivo.view",
    barsHint: "grivo.barsHint",
    id: "grivo.id",
    name: "grivo.name",
    awakeHint: "grivo.awakeHint",
};

// Every text as [Spanish, English].
const TEXTS = {
    freeze: ["CONGELAR", "FREEZE"],
    traces: ["HUELLAS", "TRACES"],
    hist: ["HISTORIAL", "HISTORY"],
    spec: ["ESPECTRO", "SPECTRUM"],
    meters: ["MEDIDORES", "METERS"],
    warn: ["AVISOS", "WARNINGS"],
    phoneView: ["VISTA TELÉFONO", "PHONE VIEW"],
    fullView: ["VISTA COMPLETA", "FULL VIEW"],
    barsHint: ["Para quitar las barras del navegador: Compartir → Añadir a pantalla de inicio",
               "To hide the browser bars: Share → Add to Home Screen"],
    // Without a screen wake lock nothing keeps a phone's screen on (a muted, hidden video no longer
    // does on iOS or in Chrome): the user can, in the phone's own settings.
    awakeIos: ["Esta página no puede mantener la pantalla encendida: Ajustes → Pantalla y brillo → " +
               "Bloqueo automático: Nunca",
               "This page cannot keep the screen on: Settings → Display & Brightness → Auto-Lock: Never"],
    awakeAndroid: ["Esta página no puede mantener la pantalla encendida: Ajustes → Pantalla → " +
                   "Tiempo de espera de la pantalla: el más largo",
                   "This page cannot keep the screen on: Settings → Display → Screen timeout: the longest"],
    awakeOther: ["Esta página no puede mantener la pantalla encendida. iPhone: Ajustes → Pantalla y brillo → " +
                 "Bloqueo automático: Nunca. Android: Ajustes → Pantalla → Tiempo de espera de la pantalla: " +
                 "el más largo",
                 "This page cannot keep the screen on. iPhone: Settings → Display & Brightness → Auto-Lock: " +
                 "Never. Android: Settings → Display → Screen timeout: the longest"],
    down: ["Sin conexión con Grivo+…\nSe reconectará sola en cuanto vuelva.",
           "No connection to Grivo+…\nIt will reconnect by itself as soon as it is back."],
    forbidden: ["La clave no vale (¿se renovó?).\nVuelve a escanear el QR de AJUSTES → PANTALLA REMOTA.",
                "The key is not valid (was it renewed?).\nScan the QR again in SETTINGS → REMOTE DISPLAY."],
    busy: ["Ya hay 4 pantallas conectadas.\nSe volverá a intentar sola.",
           "4 screens already connected.\nIt will try again by itself."],
    connecting: ["Conectando…", "Connecting…"],
    pick: ["Elige una instancia arriba", "Pick an instance above"],
    noInstance: ["No hay ninguna instancia de Grivo+ abierta", "No Grivo+ instance is open"],
    peak: ["PEAK", "PEAK"],
    truePeak: ["TRUE PEAK MAX", "TRUE PEAK MAX"],
    rms: ["RMS", "RMS"],
    integrated: ["LUFS INTEGRADO", "LUFS INTEGRATED"],
    plr: ["PLR", "PLR"],
    shortTerm: ["LUFS SHORT-TERM", "LUFS SHORT-TERM"],
    momentary: ["LUFS MOMENTÁNEO", "LUFS MOMENTARY"],
    dr: ["DR", "DR"],
    corr: ["CORR", "CORR"],
    lows: ["GRAVES", "LOWS"],
    model: ["MODELO AUDITIVO: lo apagado bajo la línea discontinua no se oye",
            "AUDITORY MODEL: the dimmed part under the dashed line is inaudible"],
    modelShort: ["MODELO AUDITIVO", "AUDITORY MODEL"],
    frozen: ["CONGELADO", "FROZEN"],
    waitingAudio: ["Esperando audio…", "Waiting for audio…"],
    matched: ["B igualada ", "B matched "],
    allClear: ["Todo en orden", "All clear"],
    noWarnings: ["Sin avisos desde el último RESET", "No warnings since the last RESET"],
    warningHistory: ["HISTORIAL DE AVISOS", "WARNING HISTORY"],
};

// ==== State =======================================================================================

const S = {
    key: "",
    lang: "en",
    list: [],
    listText: null,
    listState: "wait",
    current: null,
    autoPick: true,
    stream: null,
    streamHeard: false,
    lastMessage: 0,
    view: null,
    history: null,
    frame: null,
    // The last frame that came while the page was hidden, not decoded until it is shown again.
    hiddenFrame: null,
    traces: null,
    showTraces: true,
    full: 0,
    fullUntil: 0,
    scopeGain: 1,
    scopeFirst: true,
    selected: -1,
    showHistory: false,
    phone: null,
    sideways: null,
    tab: "spec",
    dirty: true,
    // The canvas's geometry from the last layout: { phone, pw, ph, reserve, ratio } or { scale, CW, CH, DW,
    // DH, ratio }; reserve is the height the hints cover at the bottom of the readings of a phone held
    // sideways, ratio the device pixel ratio the canvas was sized for.
    geometry: null,
};

// ==== Decoding: bytes and texts in, values out ====================================================

function base64Bytes(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i)
        bytes[i] = binary.charCodeAt(i);
    return bytes;
}

// One binary frame (version 1). Throws on a frame cut short; a frame of another version comes back
// as { version } alone, for the caller to drop.
function decodeFrame(bytes) {
    const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let at = 0;
    const need = (k) => {
        if (at + k > data.byteLength)
            throw new RangeError("frame too short");
    };
    const u8 = () => { need(1); return data.getUint8(at++); };
    const u16 = () => { need(2); const v = data.getUint16(at, true); at += 2; return v; };
    const u32 = () => { need(4); const v = data.getUint32(at, true); at += 4; return v; };
    const f32 = () => { need(4); const v = data.getFloat32(at, true); at += 4; return v; };
    const curve = (n, gaps) => {
        need(2 * n);
        const v = new Float32Array(n);
        for (let i = 0; i < n; ++i, at += 2) {
            const x = data.getInt16(at, true);
            v[i] = gaps && x === -32768 ? NaN : x / 100;
        }
        return v;
    };

    const version = u8();
    if (version !== 1)
        return { version };
    const flags = u8();
    const n = u16();
    const m = [];
    for (let i = 0; i < 16; ++i)
        m.push(f32());
    const active = u32();
    const warns = [];
    for (let i = 0; i < 6; ++i)
        warns.push({ band: u8(), lo: f32(), hi: f32() });
    const db = curve(n);
    const db2 = flags & 2 ? curve(n) : null;
    const second = flags & 4 ? curve(n) : null;
    const mask = flags & 8 ? curve(n) : null;
    const points = u16();
    need(2 * points);
    const scope = new Int8Array(bytes.slice(at, at + 2 * points).buffer);
    at += 2 * points;
    const radarPos = u16();
    const radar = curve(u16());
    const multi = [];
    if (flags & 16)
        for (let k = u8(); k > 0; --k) {
            const source = u8();
            multi.push({ source, db: curve(n) });
        }
    let strip = null;
    if (flags & 32) {
        const range = u8();
        const matched = (u16() << 16 >> 16) / 100;
        strip = { range, matched, db: curve(u16(), true) };
    }
    return {
        version, stereo: (flags & 1) !== 0, n,
        corr: m[0], bandCorr: [m[1], m[2], m[3]], monoLoss: [m[4], m[5], m[6]],
        peakDb: m[7], rmsDb: m[8], crestDb: m[9], truePeakDb: m[10], maxTruePeakDb: m[11],
        momentary: m[12], shortTerm: m[13], integrated: m[14], dr: m[15],
        active, warns, db, db2, second, mask, scope, radarPos, radar, multi, strip,
    };
}

function parseJson(text) {
    try {
        return JSON.parse(text);
    } catch (e) {
        return undefined;
    }
}

const isColour = (c) => typeof c === "string" && /^#[0-9a-fA-F]{6}$/.test(c);

// The "traces" event: entries keep their position in the sent list (the offsets refer to it);
// entries without a curve or a colour are dropped. None when the text is not a traces object.
function parseTraces(text) {
    const t = parseJson(text);
    if (!t || !Array.isArray(t.list))
        return null;
    const list = [];
    t.list.forEach((e, at) => {
        if (e && Array.isArray(e.db) && isColour(e.col))
            list.push({
                name: String(e.name ?? ""), col: e.col, star: e.star === true, sec: e.sec === true,
                off: Number.isFinite(e.off) ? e.off : 0, op: Number.isFinite(e.op) ? e.op : 1, db: e.db, at,
            });
    });
    const d = t.delta;
    const delta = d && typeof d === "object"
        ? { a: String(d.a ?? ""), colA: isColour(d.colA) ? d.colA : COLOURS.wheat, liveA: d.liveA === true,
            b: String(d.b ?? ""), colB: isColour(d.colB) ? d.colB : COLOURS.wheat, liveB: d.liveB === true }
        : null;
    return { filled: t.filled === true, list, delta };
}

// The "offsets" event on top of the traces it refers to; numbers only, by sent position.
function withOffsets(traces, text) {
    const o = parseJson(text);
    if (!traces || !o || !Array.isArray(o.off))
        return traces;
    const list = traces.list.map((e) => (Number.isFinite(o.off[e.at]) ? { ...e, off: o.off[e.at] } : e));
    return { ...traces, list };
}

// The vectorscope's gain after one more frame: down at once, up by a tenth of the way.
function nextScopeGain(gain, first, scope) {
    let top = 0;
    for (let i = 0; i < scope.length; ++i)
        top = Math.max(top, Math.abs(scope[i]));
    const target = 0.9 / Math.max(1e-4, top / 127);
    return { gain: target < gain || first ? target : gain + 0.1 * (target - gain), first: scope.length === 0 };
}

// Which instance of a fresh list to watch. Ids start again at 1 in every plug-in process, so the
// name decides over the id.
function reconcile(list, current, stored, autoPick) {
    const find = (test) => list.find(test) || null;
    if (current)
        return find((e) => e.id === current.id && e.name === current.name) ||
               find((e) => e.name === current.name) || find((e) => e.id === current.id);
    return find((e) => e.id === stored.id && e.name === stored.name) ||
           (stored.name !== null ? find((e) => e.name === stored.name) : null) ||
           (autoPick ? find((e) => e.id === stored.id) || (list.length === 1 ? list[0] : null) : null);
}

// The full view on a safe area of w x h CSS pixels: the 1000 x 640 design stretched over 74 % of the
// long side, the rest left to the large readings.
function fullGeometry(w, h) {
    const landscape = w >= h;
    const areaW = landscape ? 0.74 * w : w;
    const areaH = landscape ? h : 0.74 * h;
    const scale = Math.min(areaW / 1000, areaH / 640);
    return { phone: false, scale, CW: areaW / scale, CH: areaH / scale, DW: w / scale, DH: h / scale };
}

// A dB value: minus infinity at -99 and below, never "-0".
function fmtDb(v, decimals = 1) {
    if (!(v > -99))
        return "−∞";
    if (Math.abs(v) < 0.5 * Math.pow(10, -decimals))
        v = 0;
    return v.toFixed(decimals).replace("-", "−");
}

function fmtClock(seconds) {
    const t = Math.max(0, Math.floor(seconds));
    return Math.floor(t / 60) + ":" + String(t % 60).padStart(2, "0");
}

// A warning's measured value as its history line shows it.
function fmtWarnValue(warn, v) {
    switch (warn) {
        case 0:
        case 1: return "corr " + fmtDb(v, 2);
        case 2: return fmtDb(v, 1) + " dB";
        case 3: return (v >= 0 ? "+" : "") + fmtDb(v, 1) + " dBTP";
        case 4: return fmtDb(v, 1) + " LUFS";
        default: return "PLR " + Number(v).toFixed(1) + " dB";
    }
}

// Level grid of the spectrum: the step between lines and between labels.
const levelStep = (range) => (range > 96 ? 12 : 6);
const stripRange = (r) => (STRIP_RANGES.includes(r) ? r : 12);
// The delta strip's height in a spectrum box h high; `least` keeps it at its minimum.
const stripHeight = (h, least) => (least ? STRIP_MIN : Math.max(STRIP_MIN, Math.min(STRIP_MAX, Math.round(0.3 * h))));
// Legend lines that fit a plot, the last one saying how many were left out when not all fit.
const legendLines = (count, plotH) => Math.max(1, Math.min(count, Math.floor((0.6 * plotH) / 13)));
// Alpha of radar slot i of n, the slot at pos being written next.
const radarAlpha = (i, pos, n) => 0.35 + 0.5 * (1 - ((pos - 1 - i + n) % n) / n);
const gridHz = (j) => 5 * Math.pow(2, j / 24);

// One reading: [label key, value text, colour].
function reading(name, frame, view) {
    const f = frame;
    const plain = (v) => [name, f ? fmtDb(v) : "—", COLOURS.text];
    const loud = (v) => [name, f ? fmtDb(v) : "—", COLOURS.wheat];
    const correlation = (v) =>
        f && f.stereo ? [name, fmtDb(v, 2), v >= 0 ? COLOURS.wheat : COLOURS.brick] : [name, "—", COLOURS.dim];
    switch (name) {
        case "peak": return plain(f && f.peakDb);
        case "rms": return plain(f && f.rmsDb);
        case "truePeak":
            return [name, f ? fmtDb(f.maxTruePeakDb) : "—",
                    f && view && f.maxTruePeakDb > view.tpCeiling ? COLOURS.brick : COLOURS.text];
        case "integrated": return loud(f && f.integrated);
        case "shortTerm": return loud(f && f.shortTerm);
        case "momentary": return loud(f && f.momentary);
        case "plr":
            return [name, f && f.integrated > -70 && f.maxTruePeakDb > -200
                              ? (f.maxTruePeakDb - f.integrated).toFixed(1) : "—", COLOURS.text];
        case "dr": return [name, f && f.dr > -99 ? f.dr.toFixed(1) : "—", COLOURS.text];
        case "corr": return correlation(f && f.corr);
        default: return correlation(f && f.bandCorr[0]);
    }
}

// ==== Drawing =====================================================================================
// Everything is drawn again from the state each time (the costly pictures are copied while what they
// show is unchanged). Positions are in design pixels in the full view and in CSS pixels in the phone
// view.

const say = (key) => TEXTS[key][S.lang === "en" ? 1 : 0];

// What drawing keeps: the warning chips as drawn, in canvas units, for the canvas presses; and where
// the spectrum's plot, the strip and the readings landed, in canvas pixels, for the layout's checks.
const drawn = { chips: [], parts: {} };

function keepPart(ctx, name, x, y, w, h) {
    const m = ctx.getTransform();
    drawn.parts[name] = { x: m.a * x + m.e, y: m.d * y + m.f, w: m.a * w, h: m.d * h };
}
const art = { emblem: null };

const alphaColours = new Map();
function rgba(hex, a) {
    const key = hex + a;
    let c = alphaColours.get(key);
    if (c === undefined) {
        if (alphaColours.size > 4096)
            alphaColours.clear();
        const n = parseInt(hex.slice(1), 16);
        c = "rgba(" + (n >> 16) + "," + ((n >> 8) & 255) + "," + (n & 255) + "," + a + ")";
        alphaColours.set(key, c);
    }
    return c;
}

// A font of the editor's height h (ascent plus descent) as the CSS size the browser wants.
function font(ctx, h, bold) {
    ctx.font = (bold ? "bold " : "") + (h * 0.82).toFixed(2) + "px " + FAMILY;
}

function fontPx(ctx, px, bold) {
    ctx.font = (bold ? "bold " : "") + px.toFixed(2) + "px " + FAMILY;
}

// Text in a box: horizontally l, c or r; vertically t, m or b.
function text(ctx, s, x, y, w, h, across = "l", down = "m") {
    ctx.textAlign = across === "c" ? "center" : across === "r" ? "right" : "left";
    ctx.textBaseline = down === "t" ? "top" : down === "b" ? "bottom" : "middle";
    ctx.fillText(s, across === "c" ? x + w / 2 : across === "r" ? x + w : x,
                 down === "t" ? y : down === "b" ? y + h : y + h / 2);
}

// A text cut two characters at a time, with "…", until it fits.
function fitted(ctx, s, width) {
    if (ctx.measureText(s).width <= width)
        return s;
    let base = s;
    while (base.length > 0 && ctx.measureText(base + "…").width > width)
        base = base.slice(0, -2);
    return base + "…";
}

function roundRectPath(ctx, x, y, w, h, r) {
    r = Math.max(0, Math.min(r, w / 2, h / 2));
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
}

function fillRound(ctx, x, y, w, h, r, colour) {
    if (w <= 0 || h <= 0)
        return;
    ctx.beginPath();
    roundRectPath(ctx, x, y, w, h, r);
    ctx.fillStyle = colour;
    ctx.fill();
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Scratch arrays for the curves' points and tangents, grown once and reused.
const scratch = { x: new Float64Array(512), y: new Float64Array(512), s: new Float64Array(512), t: new Float64Array(512) };
function points(n) {
    if (scratch.x.length < n)
        for (const k of Object.keys(scratch))
            scratch[k] = new Float64Array(Math.max(n, 2 * scratch[k].length));
    return scratch;
}

// The editor's smooth curve: monotone cubic Bézier segments through the points a..b-1 of X, Y,
// continuing a path already at the first of them.
function smoothThrough(ctx, X, Y, a, b) {
    const n = b - a;
    if (n < 2)
        return;
    const { s: sec, t: tan } = scratch;
    for (let k = 0; k < n - 1; ++k) {
        const dx = X[a + k + 1] - X[a + k];
        sec[k] = dx > 0 ? (Y[a + k + 1] - Y[a + k]) / dx : 0;
    }
    tan[0] = sec[0];
    tan[n - 1] = sec[n - 2];
    for (let k = 1; k < n - 1; ++k)
        tan[k] = sec[k - 1] * sec[k] > 0 ? (sec[k - 1] + sec[k]) / 2 : 0;
    for (let k = 0; k < n - 1; ++k) {
        if (sec[k] === 0) {
            tan[k] = 0;
            tan[k + 1] = 0;
            continue;
        }
        if (tan[k] / sec[k] > 3)
            tan[k] = 3 * sec[k];
        if (tan[k + 1] / sec[k] > 3)
            tan[k + 1] = 3 * sec[k];
    }
    for (let k = 0; k < n - 1; ++k) {
        const x0 = X[a + k], y0 = Y[a + k], x1 = X[a + k + 1], y1 = Y[a + k + 1];
        const h = (x1 - x0) / 3;
        ctx.bezierCurveTo(x0 + h, y0 + tan[k] * h, x1 - h, y1 - tan[k + 1] * h, x1, y1);
    }
}

// A curve through X, Y from a to b: open, or closed down to `floor` at both ends.
function curvePath(ctx, X, Y, a, b, floor) {
    ctx.beginPath();
    if (floor === undefined) {
        ctx.moveTo(X[a], Y[a]);
    } else {
        ctx.moveTo(X[a], floor);
        ctx.lineTo(X[a], Y[a]);
    }
    smoothThrough(ctx, X, Y, a, b);
    if (floor !== undefined) {
        ctx.lineTo(X[b - 1], floor);
        ctx.closePath();
    }
}

function stroke(ctx, colour, width, dash) {
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    if (dash)
        ctx.setLineDash(dash);
    ctx.stroke();
    if (dash)
        ctx.setLineDash([]);
}

// The axes of a spectrum plot: where a frequency and a level land, and the display tilt.
function plotAxes(view, px, py, pw, ph) {
    const lo = view.freqLo, hi = view.freqHi, top = view.rangeHi, bottom = view.rangeLo;
    const perLog = pw / Math.log(hi / lo);
    return {
        lo, hi, top, bottom, px, py, pw, ph,
        xOf: (f) => px + perLog * Math.log(f / lo),
        yOf: (v) => py + ph * clamp((top - v) / (top - bottom), 0, 1),
        tilt: (f) => view.slope * Math.log2(f / 1000),
    };
}

function frequencyGrid(ctx, ax, y, h, strong, weak) {
    for (let d = 10; d <= 10000; d *= 10)
        for (let k = 1; k <= 9; ++k) {
            const f = k * d;
            if (f < ax.lo || f > ax.hi)
                continue;
            ctx.fillStyle = k === 1 || k === 2 || k === 5 ? strong : weak;
            ctx.fillRect(Math.floor(ax.xOf(f)), y, 1, h);
        }
}

function levelLines(ax, each) {
    const step = levelStep(ax.top - ax.bottom);
    for (let v = Math.floor(ax.top / step) * step; v >= ax.bottom - 0.01; v -= step) {
        const r = Math.abs(v) / (2 * step);
        each(v, ax.yOf(v), Math.abs(r - Math.round(r)) * 2 * step < 0.01);
    }
}

function gridLines(ctx, ax) {
    frequencyGrid(ctx, ax, ax.py, ax.ph, rgba(COLOURS.wheat, 0.1), rgba(COLOURS.wheat, 0.045));
    levelLines(ax, (v, y, major) => {
        ctx.fillStyle = rgba(COLOURS.wheat, major ? 0.1 : 0.045);
        ctx.fillRect(ax.px, Math.floor(y), ax.pw, 1);
    });
}

function gridLabels(ctx, ax, boxX) {
    font(ctx, 10, false);
    ctx.fillStyle = COLOURS.dim;
    levelLines(ax, (v, y, major) => {
        if (major)
            text(ctx, fmtDb(v, 0), boxX, y - 7, 30, 14, "r");
    });
    const onlyDecades = ax.pw / Math.log10(ax.hi / ax.lo) < 100;
    for (const f of [10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
        if (f < ax.lo || f > ax.hi || (onlyDecades && ![10, 100, 1000, 10000].includes(f)))
            continue;
        text(ctx, f >= 1000 ? f / 1000 + "k" : String(f), ax.xOf(f) - 20, ax.py + ax.ph + 3, 40, 13, "c");
    }
}

// The selected warning's band, when that warning is active in the frame: [lo, hi] or null.
function selectedBand(frame) {
    const k = S.selected;
    if (k < 0 || !frame || !((frame.active >> k) & 1))
        return null;
    const { lo, hi } = frame.warns[k];
    return hi > lo ? [lo, hi] : null;
}

function warningBand(ctx, ax, band) {
    const x0 = ax.xOf(Math.max(ax.lo, band[0])), x1 = ax.xOf(Math.min(ax.hi, band[1]));
    ctx.fillStyle = rgba(COLOURS.brick, 0.12);
    ctx.fillRect(x0, ax.py, x1 - x0, ax.ph);
    ctx.fillStyle = rgba(COLOURS.brick, 0.6);
    ctx.fillRect(Math.floor(x0), ax.py, 1, ax.ph);
    ctx.fillRect(Math.floor(x1), ax.py, 1, ax.ph);
}

// A picture of one part of the canvas at the canvas's own pixels, painted again only when its key (or
// the canvas's transform) changes, and otherwise copied: for the parts that cost much to draw and
// change far less often than the frames come.
function cachedPicture(ctx, picture, x, y, w, h, key, paint) {
    const m = ctx.getTransform();
    const x0 = Math.floor(m.a * x + m.e), y0 = Math.floor(m.d * y + m.f);
    const x1 = Math.ceil(m.a * (x + w) + m.e), y1 = Math.ceil(m.d * (y + h) + m.f);
    if (x1 <= x0 || y1 <= y0)
        return;
    const fullKey = [m.a, m.d, m.e, m.f, x, y, w, h, key].join(" ");
    if (picture.key !== fullKey) {
        picture.key = fullKey;
        if (!picture.canvas) {
            picture.canvas = document.createElement("canvas");
            picture.context = picture.canvas.getContext("2d", { alpha: !picture.opaque });
        }
        picture.canvas.width = x1 - x0;
        picture.canvas.height = y1 - y0;
        picture.context.setTransform(m.a, 0, 0, m.d, m.e - x0, m.f - y0);
        paint(picture.context);
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(picture.canvas, x0, y0);
    ctx.restore();
}

// A number for each object drawn from, so that a picture's key can name the object it shows.
const objectNumbers = new WeakMap();
let lastObjectNumber = 0;
function numberOf(object) {
    if (!object)
        return 0;
    if (!objectNumbers.has(object))
        objectNumbers.set(object, ++lastObjectNumber);
    return objectNumbers.get(object);
}

// Under the live curves: the plot's background, grid, warning band and stored traces. It changes with
// a traces or offsets event, a new view or another band; stroking thirty stored curves costs more than
// all the rest of a frame.
const plotPicture = { opaque: true };

function plotBackdrop(ctx, ax, view, traces, band) {
    const key = [numberOf(traces), view.freqLo, view.freqHi, view.rangeLo, view.rangeHi, view.slope, band].join(" ");
    cachedPicture(ctx, plotPicture, ax.px, ax.py, ax.pw, ax.ph, key, (pc) => {
        pc.fillStyle = COLOURS.panel;
        pc.fillRect(ax.px - 1, ax.py - 1, ax.pw + 2, ax.ph + 2);
        gridLines(pc, ax);
        if (band)
            warningBand(pc, ax, band);
        if (traces) {
            pc.beginPath();
            pc.rect(Math.round(ax.px), Math.round(ax.py), Math.round(ax.pw), Math.round(ax.ph));
            pc.clip();
            pc.lineJoin = "round";
            traceCurves(pc, ax, traces);
        }
    });
}

function traceCurves(ctx, ax, traces) {
    const { x: X, y: Y } = points(GRID_POINTS);
    const floor = ax.py + ax.ph;
    for (const e of traces.list) {
        const n = Math.min(e.db.length, GRID_POINTS);
        for (let i = 0; i < n; ++i) {
            const f = gridHz(i);
            X[i] = ax.xOf(f);
            Y[i] = typeof e.db[i] === "number" ? ax.yOf(e.db[i] + e.off + ax.tilt(f)) : NaN;
        }
        const op = clamp(e.op, 0, 1);
        for (let a = 0; a < n;) {
            if (Number.isNaN(Y[a])) {
                ++a;
                continue;
            }
            let b = a;
            while (b < n && !Number.isNaN(Y[b]))
                ++b;
            if (traces.filled) {
                curvePath(ctx, X, Y, a, b, floor);
                ctx.fillStyle = rgba(e.col, 0.1 * op);
                ctx.fill();
            }
            curvePath(ctx, X, Y, a, b);
            stroke(ctx, rgba(e.col, op), e.star ? 2.6 : 1.5);
            a = b;
        }
    }
}

// The live curves of the frame on the view's band frequencies.
function liveCurves(ctx, ax, view, frame) {
    const hz = view.hz;
    const m = Math.min(hz.length, frame.n);
    if (m < 1)
        return;
    const { x: X, y: Y } = points(m);
    const tilt = new Float64Array(m);
    for (let k = 0; k < m; ++k) {
        X[k] = ax.xOf(hz[k]);
        tilt[k] = ax.tilt(hz[k]);
    }
    const floor = ax.py + ax.ph;
    const place = (values) => {
        for (let k = 0; k < m; ++k)
            Y[k] = ax.yOf(values[k] + tilt[k]);
    };

    if (frame.multi.length > 0) {
        for (let i = frame.multi.length - 1; i >= 0; --i) {
            place(frame.multi[i].db);
            curvePath(ctx, X, Y, 0, m);
            stroke(ctx, MULTI_COLOURS[frame.multi[i].source] || COLOURS.wheat, 1.5);
        }
    } else {
        if (frame.db2) {
            place(frame.db2);
            if (view.filled) {
                curvePath(ctx, X, Y, 0, m, floor);
                ctx.fillStyle = rgba(COLOURS.sage, 0.16);
                ctx.fill();
            }
            curvePath(ctx, X, Y, 0, m);
            stroke(ctx, rgba(COLOURS.sage, 0.85), 1.2);
        }
        place(frame.db);
        if (view.filled) {
            curvePath(ctx, X, Y, 0, m, floor);
            const g = ctx.createLinearGradient(0, ax.py, 0, floor);
            g.addColorStop(0, rgba(COLOURS.wheat, 0.28));
            g.addColorStop(1, rgba(COLOURS.wheat, 0.02));
            ctx.fillStyle = g;
            ctx.fill();
        }
        curvePath(ctx, X, Y, 0, m);
        stroke(ctx, COLOURS.wheat, 1.5);
    }

    if (frame.mask) {
        place(frame.mask);
        curvePath(ctx, X, Y, 0, m, floor);
        ctx.fillStyle = rgba(COLOURS.panel, 0.72);
        ctx.fill();
        curvePath(ctx, X, Y, 0, m);
        stroke(ctx, rgba(COLOURS.text, 0.65), 1.2, [5, 4]);
    }
    if (frame.second && frame.multi.length === 0) {
        place(frame.second);
        curvePath(ctx, X, Y, 0, m);
        stroke(ctx, rgba(COLOURS.bone, 0.55), 0.8);
    }
}

function legend(ctx, ax, traces) {
    const ordered = [];
    let sections = [];
    for (const e of traces.list) {
        if (e.sec) {
            sections.push(e);
        } else {
            ordered.push(e, ...sections);
            sections = [];
        }
    }
    ordered.push(...sections);
    const count = ordered.length;
    if (count === 0)
        return;
    const lines = legendLines(count, ax.ph);
    const shown = lines < count ? lines - 1 : count;
    const more = "+" + (count - shown);

    font(ctx, 9.5, true);
    let widest = lines < count ? ctx.measureText(more).width + 20 : 0;
    for (let i = 0; i < shown; ++i)
        widest = Math.max(widest, ctx.measureText(ordered[i].name).width + (ordered[i].sec ? 28 : 20));
    const width = Math.min(widest + 4, 0.45 * ax.pw, 200);
    fillRound(ctx, ax.px + 4, ax.py + 4, width, 13 * lines + 6, 4, rgba(COLOURS.bg, 0.72));

    const right = ax.px + 4 + width - 3;
    for (let i = 0; i < shown; ++i) {
        const e = ordered[i];
        const y = ax.py + 7 + 13 * i;
        const sx = ax.px + 8 + (e.sec ? 8 : 0);
        ctx.fillStyle = rgba(e.col, Math.max(0.35, clamp(e.op, 0, 1)));
        if (e.star)
            ctx.fillRect(sx, y + 3, 9, 7);
        else
            ctx.fillRect(sx, y + 4, 9, 5);
        ctx.fillStyle = COLOURS.text;
        text(ctx, fitted(ctx, e.name, right - sx - 13), sx + 13, y, right - sx - 13, 13);
    }
    if (shown < count) {
        ctx.fillStyle = COLOURS.dim;
        text(ctx, more, ax.px + 8, ax.py + 7 + 13 * shown, width - 8, 13);
    }
}

function spectrum(ctx, x, y, w, h) {
    fillRound(ctx, x, y, w, h, 6, COLOURS.panel);
    const view = S.view, frame = S.frame;
    if (!view || w - 42 <= 0 || h - 24 <= 0)
        return;
    const ax = plotAxes(view, x + 34, y + 6, w - 42, h - PLOT_MARGIN_V);
    keepPart(ctx, "plot", ax.px, ax.py, ax.pw, ax.ph);
    const traces = S.showTraces && S.traces && S.traces.list.length > 0 ? S.traces : null;
    plotBackdrop(ctx, ax, view, traces, selectedBand(frame));
    gridLabels(ctx, ax, x);

    if (frame) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(Math.round(ax.px), Math.round(ax.py), Math.round(ax.pw), Math.round(ax.ph));
        ctx.clip();
        ctx.lineJoin = "round";
        liveCurves(ctx, ax, view, frame);
        ctx.restore();
    }
    if (traces)
        legend(ctx, ax, traces);

    const ix = ax.px + 10, iy = ax.py + 8, iw = ax.pw - 20, ih = ax.ph - 16;
    if (frame && frame.mask) {
        font(ctx, 10, true);
        ctx.fillStyle = COLOURS.dim;
        const long = say("model");
        text(ctx, ctx.measureText(long).width <= iw ? long : say("modelShort"), ix, iy, iw, ih, "l", "b");
    }
    if (view.freeze) {
        font(ctx, 10.5, true);
        ctx.fillStyle = COLOURS.wheat;
        text(ctx, say("frozen"), ix, iy, iw, ih, "r", "t");
    }
}

// The strip's header: "A name − B name" at the left, the scale at the right and the level match
// left of it when there is room.
function stripHeader(ctx, strip, range, x, y, w) {
    const delta = S.traces && S.traces.delta;
    const scale = "±" + range + " dB";
    // The operand names as shown: their text, and whether it lost characters to "…".
    const names = delta ? [{ base: delta.a, cut: false }, { base: delta.b, cut: false }] : [];
    const shown = (n) => n.base + (n.cut ? "…" : "");
    const namesWidth = () =>
        delta ? ["A ", shown(names[0]), " − ", "B ", shown(names[1])].reduce((s, t) => s + ctx.measureText(t).width, 0) : 0;
    let size = 10;
    font(ctx, size, true);
    while (namesWidth() + ctx.measureText(scale).width + 12 > w && size > 8) {
        size -= 0.5;
        font(ctx, size, true);
    }
    const scaleWidth = ctx.measureText(scale).width;
    while (delta && namesWidth() + scaleWidth + 12 > w && (names[0].base.length > 3 || names[1].base.length > 3)) {
        const longer = shown(names[0]).length >= shown(names[1]).length ? names[0] : names[1];
        longer.base = longer.base.slice(0, -2);
        longer.cut = true;
    }

    ctx.fillStyle = COLOURS.dim;
    text(ctx, scale, x, y, w, 14, "r");

    const room = w - scaleWidth - namesWidth();
    if (strip.db.length > 0) {
        const v = fmtDb(strip.matched, 1);
        const match = say("matched") + (strip.matched > 0.05 ? "+" : "") + (S.lang === "en" ? v : v.replace(".", ",")) + " dB";
        const mw = ctx.measureText(match).width;
        if (mw < room - 60) {
            ctx.fillStyle = !delta || delta.liveB ? COLOURS.text : delta.colB;
            text(ctx, match, x + w - scaleWidth - 12 - mw, y, mw, 14);
        }
    }

    if (!delta)
        return;
    let at = x;
    for (const [t, c] of [["A ", COLOURS.dim], [shown(names[0]), delta.liveA ? COLOURS.text : delta.colA],
                          [" − ", COLOURS.text], ["B ", COLOURS.dim], [shown(names[1]), delta.liveB ? COLOURS.text : delta.colB]]) {
        ctx.fillStyle = c;
        text(ctx, t, at, y, 0, 14);
        at += ctx.measureText(t).width;
    }
}

// The delta strip A - B under the spectrum, across the box x..x+w; its curve area spans the plot.
function deltaStrip(ctx, x, w, y, h) {
    const strip = S.frame.strip, view = S.view, delta = S.traces && S.traces.delta;
    const range = stripRange(strip.range);
    const ax = plotAxes(view, x + 34, y + 18, w - 42, h - 24);
    const { px, py: ay, pw, ph: ah } = ax;
    const zero = ay + ah / 2;
    const yv = (v) => zero - (clamp(v, -range, range) / range) * (ah / 2);

    fillRound(ctx, x, y, w, h, 6, COLOURS.panel);
    keepPart(ctx, "strip", x, y, w, h);
    if (pw <= 0 || ah <= 0)
        return;
    frequencyGrid(ctx, ax, ay, ah, rgba(COLOURS.wheat, 0.08), rgba(COLOURS.wheat, 0.035));
    font(ctx, 10, false);
    for (const v of [range / 2, 0, -range / 2]) {
        ctx.fillStyle = rgba(COLOURS.wheat, v === 0 ? 0.35 : 0.12);
        ctx.fillRect(px, Math.floor(yv(v)), pw, 1);
        ctx.fillStyle = COLOURS.dim;
        text(ctx, v > 0 ? "+" + v : fmtDb(v, 0), x, yv(v) - 7, 30, 14, "r");
    }
    stripHeader(ctx, strip, range, px, y + 3, pw);

    const c = strip.db.length;
    if (c === 0) {
        font(ctx, 11, false);
        ctx.fillStyle = COLOURS.dim;
        text(ctx, say("waitingAudio"), px, ay, pw, ah, "c");
        return;
    }

    const { x: X, y: Y } = points(c);
    for (let j = 0; j < c; ++j) {
        const f = gridHz(j);
        const v = strip.db[j];
        X[j] = ax.xOf(f);
        Y[j] = Number.isNaN(v) || f < ax.lo || f > ax.hi ? NaN : yv(v);
    }
    const colA = delta ? delta.colA : COLOURS.wheat, colB = delta ? delta.colB : COLOURS.wheat;
    const alphaA = delta && delta.liveA ? 0.35 : 0.45, alphaB = delta && delta.liveB ? 0.35 : 0.45;
    const runs = [];
    for (let a = 0; a < c;) {
        if (Number.isNaN(Y[a])) {
            ++a;
            continue;
        }
        let b = a;
        while (b < c && !Number.isNaN(Y[b]))
            ++b;
        runs.push([a, b]);
        a = b;
    }
    for (const [side, colour, alpha] of [[-1, colA, alphaA], [1, colB, alphaB]]) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(px, side < 0 ? ay : zero, pw, ah / 2);
        ctx.clip();
        ctx.fillStyle = rgba(colour, alpha);
        for (const [a, b] of runs) {
            curvePath(ctx, X, Y, a, b, zero);
            ctx.fill();
        }
        ctx.restore();
    }
    ctx.lineJoin = "round";
    for (const [a, b] of runs) {
        curvePath(ctx, X, Y, a, b);
        stroke(ctx, COLOURS.bone, 1.3);
    }
    ctx.fillStyle = COLOURS.brick;
    for (const [a, b] of runs)
        for (let j = a; j < b; ++j) {
            const v = strip.db[j];
            if (v > range)
                ctx.fillRect(X[j] - 2.5, ay, 5, 3);
            else if (v < -range)
                ctx.fillRect(X[j] - 2.5, ay + ah - 3, 5, 3);
        }
}

// The spectrum box: the spectrum, and the delta strip at its bottom when the frame carries one (at its
// least height when `leastStrip`).
function spectrumArea(ctx, x, y, w, h, leastStrip = false) {
    if (S.showTraces && S.view && S.frame && S.frame.strip) {
        const sh = stripHeight(h, leastStrip);
        spectrum(ctx, x, y, w, h - sh - STRIP_GAP);
        deltaStrip(ctx, x, w, y + h - sh, sh);
    } else {
        spectrum(ctx, x, y, w, h);
    }
}

function scope(ctx, x, y) {
    fillRound(ctx, x, y, 170, 150, 6, COLOURS.panel);
    const frame = S.frame;
    const cx = x + 85, cy = y + 58, half = 52;

    ctx.fillStyle = rgba(COLOURS.wheat, 0.08);
    ctx.fillRect(Math.floor(cx), cy - half, 1, 2 * half);
    ctx.fillRect(cx - half, Math.floor(cy), 2 * half, 1);
    ctx.beginPath();
    ctx.moveTo(cx - half, cy - half);
    ctx.lineTo(cx + half, cy + half);
    ctx.moveTo(cx + half, cy - half);
    ctx.lineTo(cx - half, cy + half);
    stroke(ctx, rgba(COLOURS.wheat, 0.08), 1);

    font(ctx, 9, true);
    ctx.fillStyle = COLOURS.dim;
    text(ctx, "L", cx - half, cy - half, 14, 12, "c");
    text(ctx, "R", cx + half - 14, cy - half, 14, 12, "c");
    text(ctx, "M", cx + 3, cy - half, 14, 12);

    const stereo = frame && frame.stereo;
    if (frame && !stereo) {
        font(ctx, 14, true);
        text(ctx, "MONO", cx - half, cy - half, 2 * half, 2 * half, "c");
    } else if (frame) {
        const k = S.scopeGain / 127;
        const sc = frame.scope;
        ctx.beginPath();
        for (let i = 0; i + 1 < sc.length; i += 2) {
            const px = cx - clamp(sc[i + 1] * k, -1, 1) * half;
            const py = cy - clamp(sc[i] * k, -1, 1) * half;
            ctx.rect(px - 0.6, py - 0.6, 1.2, 1.2);
        }
        ctx.fillStyle = rgba(COLOURS.wheat, 0.45);
        ctx.fill();
    }

    fillRound(ctx, x + 10, y + 120, 150, 8, 4, COLOURS.panel2);
    if (stereo) {
        const mid = x + 85, end = mid + clamp(frame.corr, -1, 1) * 75;
        fillRound(ctx, Math.min(mid, end), y + 120, Math.abs(end - mid) + 2, 8, 4,
                  frame.corr >= 0 ? COLOURS.wheat : COLOURS.brick);
    }
    for (const [name, right] of [["corr", false], ["lows", true]]) {
        const [, value, colour] = reading(name, frame, S.view);
        font(ctx, 9.5, true);
        const label = say(name);
        const lw = ctx.measureText(label).width + 5;
        font(ctx, 10.5, true);
        const vw = ctx.measureText(value).width;
        const at = right ? x + 160 - lw - vw : x + 10;
        ctx.fillStyle = colour;
        text(ctx, value, at + lw, y + 128, vw, 18);
        font(ctx, 9.5, true);
        ctx.fillStyle = COLOURS.dim;
        text(ctx, label, at, y + 128, lw, 18);
    }
}

const radarPicture = {};

// The loudness radar in a square of `size` at x, y: short-term loudness of the last turn against the
// target, integrated as the outer arc, DR in the middle.
function radar(ctx, x, y, size) {
    const view = S.view, frame = S.frame;
    const target = view ? view.lufsTarget : -14, tolerance = view ? view.lufsTolerance : 1;
    const cx = x + size / 2, cy = y + size / 2;
    const outer = size / 2 - 1, ring = outer - 5, r = ring - 5;
    if (r <= 0)
        return;
    const reach = (l) => clamp((l - target + 24) / 33, 0, 1);
    const radius = (l) => r * (0.34 + 0.66 * reach(l));
    const tone = (l) => (l > target + tolerance ? 2 : l < target - tolerance ? 0 : 1);
    const toneColour = (t, a) => (t === 2 ? rgba(COLOURS.brick, a) : rgba(COLOURS.wheat, t === 0 ? 0.4 * a : a));
    const at = (rho, angle) => [cx + rho * Math.sin(angle), cy - rho * Math.cos(angle)];

    const slots = frame ? frame.radar : null;
    const n = slots ? slots.length : 0;
    // The rings, spokes, wedges and sweep change only when a slot is written (the sweep moves on).
    let weight = 0;
    for (let i = 0; i < n; ++i)
        weight += (i + 1) * slots[i];
    const key = [target, tolerance, n, frame ? frame.radarPos : 0, weight].join(" ");
    cachedPicture(ctx, radarPicture, x, y, size, size, key, (pc) => {
        for (const lu of [-18, -12, -6, 0, 6]) {
            pc.beginPath();
            pc.arc(cx, cy, radius(target + lu), 0, 2 * Math.PI);
            stroke(pc, rgba(COLOURS.wheat, lu === 0 ? 0.32 : 0.07), lu === 0 ? 1.2 : 0.8);
        }
        pc.beginPath();
        for (let k = 0; k < 8; ++k) {
            const a = (k * Math.PI) / 4;
            pc.moveTo(...at(0.34 * r, a));
            pc.lineTo(...at(r, a));
        }
        stroke(pc, rgba(COLOURS.wheat, 0.05), 0.8);

        if (n > 0) {
            const pos = ((frame.radarPos % n) + n) % n;
            const inner = 0.34 * r;
            const wedge = (i, v) => {
                const a0 = (2 * Math.PI * i) / n, a1 = (2 * Math.PI * (i + 1)) / n, rho = radius(v);
                const s0 = Math.sin(a0), c0 = Math.cos(a0), s1 = Math.sin(a1), c1 = Math.cos(a1);
                pc.moveTo(cx + inner * s0, cy - inner * c0);
                pc.lineTo(cx + rho * s0, cy - rho * c0);
                pc.lineTo(cx + rho * s1, cy - rho * c1);
                pc.lineTo(cx + inner * s1, cy - inner * c1);
                pc.closePath();
            };
            // Oldest to newest, so that wedges of one colour and one (8-bit) alpha share one fill.
            let style = -1;
            const flush = () => {
                if (style >= 0) {
                    pc.fillStyle = toneColour(style >> 8, (style & 255) / 255);
                    pc.fill();
                }
            };
            for (let k = 0; k < n; ++k) {
                const i = (pos + k) % n;
                const v = slots[i];
                if (!(v > -99))
                    continue;
                const next = (tone(v) << 8) | Math.round(radarAlpha(i, pos, n) * 255);
                if (next !== style) {
                    flush();
                    style = next;
                    pc.beginPath();
                }
                wedge(i, v);
            }
            flush();

            const sweep = (2 * Math.PI * pos) / n;
            pc.beginPath();
            pc.moveTo(...at(inner, sweep));
            pc.lineTo(...at(ring, sweep));
            stroke(pc, rgba(COLOURS.wheat, 0.7), 1.2);
        }
    });

    ctx.beginPath();
    ctx.arc(cx, cy, outer - 2.5, 0, 2 * Math.PI);
    stroke(ctx, COLOURS.panel2, 3);
    if (frame && frame.integrated > -70) {
        ctx.beginPath();
        ctx.arc(cx, cy, outer - 2.5, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * reach(frame.integrated));
        ctx.lineCap = "round";
        stroke(ctx, toneColour(tone(frame.integrated), 1), 3);
        ctx.lineCap = "butt";
    }

    ctx.beginPath();
    ctx.arc(cx, cy, 0.33 * r, 0, 2 * Math.PI);
    ctx.fillStyle = COLOURS.panel;
    ctx.fill();
    const bx = cx - 0.45 * r, by = cy - 0.31 * r, bw = 0.9 * r, bh = 0.62 * r;
    const dr = frame ? frame.dr : -100;
    font(ctx, 15, true);
    ctx.fillStyle = dr > -99 ? COLOURS.text : COLOURS.dim;
    text(ctx, dr > -99 ? "DR" + Math.round(dr) : "DR", bx, by, bw, 0.62 * bh, "c", "b");
    font(ctx, 8.5, true);
    ctx.fillStyle = COLOURS.dim;
    text(ctx, dr > -99 ? dr.toFixed(1) : "—", bx, by + 0.62 * bh, bw, 0.38 * bh, "c", "t");
    text(ctx, (view ? view.radarMinutes : 5) + " min", x + 2, y + 2, size - 4, size - 4, "r", "b");
}

function meters(ctx, x, y) {
    fillRound(ctx, x, y, 480, 150, 6, COLOURS.panel);
    radar(ctx, x + 6, y + 5, 140);
    const cells = [["peak", "truePeak", "rms"], ["integrated", "plr", "shortTerm"]];
    const cw = 310 / 3;
    cells.forEach((row, r) => row.forEach((name, c) => {
        const [, value, colour] = reading(name, S.frame, S.view);
        const cx = x + 162 + c * cw, cy = y + 8 + r * 56;
        font(ctx, 9.5, true);
        ctx.fillStyle = COLOURS.dim;
        text(ctx, say(name), cx, cy, cw, 14);
        font(ctx, 22, true);
        ctx.fillStyle = colour;
        text(ctx, value, cx, cy + 14, cw, 28);
    }));
}

function historyLine(ctx, e, x, y, w, h, newest, titles) {
    font(ctx, 10, true);
    ctx.fillStyle = COLOURS.dim;
    text(ctx, fmtClock(e.t), x, y, 38, h);
    font(ctx, 11, false);
    ctx.fillStyle = newest ? COLOURS.brickHi : rgba(COLOURS.text, 0.8);
    const value = fmtWarnValue(e.w, e.v);
    const vb = Math.min(w - 38, 90);
    text(ctx, value, x + w - vb, y, vb, h, "r");
    const room = w - 38 - ctx.measureText(value).width - 8;
    const title = typeof e.title === "string" && e.title ? e.title : titles[e.w] || "";
    if (room > 0)
        text(ctx, fitted(ctx, title, room), x + 38, y, room, h);
}

// The warning chips and the history below them. `hit` maps this panel's units to canvas units, so
// that a press finds the chip it fell on.
function warnings(ctx, x, y, w, h, hit) {
    fillRound(ctx, x, y, w, h, 6, COLOURS.panel);
    font(ctx, 9.5, true);
    ctx.fillStyle = COLOURS.dim;
    text(ctx, say("warn"), x + 14, y + 10, w - 28, 14);

    const frame = S.frame;
    const titles = (S.view && Array.isArray(S.view.warnTitles) && S.view.warnTitles) || [];
    let cx = 14, cy = 28, bottom = 46, chips = 0;
    for (let k = 0; k < 6; ++k) {
        if (!frame || !((frame.active >> k) & 1))
            continue;
        const title = String(titles[k] ?? "");
        const cw = ctx.measureText(title).width + 16;
        if (cx + cw > w - 14 && cx > 14) {
            cx = 14;
            cy += 21;
        }
        const selected = S.selected === k;
        fillRound(ctx, x + cx, y + cy, cw, 18, 9, selected ? COLOURS.brick : rgba(COLOURS.brick, 0.16));
        ctx.fillStyle = selected ? COLOURS.bg : COLOURS.brickHi;
        text(ctx, title, x + cx, y + cy, cw, 18, "c");
        drawn.chips.push({ warn: k, x: hit.ox + hit.k * (x + cx), y: hit.oy + hit.k * (y + cy), w: hit.k * cw, h: hit.k * 18 });
        bottom = Math.max(bottom, cy + 18);
        cx += cw + 5;
        ++chips;
    }
    if (chips === 0) {
        font(ctx, 12.5, false);
        ctx.fillStyle = COLOURS.text;
        text(ctx, say("allClear"), x + 14, y + 30, w - 28, 22);
    }

    const events = Array.isArray(S.history) ? S.history : [];
    let ly = y + bottom + 4;
    font(ctx, 9, true);
    ctx.fillStyle = COLOURS.dim;
    text(ctx, say("hist") + (events.length ? "  (" + events.length + ")" : ""), x + 14, ly, w - 28, 13);
    ly += 13;
    if (events.length === 0) {
        font(ctx, 11, false);
        text(ctx, say("noWarnings"), x + 14, ly, w - 28, 16);
        return;
    }
    for (let i = events.length - 1; i >= 0 && ly + 14 <= y + h - 6; --i, ly += 14)
        historyLine(ctx, events[i], x + 14, ly, w - 28, 14, i === events.length - 1, titles);
}

// The warning history over the whole spectrum box (HISTORY on): three columns, newest first.
function historyPanel(ctx, x, y, w, h) {
    fillRound(ctx, x, y, w, h, 6, COLOURS.panel);
    const events = Array.isArray(S.history) ? S.history : [];
    const titles = (S.view && Array.isArray(S.view.warnTitles) && S.view.warnTitles) || [];
    font(ctx, 11, true);
    ctx.fillStyle = COLOURS.dim;
    text(ctx, say("warningHistory") + (events.length ? "  (" + events.length + ")" : ""), x + 20, y + 14, w - 40, 14, "l", "t");
    if (events.length === 0) {
        font(ctx, 13, false);
        text(ctx, say("noWarnings"), x + 20, y + 44, w - 40, 16, "l", "t");
        return;
    }
    const colW = (w - 40) / 3, perColumn = Math.max(0, Math.floor((h - 60) / 18));
    for (let k = 0; k < events.length && k < 3 * perColumn; ++k) {
        const i = events.length - 1 - k;
        const column = Math.floor(k / perColumn), row = k % perColumn;
        historyLine(ctx, events[i], x + 20 + column * colW, y + 44 + row * 18, colW - 12, 18, k === 0, titles);
    }
}

const RADAR_TILE = "radar";
let valueWidthPer100 = 0;

// Large readings in tiles: the first across the whole width, the others in rows of `columns`.
function tiles(ctx, X, Y, W, H, cells, columns, p) {
    if (valueWidthPer100 === 0) {
        fontPx(ctx, 100, true);
        valueWidthPer100 = ctx.measureText("−88.8").width;
    }
    const kv = 100 / valueWidthPer100;
    const rows = Math.ceil((cells.length - 1) / columns);
    const hh = (1.3 * H) / (rows + 1.3);
    const cellW = W / columns, cellH = rows > 0 ? (H - hh) / rows : 0;
    const size = (w, h) => Math.max(1, Math.min(0.5 * h, (w - 2.2 * p) * kv));
    const vh = rows > 0 ? size(cellW, cellH) : size(W, hh);
    const lh = Math.min(0.2 * (rows > 0 ? cellH : hh), 0.42 * vh);
    keepPart(ctx, "readings", X, Y, W, H);
    tile(ctx, cells[0], X, Y, W, hh, size(W, hh), lh, p);
    for (let i = 1; i < cells.length; ++i) {
        const r = Math.floor((i - 1) / columns), c = (i - 1) % columns;
        tile(ctx, cells[i], X + c * cellW, Y + hh + r * cellH, cellW, cellH, vh, lh, p);
    }
}

// The pictures of the reading tiles, by reading: a tile whose value did not change since the last
// drawing is copied rather than painted again (large text costs most to paint after the curves).
const tilePictures = new Map();

function tile(ctx, cell, x, y, w, h, valueSize, lh, p) {
    if (cell === RADAR_TILE) {
        fillRound(ctx, x + p / 2, y + p / 2, w - p, h - p, 8, COLOURS.panel);
        const s = Math.min(w, h) - p;
        if (s <= 0)
            return;
        ctx.save();
        ctx.translate(x + (w - s) / 2, y + (h - s) / 2);
        ctx.scale(s / 140, s / 140);
        radar(ctx, 0, 0, 140);
        ctx.restore();
        return;
    }
    const [, value, colour] = reading(cell, S.frame, S.view);
    const label = say(cell), room = w - 2.2 * p;
    if (!tilePictures.has(cell))
        tilePictures.set(cell, { opaque: true });
    cachedPicture(ctx, tilePictures.get(cell), x, y, w, h, [label, value, colour, valueSize, lh, p].join(" "), (pc) => {
        pc.save();
        pc.setTransform(1, 0, 0, 1, 0, 0);
        pc.fillStyle = COLOURS.bg;
        pc.fillRect(0, 0, pc.canvas.width, pc.canvas.height);
        pc.restore();
        fillRound(pc, x + p / 2, y + p / 2, w - p, h - p, 8, COLOURS.panel);
        if (room <= 0 || lh <= 0)
            return;
        fontPx(pc, lh, true);
        const lw = pc.measureText(label).width;
        if (lw > room)
            fontPx(pc, (lh * room) / lw, true);
        pc.fillStyle = COLOURS.dim;
        text(pc, label, x + 1.1 * p, y + p, room, lh);
        fontPx(pc, valueSize, true);
        pc.fillStyle = colour;
        text(pc, value, x + 1.1 * p, y + p + lh, room, h - 2 * p - lh);
    });
}

// The canvas message of the connection, or "" for none.
function canvasMessage() {
    if (S.current)
        return S.view ? "" : say("connecting");
    if (S.listState !== "ok")
        return "";
    return say(S.list.length > 0 ? "pick" : "noInstance");
}

function drawFull(ctx, cv, g) {
    const { CW, CH, DW, DH } = g;
    ctx.setTransform(cv.width / DW, 0, 0, cv.height / DH, 0, 0);
    ctx.fillStyle = COLOURS.bg;
    ctx.fillRect(0, 0, DW, DH);
    if (art.emblem)
        ctx.drawImage(art.emblem, 14, 9, 28, 28);
    ctx.fillStyle = COLOURS.text;
    font(ctx, 17, true);
    const spaced = "letterSpacing" in ctx;
    if (spaced)
        ctx.letterSpacing = (17 * 0.14 * 0.82).toFixed(2) + "px";
    text(ctx, "GRIVO+", 52, 8, 150, 30);
    if (spaced)
        ctx.letterSpacing = "0px";

    const by = CH - 164;
    const box = [14, 48, CW - 28, CH - 222];
    if (S.showHistory)
        historyPanel(ctx, ...box);
    else
        spectrumArea(ctx, ...box);
    scope(ctx, 14, by);
    meters(ctx, 194, by);
    warnings(ctx, 684, by, CW - 698, 150, { ox: 0, oy: 0, k: 1 });

    const big = ["shortTerm", "integrated", "momentary", "truePeak", "plr", "peak", "rms", "dr", "corr"];
    if (DW - CW >= 1)
        tiles(ctx, CW - 9, 43, DW - CW, DH - 52, big, 2, 10);
    else if (DH - CH >= 1)
        tiles(ctx, 9, CH - 9, DW - 18, DH - CH, big, 4, 10);

    const message = canvasMessage();
    if (message) {
        font(ctx, 16, true);
        ctx.fillStyle = COLOURS.dim;
        text(ctx, message, ...box, "c");
    }
}

const PHONE_READINGS = ["shortTerm", "integrated", "momentary", "truePeak", "plr"];
const METERS_SIDEWAYS = ["shortTerm", "integrated", "momentary", "truePeak", "plr", "peak", "rms", "corr", "lows"];
const METERS_UPRIGHT = ["shortTerm", RADAR_TILE, "integrated", "momentary", "truePeak", "plr", "dr", "peak", "rms",
                        "corr", "lows"];

// Where the phone view puts its parts on a canvas of pw x ph CSS pixels: the readings (rectangle, cells,
// columns), the radar tile of the METERS tab held sideways, and the tab's own area with the
// magnification its drawing uses. Held sideways, the readings stop `reserve` above the bottom, where
// the hints lie, and the spectrum is magnified as much as leaves its plot SIDEWAYS_PLOT high beside a
// strip at its least height.
function phoneAreas(pw, ph, tab, reserve) {
    const landscape = pw > ph;
    if (tab === "meters")
        return landscape
            ? { landscape, radar: [0, 0, ph, ph], readings: [ph, 0, pw - ph, ph - reserve], cells: METERS_SIDEWAYS, columns: 4 }
            : { landscape, radar: null, readings: [0, 0, pw, ph], cells: METERS_UPRIGHT, columns: 2 };

    let readings, area;
    if (landscape) {
        const rw = Math.round(0.3 * pw);
        readings = [pw - rw, 0, rw, ph - reserve];
        area = [0, 0, pw - rw, ph];
    } else {
        const rh = Math.round(0.3 * ph);
        readings = [0, 0, pw, rh];
        area = [0, rh, pw, ph - rh];
    }
    const [, , cw, chh] = area;
    const k = tab === "warn" ? Math.max(1.4, Math.min(cw / 230, chh / 120, 2.2))
            : landscape ? clamp((chh - SIDEWAYS_PLOT) / (STRIP_MIN + STRIP_GAP + PLOT_MARGIN_V), 1, 1.6)
            : 1.6;
    return {
        landscape, radar: null, readings, cells: landscape ? PHONE_READINGS : PHONE_READINGS.slice(0, 4),
        columns: landscape ? 2 : 3, area, k,
    };
}

function drawPhone(ctx, cv, g) {
    const { pw, ph } = g;
    ctx.setTransform(cv.width / pw, 0, 0, cv.height / ph, 0, 0);
    ctx.fillStyle = COLOURS.bg;
    ctx.fillRect(0, 0, pw, ph);
    const message = canvasMessage();
    if (message) {
        font(ctx, 18, true);
        const mw = ctx.measureText(message).width;
        if (mw > pw - 24)
            fontPx(ctx, (18 * 0.82 * (pw - 24)) / mw, true);
        ctx.fillStyle = COLOURS.dim;
        text(ctx, message, 0, 0, pw, ph, "c");
        return;
    }

    const p = 10;
    const a = phoneAreas(pw, ph, S.tab, g.reserve);
    if (a.radar)
        tile(ctx, RADAR_TILE, ...a.radar, 0, 0, p);
    tiles(ctx, ...a.readings, a.cells, a.columns, p);
    if (!a.area)
        return;

    const [ox, oy, cw, chh] = a.area, k = a.k;
    ctx.save();
    ctx.translate(ox, oy);
    ctx.scale(k, k);
    if (S.tab === "warn")
        warnings(ctx, 0, 0, cw / k, chh / k, { ox, oy, k });
    else
        spectrumArea(ctx, 0, 0, cw / k - 6, chh / k, a.landscape);
    ctx.restore();
}

function draw(cv) {
    const g = S.geometry;
    if (!g || cv.width === 0 || cv.height === 0)
        return;
    const ctx = cv.getContext("2d");
    drawn.chips.length = 0;
    drawn.parts = {};
    ctx.save();
    if (g.phone)
        drawPhone(ctx, cv, g);
    else
        drawFull(ctx, cv, g);
    ctx.restore();
}

// ==== The page's elements ==========================================================================

const $ = (id) => document.getElementById(id);
const EL = {
    stage: $("stage"), cv: $("cv"), ptop: $("ptop"), phint: $("phint"), pbar: $("pbar"), insts: $("insts"),
    source: $("source"), freeze: $("freeze"), traces: $("traces"), hist: $("hist"), reset: $("reset"),
    mode: $("mode"), veil: $("veil"), safe: $("safe"), hints: $("hints"), hint: $("hint"),
    tabs: [...document.querySelectorAll(".tab")],
};

// Browser storage that may throw (private modes, disabled storage): read as empty, writes dropped.
const store = {
    get(key) {
        try {
            return window.localStorage.getItem(key);
        } catch (e) {
            return null;
        }
    },
    set(key, value) {
        try {
            window.localStorage.setItem(key, value);
        } catch (e) {
            // Nothing to keep it in: the page works on without it.
        }
    },
};

const isHomeScreenApp = () =>
    navigator.standalone === true || (window.matchMedia && window.matchMedia("(display-mode: standalone)").matches);

// The phone's system, for the steps that keep its screen on: an iPad asks for the desktop site and says
// it is a Mac, but a Mac has no touch screen.
function phoneSystem() {
    const agent = navigator.userAgent || "";
    if (/iPhone|iPad|iPod/.test(agent) || (/Macintosh/.test(agent) && navigator.maxTouchPoints > 1))
        return "Ios";
    return /Android/.test(agent) ? "Android" : "Other";
}

function refreshButtons() {
    EL.freeze.classList.toggle("on", !!(S.view && S.view.freeze));
    EL.traces.classList.toggle("on", S.showTraces);
    EL.hist.classList.toggle("on", S.showHistory);
    for (const t of EL.tabs)
        t.classList.toggle("on", t.dataset.tab === S.tab);
}

function texts() {
    document.documentElement.lang = S.lang;
    EL.freeze.textContent = say("freeze");
    EL.traces.textContent = say("traces");
    EL.hist.textContent = say("hist");
    EL.reset.textContent = "RESET";
    for (const t of EL.tabs)
        t.textContent = say(t.dataset.tab);
    EL.mode.textContent = say(S.phone ? "fullView" : "phoneView");
    EL.phint.querySelector("span").textContent = say("barsHint");
    EL.hint.querySelector("span").textContent = say("awake" + phoneSystem());
    const veil = S.listState === "down" ? "down" : S.listState === "forbidden" ? "forbidden"
               : S.full >= BUSY_VEIL_COUNT ? "busy" : null;
    EL.veil.textContent = veil ? say(veil) : "";
    EL.veil.classList.toggle("show", veil !== null);
    refreshButtons();
    measureHints();
}

// Where the controls and the hints live: on the design in the full view; in the phone view in the top
// and bottom bars upright, or all in the top bar held sideways.
function arrange(phone, sideways) {
    document.body.classList.toggle("phone", phone);
    document.body.classList.toggle("land", phone && sideways);
    if (!phone) {
        EL.stage.append(EL.insts, EL.mode, EL.source, EL.freeze, EL.traces, EL.hist, EL.reset);
        document.body.append(EL.hints);
    } else if (sideways) {
        EL.ptop.append(EL.insts, EL.source, EL.freeze, EL.traces, EL.reset, EL.mode);
        EL.stage.insertBefore(EL.hints, EL.pbar);
    } else {
        EL.ptop.append(EL.insts, EL.mode);
        EL.pbar.append(EL.source, EL.freeze, EL.traces, EL.reset);
        EL.stage.insertBefore(EL.hints, EL.pbar);
    }
}

function layout() {
    const stored = store.get(KEYS.view);
    const phone = stored !== null ? stored === "phone" : Math.min(window.innerWidth, window.innerHeight) < 600;
    const sideways = window.innerWidth > window.innerHeight;
    if (phone !== S.phone || sideways !== S.sideways) {
        const changed = phone !== S.phone;
        S.phone = phone;
        S.sideways = sideways;
        arrange(phone, sideways);
        if (changed)
            texts();
    }
    EL.phint.style.display = phone && !isHomeScreenApp() && store.get(KEYS.barsHint) !== "0" ? "" : "none";
    EL.hint.classList.toggle("show", awakeHintShown());

    const safe = EL.safe.getBoundingClientRect();
    const ratio = pixelRatio();
    const st = EL.stage.style;
    st.left = safe.left + "px";
    st.top = safe.top + "px";
    let g;
    if (phone) {
        st.width = safe.width + "px";
        st.height = safe.height + "px";
        st.transform = "";
        st.setProperty("--rw", Math.round(0.3 * safe.width) + "px");
        EL.cv.style.width = "";
        EL.cv.style.height = "";
        const box = EL.cv.getBoundingClientRect();
        g = { phone: true, pw: box.width, ph: box.height, reserve: 0, ratio };
        resizeCanvas(g.pw * ratio, g.ph * ratio);
    } else {
        g = { ...fullGeometry(safe.width, safe.height), ratio };
        st.width = g.DW + "px";
        st.height = g.DH + "px";
        st.transform = "scale(" + g.scale + ")";
        st.setProperty("--dx", g.CW - 1000 + "px");
        st.setProperty("--dy", g.CH - 640 + "px");
        EL.cv.style.width = g.DW + "px";
        EL.cv.style.height = g.DH + "px";
        resizeCanvas(safe.width * ratio, safe.height * ratio);
    }
    S.geometry = g;
    S.dirty = true;
    measureHints();
}

// Held sideways, the hints lie over the bottom of the readings' column, which the drawing leaves to
// them: their height changes with their texts too.
function measureHints() {
    const g = S.geometry;
    if (!g || !g.phone)
        return;
    const reserve = S.sideways ? EL.hints.getBoundingClientRect().height : 0;
    if (reserve !== g.reserve) {
        g.reserve = reserve;
        S.dirty = true;
    }
}

const pixelRatio = () => window.devicePixelRatio || 1;

function resizeCanvas(w, h) {
    const cw = Math.round(w), ch = Math.round(h);
    if (EL.cv.width !== cw || EL.cv.height !== ch) {
        EL.cv.width = cw;
        EL.cv.height = ch;
    }
}

function buildInstances() {
    const buttons = S.list.map((e) => {
        const b = document.createElement("button");
        b.className = "b" + (S.current && S.current.id === e.id ? " on" : "");
        b.textContent = e.name;
        b.addEventListener("click", () => {
            if (!S.current || S.current.id !== e.id)
                choose(e);
        });
        return b;
    });
    EL.insts.replaceChildren(...buttons);
}

// The emblem becomes the page's icon, the header's picture and, drawn on the background, the
// home-screen icon.
function loadEmblem() {
    const svg = new XMLSerializer().serializeToString($("emblem"));
    const url = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
    $("icon").href = url;
    const image = new Image();
    image.onload = () => {
        art.emblem = image;
        const c = document.createElement("canvas");
        c.width = c.height = 180;
        const g = c.getContext("2d");
        g.fillStyle = COLOURS.bg;
        g.fillRect(0, 0, 180, 180);
        g.drawImage(image, 26, 26, 128, 128);
        $("touchIcon").href = c.toDataURL("image/png");
        S.dirty = true;
    };
    image.src = url;
}

// ==== Connection ==================================================================================

const keyParameter = () => "k=" + encodeURIComponent(S.key);
const streamAddress = (id) => "stream?" + keyParameter() + "&id=" + id;
// A stream may be opened unless the pause after finding four screens watching still runs.
const mayOpenStream = () => Date.now() >= S.fullUntil;
let polling = false;

async function poll() {
    if (polling)
        return;
    polling = true;
    let state = "down", list = null, listText = null;
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), LIST_TIMEOUT_MS);
    try {
        const r = await fetch("list?" + keyParameter(), { cache: "no-store", signal: abort.signal });
        if (r.status === 403) {
            state = "forbidden";
        } else if (r.ok) {
            listText = await r.text();
            const parsed = parseJson(listText);
            if (Array.isArray(parsed)) {
                list = parsed.filter((e) => e && Number.isInteger(e.id) && typeof e.name === "string");
                state = "ok";
            }
        }
    } catch (e) {
        state = "down";
    }
    clearTimeout(timer);
    polling = false;

    if (state !== S.listState) {
        S.listState = state;
        texts();
        S.dirty = true;
    }
    if (state !== "ok")
        return;
    if (listText !== S.listText) {
        S.listText = listText;
        S.list = list;
        buildInstances();
        S.dirty = true;
    }

    const storedId = parseInt(store.get(KEYS.id), 10);
    const stored = { id: Number.isNaN(storedId) ? null : storedId, name: store.get(KEYS.name) };
    const pick = reconcile(S.list, S.current, stored, S.autoPick);
    if (pick && S.current && pick.id === S.current.id) {
        if (pick.name !== S.current.name) {
            S.current = { id: pick.id, name: pick.name };
            store.set(KEYS.name, pick.name);
        }
        if ((!S.stream || Date.now() - S.lastMessage > SILENT_STREAM_MS) && mayOpenStream())
            openStream();
    } else if (pick || S.current) {
        choose(pick);
    }
}

function choose(entry) {
    S.current = entry ? { id: entry.id, name: entry.name } : null;
    S.view = S.history = S.frame = S.hiddenFrame = S.traces = null;
    S.selected = -1;
    S.showHistory = false;
    S.scopeFirst = true;
    if (entry) {
        S.autoPick = false;
        store.set(KEYS.id, String(entry.id));
        store.set(KEYS.name, entry.name);
    }
    buildInstances();
    refreshButtons();
    // During the pause after four screens were found watching, the poll opens the stream once it ends.
    if (entry && mayOpenStream())
        openStream();
    else
        closeStream();
    S.dirty = true;
}

function closeStream() {
    if (S.stream) {
        S.stream.close();
        S.stream = null;
    }
}

// The source menu as the instance has it (nothing picked in MULTI), and the buttons.
function showInstanceState() {
    if (S.view && !S.view.multi)
        EL.source.value = S.view.source;
    else
        EL.source.selectedIndex = -1;
    refreshButtons();
}

const EVENTS = {
    view(data) {
        const v = parseJson(data);
        if (!v || typeof v !== "object" || !Array.isArray(v.hz))
            return;
        S.view = v;
        if ((v.lang === "en" || v.lang === "es") && v.lang !== S.lang) {
            S.lang = v.lang;
            store.set(KEYS.lang, v.lang);
        }
        texts();
        showInstanceState();
    },
    history(data) {
        const h = parseJson(data);
        if (Array.isArray(h))
            S.history = h;
    },
    traces(data) {
        S.traces = parseTraces(data);
    },
    offsets(data) {
        S.traces = withOffsets(S.traces, data);
    },
    frame(data) {
        // A hidden page draws nothing: it keeps the newest frame's text for when it is shown again.
        if (document.hidden) {
            S.hiddenFrame = data;
            return;
        }
        S.hiddenFrame = null;
        let f;
        try {
            f = decodeFrame(base64Bytes(data));
        } catch (e) {
            return;
        }
        if (f.version !== 1)
            return;
        S.frame = f;
        ({ gain: S.scopeGain, first: S.scopeFirst } = nextScopeGain(S.scopeGain, S.scopeFirst, f.scope));
        if (S.selected >= 0 && !((f.active >> S.selected) & 1))
            S.selected = -1;
    },
    gone() {
        closeStream();
        choose(null);
    },
};

function openStream() {
    closeStream();
    if (!S.current)
        return;
    const address = streamAddress(S.current.id);
    const es = new EventSource(address);
    S.stream = es;
    S.streamHeard = false;
    S.lastMessage = Date.now();
    for (const name of Object.keys(EVENTS))
        es.addEventListener(name, (e) => {
            if (es !== S.stream)
                return;
            S.lastMessage = Date.now();
            S.streamHeard = true;
            if (S.full > 0) {
                S.full = 0;
                texts();
            }
            EVENTS[name](e.data);
            S.dirty = true;
        });
    es.onerror = () => {
        if (es !== S.stream || es.readyState !== EventSource.CLOSED)
            return;
        S.stream = null;
        if (!S.streamHeard)
            probe(address);
    };
}

// Why a stream that never spoke was refused: four screens already watching answer 503. The probe
// lets go as soon as the answer's head is there, so that it never holds one of the four places.
async function probe(address) {
    const abort = new AbortController();
    try {
        const r = await fetch(address, { cache: "no-store", signal: abort.signal });
        abort.abort();
        if (r.status === 503) {
            if (++S.full >= BUSY_VEIL_COUNT)
                S.fullUntil = Date.now() + BUSY_PAUSE_MS;
            texts();
        } else if (S.full > 0) {
            S.full = 0;
            texts();
        }
    } catch (e) {
        // The next poll tries again.
    }
}

// ==== Commands ====================================================================================

// A command that fails, or finds no answer within 3 s, flashes its control red and puts the controls
// back to what the instance last said it is.
async function command(control, what) {
    if (!S.current)
        return;
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), COMMAND_TIMEOUT_MS);
    let ok = false;
    try {
        const r = await fetch("cmd?" + keyParameter() + "&id=" + S.current.id + "&do=" + encodeURIComponent(what),
                              { method: "POST", cache: "no-store", signal: abort.signal });
        ok = r.ok;
    } catch (e) {
        ok = false;
    }
    clearTimeout(timer);
    if (!ok) {
        control.classList.add("fail");
        setTimeout(() => control.classList.remove("fail"), FAIL_FLASH_MS);
        showInstanceState();
    }
}

// The screen stays on only while the page holds a screen wake lock. The browser gives one only to a
// secure page (https, or the computer itself), so a phone on plain http never has one: the hint then
// tells how to keep the screen on by hand, until a lock is held or the user closes it.
const awake = { lock: null, asking: false, tried: false };

const awakeHeld = () => awake.lock !== null && !awake.lock.released;
const awakeHintShown = () => awake.tried && !awakeHeld() && store.get(KEYS.awakeHint) !== "0";

// The hint takes room from the layout (the readings' column held sideways), so it is laid out anew.
function showAwakeHint() {
    if (awakeHintShown() !== EL.hint.classList.contains("show"))
        layout();
}

async function keepAwake() {
    if (awakeHeld() || awake.asking || document.visibilityState !== "visible")
        return;
    awake.asking = true;
    try {
        const lock = await navigator.wakeLock.request("screen");
        awake.lock = lock;
        // Let go by the system (the page hidden, a battery saver): the hint comes back.
        lock.addEventListener("release", () => {
            if (awake.lock === lock)
                showAwakeHint();
        });
    } catch (e) {
        // No wake lock here (a page on plain http has none), or refused.
        awake.lock = null;
    }
    awake.asking = false;
    awake.tried = true;
    showAwakeHint();
}

function pressCanvas(e) {
    const g = S.geometry;
    if (!g)
        return;
    const r = EL.cv.getBoundingClientRect();
    const x = ((e.clientX - r.left) / r.width) * (g.phone ? g.pw : g.DW);
    const y = ((e.clientY - r.top) / r.height) * (g.phone ? g.ph : g.DH);
    const chip = drawn.chips.find((c) => x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h);
    if (!chip)
        return;
    S.selected = S.selected === chip.warn ? -1 : chip.warn;
    S.dirty = true;
}

function wire() {
    EL.source.addEventListener("change", () => command(EL.source, "source=" + EL.source.value));
    EL.freeze.addEventListener("click", () => {
        if (S.view)
            command(EL.freeze, S.view.freeze ? "freeze=0" : "freeze=1");
    });
    EL.reset.addEventListener("click", () => command(EL.reset, "reset"));
    EL.traces.addEventListener("click", () => {
        S.showTraces = !S.showTraces;
        store.set(KEYS.traces, S.showTraces ? "1" : "0");
        refreshButtons();
        S.dirty = true;
    });
    EL.hist.addEventListener("click", () => {
        S.showHistory = !S.showHistory;
        refreshButtons();
        S.dirty = true;
    });
    for (const t of EL.tabs)
        t.addEventListener("click", () => {
            S.tab = t.dataset.tab;
            store.set(KEYS.tab, S.tab);
            refreshButtons();
            S.dirty = true;
        });
    EL.mode.addEventListener("click", () => {
        store.set(KEYS.view, S.phone ? "full" : "phone");
        layout();
    });
    $("phintX").addEventListener("click", () => {
        store.set(KEYS.barsHint, "0");
        layout();
    });
    $("hintX").addEventListener("click", () => {
        store.set(KEYS.awakeHint, "0");
        layout();
    });
    EL.cv.addEventListener("pointerdown", pressCanvas);
    // A browser that wants a gesture before it grants the lock gets one with each press.
    document.addEventListener("pointerdown", keepAwake, true);
    document.addEventListener("visibilitychange", () => {
        if (document.visibilityState !== "visible")
            return;
        if (S.current && mayOpenStream())
            openStream();
        if (S.hiddenFrame !== null) {
            EVENTS.frame(S.hiddenFrame);
            S.dirty = true;
        }
        keepAwake();
        poll();
    });
    // iOS zooms on a pinch and bounces the page on a drag whatever the viewport and the styles say; the
    // page keeps those gestures to itself, except a sideways drag along the instance row.
    for (const type of ["gesturestart", "gesturechange"])
        document.addEventListener(type, (e) => e.preventDefault(), { passive: false });
    document.addEventListener("touchmove", (e) => {
        if (e.touches.length > 1 || !EL.insts.contains(e.target))
            e.preventDefault();
    }, { passive: false });
    window.addEventListener("resize", layout);
    window.addEventListener("orientationchange", layout);
}

let lastDraw = -Infinity;
function frameLoop(now) {
    // The device pixel ratio changes without a resize when the browser zooms or its window moves to
    // another screen, and not every browser tells: the canvas follows it.
    if (S.geometry && S.geometry.ratio !== pixelRatio())
        layout();
    if (S.dirty && now - lastDraw >= DRAW_GAP_MS) {
        draw(EL.cv);
        lastDraw = now;
        S.dirty = false;
    }
    requestAnimationFrame(frameLoop);
}

function start() {
    S.key = new URLSearchParams(window.location.search).get("k") || "";
    const lang = store.get(KEYS.lang);
    S.lang = lang === "en" || lang === "es" ? lang : (navigator.language || "").toLowerCase().startsWith("es") ? "es" : "en";
    S.showTraces = store.get(KEYS.traces) !== "0";
    const tab = store.get(KEYS.tab);
    S.tab = TABS.includes(tab) ? tab : "spec";
    loadEmblem();
    wire();
    layout();
    texts();
    keepAwake();
    poll();
    setInterval(poll, POLL_MS);
    requestAnimationFrame(frameLoop);
}

start();
