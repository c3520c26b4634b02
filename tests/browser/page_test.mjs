// The printer's page in a real browser: Debian's chromium, headless, driven
// by playwright-core, against the real program, while a host prints over a
// pty pair. Run by ctest (KRVSIM names the program; KRV_PAGE_SHOT where the
// picture of the paper is kept); skipped (exit status 77) when chromium or
// playwright-core (npm ci here, as ./scripts/test does) is missing.

import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import tty from "node:tty";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const WAIT = 30000; // generous: the debug build runs under the sanitizers
const TOKEN = "page-token-0123456789abcdef";

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

const KRVSIM = process.env.KRVSIM;
if (!KRVSIM) skip("KRVSIM is not set");
let chromiumPath;
try {
  chromiumPath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
} catch {
  skip("chromium is not on PATH (Debian: apt-get install chromium)");
}
let chromium;
try {
  ({ chromium } = createRequire(import.meta.url)("playwright-core"));
} catch {
  skip("playwright-core is not installed (npm ci in tests/browser, as ./scripts/test does)");
}

// The flags the tests and the CI recipe run it with; the sandbox needs
// user namespaces that root in a container does not get.
const FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) FLAGS.push("--no-sandbox");

const STX = 0x02, ETX = 0x03, FS = 0x1c;

// A host on the pair's other end: numbered frames with their check
// characters, one at a time, each reply read whole.
class Host {
  constructor(device) {
    this.fd = fs.openSync(device, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    this.stream = new tty.ReadStream(this.fd);
    this.stream.setRawMode(true);
    this.got = Buffer.alloc(0);
    this.waiting = null;
    this.seq = 0x20;
    this.stream.on("data", (chunk) => {
      this.got = Buffer.concat([this.got, chunk]);
      this.waiting?.();
    });
  }

  close() {
    this.stream.destroy();
  }

  frame(...fields) {
    this.seq = this.seq >= 0x7e ? 0x21 : this.seq + 1;
    const body = [STX, this.seq];
    fields.forEach((f, i) => {
      if (i) body.push(FS);
      body.push(...Buffer.from(f, "latin1"));
    });
    body.push(ETX);
    const sum = body.reduce((a, b) => a + b, 0) & 0xffff;
    return Buffer.concat([Buffer.from(body), Buffer.from(sum.toString(16).toUpperCase().padStart(4, "0"))]);
  }

  // Sends a frame; the reply, or null when none came within `ms`.
  async send(fields, ms = WAIT) {
    this.got = Buffer.alloc(0);
    fs.writeSync(this.fd, this.frame(...fields));
    const deadline = Date.now() + ms;
    for (;;) {
      const stx = this.got.indexOf(STX);
      const etx = stx >= 0 ? this.got.indexOf(ETX, stx + 13) : -1;
      if (etx >= 0 && this.got.length >= etx + 5) return this.got.subarray(stx, etx + 5).toString("latin1");
      const left = deadline - Date.now();
      if (left <= 0) return null;
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiting = () => {
          clearTimeout(timer);
          resolve();
        };
      });
      this.waiting = null;
    }
  }

  status(reply) {
    return reply?.slice(9, 13);
  }

  async invoice() {
    assert.equal(this.status(await this.send(["@", "Cliente Uno", "V-12345678", "", "", "", "", ""])), "3600");
    assert.equal(this.status(await this.send(["B", "Cafe", "2000", "250", "1600", ""])), "3600");
    assert.equal(this.status(await this.send(["B", "Agua mineral", "1000", "100", "0", ""])), "3600");
    assert.equal(this.status(await this.send(["E", "01", "680"])), "0600");
  }
}

// One krvsim --headless, its messages read as they come.
class Simulator {
  constructor(folder, ...args) {
    this.folder = folder;
    this.lines = [];
    this.proc = spawn(KRVSIM, ["--headless", "--create-pair", "--dir", folder, ...args], {
      stdio: ["ignore", "ignore", "pipe"],
      env: { ...process.env, LC_ALL: "C.UTF-8" },
      detached: true,
    });
    this.proc.stderr.setEncoding("utf8");
    let pending = "";
    this.proc.stderr.on("data", (text) => {
      pending += text;
      const parts = pending.split("\n");
      pending = parts.pop();
      this.lines.push(...parts);
    });
    this.exited = new Promise((resolve) => this.proc.on("exit", (code) => resolve(code)));
  }

  async line(pattern) {
    const deadline = Date.now() + WAIT;
    for (;;) {
      const found = this.lines.find((l) => pattern.test(l));
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`no line ${pattern}; got ${this.lines.join(" | ")}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async url() {
    return (await this.line(/^web: /)).slice(5);
  }

  get hostPort() {
    return path.join(this.folder, "COM96");
  }

  async stop() {
    // The whole group: the pair's socat goes with it.
    try {
      process.kill(-this.proc.pid, "SIGTERM");
    } catch {}
    const done = await Promise.race([this.exited, new Promise((r) => setTimeout(() => r("late"), WAIT))]);
    if (done === "late") process.kill(-this.proc.pid, "SIGKILL");
  }
}

function outsideAddress() {
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list ?? []) if (a.family === "IPv4" && !a.internal) return a.address;
  }
  return null;
}

async function exists(file) {
  const deadline = Date.now() + WAIT;
  while (!fs.existsSync(file)) {
    if (Date.now() > deadline) return false;
    await new Promise((r) => setTimeout(r, 20));
  }
  return true;
}

// The rows of the paper as the page shows them now.
async function shownRows(page) {
  return page.$$eval("#Mem .row:not([hidden])", (rows) =>
    rows
      .map((r) => ({ top: parseFloat(r.style.top), text: r.textContent }))
      .sort((a, b) => a.top - b.top)
      .map((r) => r.text),
  );
}

describe("the page", () => {
  let browser, folder, sim, host, page, url;

  before(async () => {
    browser = await chromium.launch({ executablePath: chromiumPath, args: FLAGS, headless: true });
    folder = fs.mkdtempSync(path.join(os.tmpdir(), "krvsim-page-"));
    // Saved only by "Guardar", so the test sees changes wait for it.
    sim = new Simulator(folder, "--web", "127.0.0.1:0", "--save", "manual", "--clock", "2025-01-31 10:00", "--clock-frozen");
    url = await sim.url();
    assert.ok(await exists(sim.hostPort), "the pair is made");
    host = new Host(sim.hostPort);
    page = await browser.newPage({ viewport: { width: 420, height: 760 } });
    await page.goto(url);
    await page.waitForFunction(() => document.querySelector("#portRow").textContent !== "");
  });

  after(async () => {
    host?.close();
    await browser?.close();
    await sim?.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  });

  test("shows an invoice the host prints, in the window's words", async () => {
    assert.equal(await page.textContent("#Guardar"), "Guardar");
    assert.equal(await page.textContent("#debugLabel"), " debug");
    assert.match(await page.textContent("#portRow"), /^Puerto abierto · host: .*COM96$/);
    await host.invoice();
    await page.waitForFunction(
      () => [...document.querySelectorAll("#Mem .row")].some((r) => r.textContent.includes("CORTE DE PAPEL")),
      null,
      { timeout: WAIT },
    );
    const rows = await shownRows(page);
    assert.equal(rows[0], "Simulador KRV");
    assert.ok(rows.some((r) => /^FACTURA# +0000000001$/.test(r)), rows.join("\n"));
    assert.ok(rows.some((r) => /^TOTAL BS +6\.80$/.test(r)), rows.join("\n"));
    assert.match(await page.textContent("#memoryRow"), /^Memoria: cambios sin guardar/);
    if (process.env.KRV_PAGE_SHOT) {
      fs.mkdirSync(path.dirname(process.env.KRV_PAGE_SHOT), { recursive: true });
      await page.screenshot({ path: process.env.KRV_PAGE_SHOT });
    }
  });

  test("holds its place scrolled back, and comes back to the end on request", async () => {
    // Frame traces on the paper: two rows and more for every frame.
    await Promise.all([page.waitForResponse("**/view/debug"), page.check("#debugBox")]);
    for (let i = 0; i < 20; i++) assert.ok(await host.send(["\x80"]));
    const scroller = "#Mem .scroller";
    await page.waitForFunction((s) => {
      const e = document.querySelector(s);
      return e.scrollHeight > 2 * e.clientHeight;
    }, scroller);
    await page.$eval(scroller, (s) => s.scrollTo(0, 0));
    await page.waitForSelector("#follow", { state: "visible" });
    const before = await shownRows(page);
    assert.equal(before[0], "Simulador KRV");
    const height = await page.$eval(scroller, (s) => s.scrollHeight);
    for (let i = 0; i < 20; i++) assert.ok(await host.send(["\x80"]));
    await page.waitForFunction(([s, h]) => document.querySelector(s).scrollHeight > h, [scroller, height]);
    assert.deepEqual(await shownRows(page), before, "the view held while lines came");
    await page.click("#follow");
    await page.waitForFunction((s) => {
      const e = document.querySelector(s);
      return e.scrollTop >= e.scrollHeight - e.clientHeight - 1;
    }, scroller);
    await page.waitForSelector("#follow", { state: "hidden" });
    await Promise.all([page.waitForResponse("**/view/debug"), page.uncheck("#debugBox")]);
  });

  test("finds a text, next and previous", async () => {
    await page.keyboard.press("Control+f");
    assert.ok(await page.isVisible("#findBar"));
    await page.fill("#findText", "cafe");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#Mem .row mark");
    assert.equal(await page.textContent("#Mem .row mark"), "Cafe");
    await page.fill("#findText", "no está impreso");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("#findResult").textContent === "No encontrado");
    await page.click("#findClose");
    assert.ok(await page.isHidden("#findBar"));
  });

  test("Guardar saves the fiscal memory", async () => {
    await page.click("#Guardar");
    await page.waitForFunction(() => document.querySelector("#memoryRow").textContent === "Memoria: guardada");
    assert.ok(fs.existsSync(path.join(folder, "memoria.pf")));
  });

  test("a fault added from the menu strikes the next frame", async () => {
    await page.click("#Mem", { button: "right", position: { x: 100, y: 100 } });
    await page.click("#faultMenuItem");
    await page.click("#faultDrop");
    assert.equal(await page.textContent("#ask label span"), "Tramas sin respuesta (N, * = siempre):");
    assert.equal(await page.inputValue("#ask input"), "1");
    await page.click("#ask button[value=ok]");
    await page.waitForFunction(() => document.querySelector("#faultsRow").textContent === "Fallas: sin respuesta (1)");
    assert.equal(await host.send(["\x80"], 1500), null, "no reply to the next frame");
    assert.ok(await host.send(["\x80"]), "the one after is answered");
    await page.waitForFunction(() => document.querySelector("#faultsRow").textContent === "Fallas: ninguna");

    // A count the grammar refuses is said in a box, as in the window.
    await page.click("#menuButton");
    await page.click("#faultMenuItem");
    await page.click("#faultDrop");
    await page.fill("#ask input", "x");
    await page.click("#ask button[value=ok]");
    await page.waitForSelector("#notice[open]");
    assert.match(await page.textContent("#notice p"), /^Falla no válida: «drop:x»/);
    await page.click("#notice button");
  });

  test("Memoria fiscal shows the counters and keeps them up to date", async () => {
    await page.click("#menuButton");
    await page.click("#fiscalMemory");
    await page.waitForSelector("dialog#memoryView[open]");
    const cell = (label) =>
      page.$$eval("#memoryView tr", (rows, l) => rows.find((r) => r.cells[0]?.textContent === l)?.cells[1]?.textContent, label);
    const shows = (label, value) =>
      page.waitForFunction(
        ([l, v]) => [...document.querySelectorAll("#memoryView tr")].some((r) => r.cells[0]?.textContent === l && r.cells[1].textContent === v),
        [label, value],
      );
    assert.equal(await cell("Última factura"), "0000000001");
    assert.equal(await cell("No fiscales desde el último reporte Z"), "0");
    await host.invoice();
    await shows("Última factura", "0000000002");
    // An X report is a non-fiscal document: the count since the Z report goes up.
    assert.ok(await host.send(["9", "X"]));
    await shows("No fiscales desde el último reporte Z", "1");
    await page.click("#memoryView button");
  });

  test("copies and downloads the journal", async () => {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.click("#menuButton");
    await page.click("#copyJournal");
    await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t.includes("CORTE DE PAPEL")));
    const [download] = await Promise.all([page.waitForEvent("download"), (async () => {
      await page.click("#menuButton");
      await page.click("#downloadJournal");
    })()]);
    assert.equal(download.suggestedFilename(), "journal.txt");
    const text = fs.readFileSync(await download.path(), "utf8");
    assert.ok(text.startsWith("Simulador KRV\n"));
    assert.ok(text.includes("FACTURA#"));
  });

  test("fits a phone's width: all 40 columns, nothing to scroll sideways", async () => {
    const phone = await browser.newPage({ viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true });
    await phone.goto(url);
    await phone.waitForSelector("#Mem .row");
    await phone.$eval("#Mem .scroller", (s) => s.scrollTo(0, 0));
    await phone.waitForFunction(() => [...document.querySelectorAll("#Mem .row")].some((r) => r.textContent.startsWith("FACTURA#")));
    // The rows on screen are drawn again as the scroll settles: wait until
    // full rows are there, then measure those.
    const measured = await phone.waitForFunction(() => {
      const rows = [...document.querySelectorAll("#Mem .row")].filter((r) => r.textContent.length === 40);
      if (rows.length === 0) return null;
      const paper = document.querySelector("#Mem").getBoundingClientRect();
      return {
        rows: rows.length,
        inside: rows.every((r) => r.getBoundingClientRect().right <= paper.right),
        sideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
      };
    }, null, { timeout: WAIT });
    const fit = await measured.jsonValue();
    assert.ok(fit.rows > 0);
    assert.ok(fit.inside, "a 40-column row ends inside the paper");
    assert.equal(fit.sideways, false);
    await phone.close();
  });
});

describe("the page from another machine", () => {
  test("the API answers 401 without the token and the page asks for it", async (t) => {
    const address = outsideAddress();
    if (!address) return t.skip("this machine has no address but loopback");
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "krvsim-page-"));
    process.env.KRV_CONTROL_TOKEN = TOKEN;
    const sim = new Simulator(folder, "--web", "0.0.0.0:0");
    delete process.env.KRV_CONTROL_TOKEN;
    const browser = await chromium.launch({ executablePath: chromiumPath, args: FLAGS, headless: true });
    try {
      const port = (await sim.url()).match(/:(\d+)\/$/)[1];
      const url = `http://${address}:${port}/`;
      const refused = await fetch(`${url}api/status`);
      assert.equal(refused.status, 401);
      assert.equal((await refused.json()).code, "unauthorized");

      const page = await browser.newPage();
      await page.goto(url);
      await page.waitForSelector("#ask[open]");
      assert.equal(await page.textContent("#ask label span"), "Este simulador pide su clave (el token de --control-token):");
      await page.fill("#ask input", "not the token");
      await page.click("#ask button[value=ok]");
      await page.waitForFunction(() => document.querySelector("#ask label span").textContent.startsWith("La clave no es válida"));
      await page.fill("#ask input", TOKEN);
      await page.click("#ask button[value=ok]");
      await page.waitForFunction(() => document.querySelector("#portRow").textContent.startsWith("Puerto"));
      assert.equal(await page.evaluate(() => sessionStorage.getItem("krvsim-token")), TOKEN, "kept for the session");
    } finally {
      await browser.close();
      await sim.stop();
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});
