// browser.mjs: what the browser tests and the benchmark share: Debian's
// Chromium started headless by puppeteer-core (no browser is downloaded), the
// page under test, the program's own listing to compare with, and the memory
// of the browser's processes.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const pagePath = process.env.BOXWALK_PAGE || path.join(root, 'build/web/boxwalk.html');
export const pageUrl = pathToFileURL(pagePath).href;
export const program = process.env.BOXWALK || path.join(root, 'build/test/boxwalk');

export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'boxwalk-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           `--user-data-dir=${profile}`],
  });
  browser.once('disconnected', () => {
    try {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
    } catch { /* the browser may still be writing to it as it ends */ }
  });
  return browser;
}

// A new page with every request it makes counted, `url` loaded (the built
// page by default).
export async function openPage(browser, url = pageUrl) {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('workercreated', (worker) => requests.push(`worker:${worker.url()}`));
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(url);
  return { page, requests, problems };
}

// The program's listing of `file`, run from its folder with its bare name, as
// the page names a file: stdout, stderr and status.
export function programListing(file, all) {
  const args = [...(all ? ['--all'] : []), path.basename(file)];
  try {
    const stdout = execFileSync(program, args, { cwd: path.dirname(file), stdio: ['ignore', 'pipe', 'pipe'] });
    return { stdout: stdout.toString('utf8'), stderr: '', status: 0 };
  } catch (e) {
    return { stdout: e.stdout.toString('utf8'), stderr: e.stderr.toString('utf8'), status: e.status };
  }
}

// Lists `files` by the page's file input and waits until every one is listed.
// Returns, per file: its listing text, its error line, and what it read.
export async function listFiles(page, files, all = false) {
  if ((await page.$eval('#all', (box) => box.checked)) !== all) await page.click('#all');
  const before = await page.$$eval('section.file', (sections) => sections.length);
  const input = await page.$('#choose');
  await input.uploadFile(...files);
  return waitForListings(page, before, files.length);
}

export async function waitForListings(page, from, count, timeout = 120000) {
  await page.waitForFunction(
    (from, count) => {
      const sections = [...document.querySelectorAll('section.file')].slice(from);
      return sections.length === count && sections.every((s) => s.dataset.state !== 'listing');
    },
    { timeout, polling: 50 }, from, count);
  return page.$$eval('section.file', (sections, from) => sections.slice(from).map((s) => ({
    name: s.querySelector('h2').firstChild.textContent,
    state: s.dataset.state,
    // The listing as the program writes it (what Copy and Save give), and as the page shows it.
    text: s.querySelector('pre.listing') ? s.querySelector('pre.listing').boxwalkText : null,
    shown: s.querySelector('pre.listing') ? s.querySelector('pre.listing').textContent : null,
    error: s.querySelector('.error') ? s.querySelector('.error').textContent : null,
    note: s.querySelector('.note') ? s.querySelector('.note').textContent : null,
    status: s.querySelector('.status') ? s.querySelector('.status').textContent : null,
  })), from);
}

// The page's memory, in the browser's renderer processes, where pages and
// their workers run (the browser's own process, its GPU and network processes
// are left out: their memory comes and goes with no page). Two figures:
// - footprint: private memory (RssAnon + VmSwap), what Chromium's task manager
//   calls a tab's memory footprint: the heaps, buffers and module memory that
//   the page and its worker hold;
// - rss: all resident memory, which also counts pages of the Chromium binary's
//   code, read in from disk (and shared with every process) the first time the
//   renderer runs it, and the shared buffers of what it draws.
// The process tree is looked up at most once a second (it means reading all
// of /proc); the memory of the processes found, at every call.
const treeCache = new WeakMap();
function browserProcesses(browser) {
  const cached = treeCache.get(browser);
  if (cached && performance.now() - cached.at < 1000) return cached.pids;
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const pids = [];
  const pending = [browser.process().pid];
  while (pending.length > 0) {
    const pid = pending.pop();
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) pids.push(pid);
    } catch { /* gone meanwhile */ }
    pending.push(...(children.get(pid) || []));
  }
  treeCache.set(browser, { at: performance.now(), pids });
  return pids;
}

const kib = (status, field) => {
  const found = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status);
  return found ? Number(found[1]) * 1024 : 0;
};

// { footprint, rss } of the renderer processes, in bytes.
export function browserMemory(browser) {
  const total = { footprint: 0, rss: 0 };
  for (const pid of browserProcesses(browser)) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      total.footprint += kib(status, 'RssAnon') + kib(status, 'VmSwap');
      total.rss += kib(status, 'VmRSS');
    } catch { /* gone meanwhile */ }
  }
  return total;
}

// The larger of two measures, field by field.
export const peakOf = (a, b) => ({ footprint: Math.max(a.footprint, b.footprint), rss: Math.max(a.rss, b.rss) });
export const gain = (peak, before) => ({ footprint: peak.footprint - before.footprint, rss: peak.rss - before.rss });

// Runs `work` while sampling the browser's memory; the work's result, its time,
// the memory before and the peak gained above it ({ footprint, rss }).
export async function measure(browser, work) {
  const before = browserMemory(browser);
  let peak = before;
  const timer = setInterval(() => { peak = peakOf(peak, browserMemory(browser)); }, 20);
  const started = performance.now();
  try {
    const result = await work();
    const ms = performance.now() - started;
    peak = peakOf(peak, browserMemory(browser));
    return { result, ms, before, peak, added: gain(peak, before) };
  } finally {
    clearInterval(timer);
  }
}

export const MiB = 1 << 20;

// Boxes as the tests and the benchmark write them.
export function box(type, ...payload) {
  const body = Buffer.concat(payload.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : p)));
  const header = Buffer.alloc(8);
  header.writeUInt32BE(8 + body.length, 0);
  header.write(type, 4, 'latin1');
  return Buffer.concat([header, body]);
}

// A header of a box of `size` bytes with a 64-bit size field.
export function wideHeader(type, size) {
  const header = Buffer.alloc(16);
  header.writeUInt32BE(1, 0);
  header.write(type, 4, 'latin1');
  header.writeBigUInt64BE(BigInt(size), 8);
  return header;
}

// The top-level boxes of `bytes` (32-bit sizes), by type: the first of each.
export function topLevelBoxes(bytes) {
  const found = {};
  for (let pos = 0; pos + 8 <= bytes.length;) {
    const size = bytes.readUInt32BE(pos);
    if (size < 8 || pos + size > bytes.length) break;
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    if (!found[type]) found[type] = bytes.subarray(pos, pos + size);
    pos += size;
  }
  return found;
}

// A sparse file of `size` bytes: ftyp, an mdat with a 64-bit size filling it,
// then the moov of `source` (the README's example unless named). The mdat is a
// hole: no disk, no time.
export function writeSparseMovie(file, size, source = path.join(root, 'examples/tagged.m4a')) {
  const example = topLevelBoxes(fs.readFileSync(source));
  const { ftyp, moov } = example;
  const mdatSize = size - ftyp.length - moov.length;
  const fd = fs.openSync(file, 'w');
  try {
    fs.writeSync(fd, ftyp, 0, ftyp.length, 0);
    fs.writeSync(fd, wideHeader('mdat', mdatSize), 0, 16, ftyp.length);
    fs.writeSync(fd, moov, 0, moov.length, size - moov.length);
  } finally {
    fs.closeSync(fd);
  }
}
