// What the browser tests and the page benchmark share: the harness program (real plug-in instances
// behind the remote server on 127.0.0.1, see PageHarness.cpp) and Debian's chromium driven by
// playwright-core.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export const CHROMIUM = "/usr/bin/chromium";

export async function loadPlaywright() {
    try {
        return await import("playwright-core");
    } catch (e) {
        throw new Error("playwright-core is missing: run `npm ci` in tests/web (scripts/test.sh does)");
    }
}

export async function launchChromium(extraArgs = [], executablePath = CHROMIUM) {
    const { chromium } = await loadPlaywright();
    return chromium.launch({ executablePath, args: ["--no-sandbox", ...extraArgs] });
}

/** The harness program, one command at a time: each command gets its one line of JSON. `runner` is
    the command line that runs it, when not run directly (in a network namespace, say). */
export class Harness {
    static async start(path, runner = []) {
        if (!path)
            throw new Error("GRIVO_PAGE_HARNESS names no harness program");
        const h = new Harness(path, runner);
        const first = await h.nextLine();
        h.port = first.port;
        h.key = first.key;
        if (!h.port)
            throw new Error("the harness found no free port: " + JSON.stringify(first));
        return h;
    }

    constructor(path, runner) {
        const [program, ...args] = [...runner, path];
        this.child = spawn(program, args, { stdio: ["pipe", "pipe", "inherit"] });
        this.host = "127.0.0.1";
        this.waiting = [];
        this.lines = [];
        this.exited = new Promise((resolve) => this.child.on("exit", resolve));
        this.child.on("exit", () => {
            for (const w of this.waiting.splice(0))
                w.reject(new Error("the harness ended"));
        });
        createInterface({ input: this.child.stdout }).on("line", (line) => {
            const w = this.waiting.shift();
            if (w)
                w.resolve(JSON.parse(line));
            else
                this.lines.push(line);
        });
    }

    nextLine() {
        if (this.lines.length > 0)
            return Promise.resolve(JSON.parse(this.lines.shift()));
        return new Promise((resolve, reject) => this.waiting.push({ resolve, reject }));
    }

    /** Sends one command and returns its answer; an {"error"} answer throws. A restarted server may
        have found its port taken meanwhile (by another program on the machine), a new key replaces the
        old one, and the server may move to another address: the address follows them all. */
    async send(command) {
        this.child.stdin.write(command + "\n");
        const answer = await this.nextLine();
        if (answer.error)
            throw new Error(command + ": " + answer.error);
        if (command.startsWith("restart"))
            this.port = answer.port;
        if (command.startsWith("listen ")) {
            this.port = answer.port;
            this.host = command.slice(7);
        }
        if (command === "newkey")
            this.key = answer.key;
        return answer;
    }

    get address() {
        return `http://${this.host}:${this.port}/?k=${this.key}`;
    }

    async stop() {
        this.child.stdin.end("quit\n");
        await this.exited;
    }
}

/** Polls `probe` until it gives something truthy, or fails after `ms` with `what`. */
export async function until(probe, what, ms = 8000) {
    const end = Date.now() + ms;
    for (;;) {
        const got = await probe();
        if (got)
            return got;
        if (Date.now() > end)
            throw new Error("timed out waiting for " + what);
        await new Promise((r) => setTimeout(r, 50));
    }
}
