// bench.mjs: boxwalk.html against the npm mp4box package, side by side in the
// same headless Chromium, on the same files: a 6 GiB file (sparse) and a
// 502 MB file written by ffmpeg. bench/web.sh runs it.
//
// mp4box parses as its own file-reader page does: the file read in order, by
// 1 MiB slices (Blob.slice and FileReader), each appended to the parser, then
// flushed. boxwalk.html lists the file by the slices its listing asks for.
// Each run gets a new browser; time is from choosing the file to its result,
// memory what the browser's renderer processes (the page and its worker)
// gained meanwhile, at its peak: their private memory footprint, which the
// target is judged on, and their resident memory (test/browser.mjs says what
// each counts).
//
// Environment: RUNS (default 3) runs per row (mp4box on the 6 GiB file: one);
// MP4BOX_CAP_MIB (default 4096) and MP4BOX_CAP_S (default 600): an mp4box run
// that gains more memory, or takes longer, is stopped and said so.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { browserMemory, gain, launch, MiB, pagePath, peakOf, root, writeSparseMovie } from './test/browser.mjs';

const RUNS = Number(process.env.RUNS || 3);
const CAP = Number(process.env.MP4BOX_CAP_MIB || 4096) * MiB;
const CAP_MS = Number(process.env.MP4BOX_CAP_S || 600) * 1000;
const mp4boxDist = path.join(root, 'web/node_modules/mp4box/dist');
const mp4boxVersion = JSON.parse(fs.readFileSync(path.join(root, 'web/node_modules/mp4box/package.json'))).version;

// The mp4box page: its file-reader page's loop, timed.
const MP4BOX_PAGE = `<!DOCTYPE html><meta charset="utf-8"><title>mp4box</title>
<input id="choose" type="file">
<script type="module">
import { createFile, MP4BoxBuffer } from './mp4box/mp4box.all.mjs';
// An exception in the read loop stops it, as it would stop the file-reader page.
window.addEventListener('error', (event) => { document.body.dataset.error = event.message; });
document.getElementById('choose').addEventListener('change', (event) => {
  const file = event.target.files[0];
  const started = performance.now();
  const parser = createFile();
  let info = null;
  parser.onReady = (ready) => { info = ready; };
  parser.onError = (error) => { document.body.dataset.error = String(error); };
  const chunk = 1024 * 1024;
  let offset = 0;
  const readBlock = () => {
    const reader = new FileReader();
    reader.onload = () => {
      parser.appendBuffer(MP4BoxBuffer.fromArrayBuffer(reader.result, offset));
      offset += reader.result.byteLength;
      document.body.dataset.offset = offset;
      if (offset >= file.size) {
        parser.flush();
        document.body.dataset.tracks = info ? info.tracks.length : -1;
        document.body.dataset.done = performance.now() - started;
        return;
      }
      readBlock();
    };
    reader.onerror = () => { document.body.dataset.error = String(reader.error); };
    reader.readAsArrayBuffer(file.slice(offset, offset + chunk));
  };
  readBlock();
});
</script>`;

function serve() {
  const server = http.createServer((request, response) => {
    const url = decodeURIComponent(request.url.split('?')[0]);
    let body = null;
    let type = 'text/html; charset=utf-8';
    if (url === '/boxwalk.html') body = fs.readFileSync(pagePath);
    else if (url === '/mp4box.html') body = MP4BOX_PAGE;
    else if (/^\/mp4box\/[\w.-]+\.mjs$/.test(url)) {
      body = fs.readFileSync(path.join(mp4boxDist, path.basename(url)));
      type = 'text/javascript';
    }
    response.writeHead(body === null ? 404 : 200, { 'content-type': type });
    response.end(body === null ? '' : body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// One run of `tool` on `file` in a new browser: { ms, added } or { stopped }.
async function run(origin, tool, file) {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.goto(`${origin}/${tool === 'page' ? 'boxwalk.html' : 'mp4box.html'}`);
    await new Promise((resolve) => setTimeout(resolve, 2000));  // let start-up settle
    const before = browserMemory(browser);
    let peak = before;
    let stopped = false;
    let started = performance.now();
    const timer = setInterval(() => {
      peak = peakOf(peak, browserMemory(browser));
      if (peak.footprint - before.footprint > CAP || performance.now() - started > CAP_MS) stopped = true;
    }, 50);
    started = performance.now();
    console.error(`bench: ${tool} on ${path.basename(file)}`);
    await (await page.$('#choose')).uploadFile(file);
    const done = tool === 'page'
      ? () => document.querySelector('section.file[data-state=done]') !== null
      : () => document.body.dataset.done !== undefined || document.body.dataset.error !== undefined;
    while (!stopped && !(await page.evaluate(done))) await new Promise((resolve) => setTimeout(resolve, 50));
    const wall = performance.now() - started;
    clearInterval(timer);
    peak = peakOf(peak, browserMemory(browser));
    const added = gain(peak, before);
    if (stopped) {
      const read = await page.evaluate(() => Number(document.body.dataset.offset || 0));
      return { stopped: true, ms: wall, added, status: `stopped after reading ${(read / MiB).toFixed(0)} MiB` };
    }
    const result = await page.evaluate((isPage) => (isPage
      ? { error: document.querySelector('section.file .error')?.textContent ?? null,
          status: document.querySelector('section.file .status').textContent }
      : { error: document.body.dataset.error ?? null, status: `${document.body.dataset.tracks} tracks` }),
    tool === 'page');
    if (result.error && tool === 'page') throw new Error(`page on ${file}: ${result.error}`);
    if (result.error) {
      const read = await page.evaluate(() => Number(document.body.dataset.offset || 0));
      return { failed: true, ms: wall, added,
               status: `failed after reading ${(read / MiB).toFixed(0)} MiB: ${result.error}` };
    }
    return { ms: wall, added, status: result.status };
  } finally {
    await browser.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'boxwalk-web-bench-'));
const server = await serve();
const origin = `http://127.0.0.1:${server.address().port}`;
try {
  const six = path.join(work, 'six_gib.mp4');
  // The ftyp and moov of a file ffmpeg wrote (a moov mp4box can read: a real
  // track, with its sample tables), around a 6 GiB mdat.
  writeSparseMovie(six, 6 * 1024 * MiB, path.join(root, 'tests/data/real/ffmpeg_moov_last.mp4'));
  const real = path.join(work, 'ffmpeg_500mb.mov');
  // 87 s of a 320x240 test card as raw RGB frames, with AAC audio: 502 MB, laid
  // out by ffmpeg (mdat, then a moov of two tracks' sample tables).
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i',
    'testsrc2=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', '87', '-c:v', 'rawvideo', '-pix_fmt', 'rgb24', '-c:a', 'aac', '-metadata', 'title=Test card',
    '-y', real]);
  const chromium = execFileSync('/usr/bin/chromium', ['--version']).toString().trim();
  console.log(`${chromium}, headless; mp4box ${mp4boxVersion}; ${RUNS} runs per row, medians`);
  console.log('file                      | tool          | time ms  | footprint MiB | resident MiB | time x | footprint x | resident x');
  console.log('--------------------------|---------------|----------|---------------|--------------|--------|-------------|-----------');
  let failed = false;
  const inputs = [['6 GiB sparse (mdat, moov)', six], ['502 MB ffmpeg .mov', real]]
    .filter(([, file]) => !process.env.ONLY || path.basename(file).includes(process.env.ONLY));
  for (const [label, file] of inputs) {
    const rows = {};
    for (const tool of ['page', 'mp4box']) {
      const runs = [];
      // mp4box reads a 6 GiB file for minutes: once is enough to show it.
      const runCount = tool === 'mp4box' && fs.statSync(file).size > 2 ** 31 ? 1 : RUNS;
      for (let i = 0; i < runCount; ++i) {
        const result = await run(origin, tool, file);
        runs.push(result);
        if (result.stopped || result.failed) break;
      }
      rows[tool] = {
        ms: median(runs.map((r) => r.ms)),
        footprint: median(runs.map((r) => r.added.footprint)), rss: median(runs.map((r) => r.added.rss)),
        stopped: runs.some((r) => r.stopped), failed: runs.some((r) => r.failed), status: runs[0].status,
      };
    }
    const { page, mp4box } = rows;
    const timeRatio = mp4box.ms / page.ms;
    const memoryRatio = mp4box.footprint / Math.max(page.footprint, 1);
    const rssRatio = mp4box.rss / Math.max(page.rss, 1);
    const name = (tool) => (tool === 'page' ? 'boxwalk.html' : `mp4box ${mp4boxVersion}`);
    const mib = (bytes) => (bytes / MiB).toFixed(1);
    for (const tool of ['page', 'mp4box']) {
      const row = rows[tool];
      const ratios = tool === 'page' ? ['1', '1', '1']
        : [timeRatio.toFixed(0), memoryRatio.toFixed(1), rssRatio.toFixed(1)];
      console.log(`${label.padEnd(26)}| ${name(tool).padEnd(14)}| ${row.ms.toFixed(0).padStart(8)} | ` +
        `${mib(row.footprint).padStart(13)} | ${mib(row.rss).padStart(12)} | ${ratios[0].padStart(6)} | ` +
        `${ratios[1].padStart(11)} | ${ratios[2]}`);
    }
    console.log(`  boxwalk.html: ${page.status}`);
    console.log(`  mp4box: ${mp4box.status}${mp4box.stopped ? ' (at the cap: time and ratios are lower bounds)' : ''}` +
                `${mp4box.failed ? ' (time and memory until it failed)' : ''}`);
    if (timeRatio < 10 || memoryRatio < 10) failed = true;
  }
  console.log(failed ? 'target missed: the page is not 10x faster with a tenth of the memory on every file'
                     : 'target met: the page is at least 10x faster with at most a tenth of the memory');
  process.exitCode = failed ? 1 : 0;
} finally {
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
