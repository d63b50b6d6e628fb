// Starts the real server on a free port over a fresh data folder, and Chromium headless.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const INITIAL_PIN = '4826';

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// Up to 30 s: a server started through Wine takes a few seconds more.
async function waitHealthy(base, proc) {
  for (let i = 0; i < 600; i++) {
    if (proc.exitCode !== null) throw new Error(`server exited with ${proc.exitCode}`);
    try {
      const r = await fetch(`${base}/api/health`);
      if (r.ok) return;
    } catch {
      /* not listening yet */
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('server did not become healthy');
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// `dataDir`: an existing data folder to serve (left in place); by default a fresh one.
export async function startAll({ dataDir } = {}) {
  const binary = process.env.QUORVEL_BINARY ?? join(ROOT, 'build', 'quorvel');
  if (!existsSync(binary)) throw new Error(`${binary} is missing; build the server first`);
  const data = dataDir ?? mkdtempSync(join(tmpdir(), 'quorvel-e2e-'));
  const port = await freePort();
  const log = [];
  // QUORVEL_BINARY_RUNNER runs the binary through another program, e.g. `wine`
  // for the Windows build.
  const runner = process.env.QUORVEL_BINARY_RUNNER;
  const proc = spawn(runner || binary, runner ? [binary] : [], {
    env: { ...process.env, QUORVEL_DATA_DIR: data, QUORVEL_PORT: String(port), QUORVEL_HOST: '127.0.0.1', QUORVEL_INITIAL_PIN: INITIAL_PIN },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  proc.stdout.on('data', (d) => log.push(String(d)));
  proc.stderr.on('data', (d) => log.push(String(d)));
  const base = `http://127.0.0.1:${port}`;
  await waitHealthy(base, proc);

  const profile = mkdtempSync(join(tmpdir(), 'quorvel-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1366, height: 768 },
    locale: 'ja-JP',
    acceptDownloads: true,
  });
  const page = context.pages()[0] ?? (await context.newPage());

  const stop = async () => {
    await context.close().catch(() => {});
    proc.kill('SIGTERM');
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
    if (!dataDir) rmSync(data, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  };
  return { base, page, context, stop, dataDir: data, serverLog: () => log.join('') };
}

// The JSON API as a test calls it: `baseOf()` and `tokenOf()` are read at
// each call, since the server and the session come up in the suite's before().
// A failure fails the test with its status and body.
export function jsonApi(baseOf, tokenOf) {
  return async (method, path, body) => {
    const token = tokenOf();
    const r = await fetch(baseOf() + path, {
      method,
      headers: { 'Content-Type': 'application/json', ...(token ? { 'X-Session-Token': token } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    assert.ok(r.ok, `${method} ${path}: ${r.status} ${text}`);
    return text.startsWith('{') || text.startsWith('[') ? JSON.parse(text) : text;
  };
}

// An order line as the entry screen sends it: bought and sold in the same quantity.
export const orderLine = (code, name, supplier, quantity, price, purchase) => ({
  product_code: code, product_name: name, manufacturer_name: '', supplier_name: supplier, quantity, order_quantity: quantity,
  unit_price: price, purchase_price: purchase, sales_amount: Math.round(quantity * price), purchase_amount: Math.round(quantity * purchase),
});
