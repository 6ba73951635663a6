// page.test.mjs: boxwalk.html in headless Chromium, against the program.
//   cd web && npm ci && node --test test/
// Needs build/web/boxwalk.html (preset web) and build/test/boxwalk (preset
// test); BOXWALK_PAGE, BOXWALK and CHROMIUM name others.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  box, browserMemory, launch, listFiles, measure, MiB, openPage, pagePath, pageUrl, program, programListing, root,
  waitForListings, writeSparseMovie,
} from './browser.mjs';

const realDir = path.join(root, 'tests/data/real');
const samplesDir = path.resolve(root, '../shared/samples');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'boxwalk-page-'));
let browser;

before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The fixtures real writers made: tagged movies and audio, photos (HEIC, AVIF),
// and the tracks and fragments of tests/data/tracks.
function realFixtures() {
  return [realDir, path.join(root, 'tests/data/tracks')].flatMap((dir) => fs.readdirSync(dir)
    .filter((name) => /\.(m4a|mp4|mov|3gp|heic|avif|m4s)$/.test(name)).sort()
    .map((name) => path.join(dir, name)));
}

// Every file under ../shared/samples, when it is there (the fixtures are ours;
// these are other programs' files, many broken on purpose).
function sampleFiles() {
  if (!fs.existsSync(samplesDir)) return [];
  const files = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (!/\.(md|tsv)$/.test(entry.name)) files.push(full);
    }
  };
  walk(samplesDir);
  return files;
}

// An MP4 whose title, comment and free-form texts are markup.
const MARKUP = '<img src=x onerror="window.boxwalkInjected=1">';
function markupMovie() {
  const data = (text) => box('data', Buffer.from([0, 0, 0, 1, 0, 0, 0, 0]), text);
  const ilst = box('ilst',
    box('\xa9nam', data(MARKUP)),
    box('----', box('mean', Buffer.alloc(4), '<b>mean</b>'), box('name', Buffer.alloc(4), '<i>name</i>'),
        data('<script>window.boxwalkInjected=2</script>')));
  const meta = box('meta', Buffer.alloc(4), box('hdlr', Buffer.alloc(8), 'mdirappl', Buffer.alloc(9)), ilst);
  const udta = box('udta', meta, box('\xa9cmt', '<svg onload="window.boxwalkInjected=3">'));
  return Buffer.concat([box('ftyp', 'M4A ', Buffer.alloc(4)), box('moov', box('mvhd', Buffer.alloc(100)), udta)]);
}

async function assertSameAsProgram(page, files) {
  for (const all of [false, true]) {
    await page.reload();
    const shown = await listFiles(page, files, all);
    assert.equal(shown.length, files.length);
    shown.forEach((listing, i) => {
      const expected = programListing(files[i], all);
      const what = `${all ? '--all ' : ''}${files[i]}`;
      assert.equal(expected.status, 0, `the program failed on ${what}`);
      assert.equal(listing.state, 'done', what);
      assert.equal(listing.error, null, what);
      assert.equal(listing.text, expected.stdout, what);
    });
  }
}

test('every real fixture lists as the program lists it, without and with --all', async () => {
  const files = realFixtures();
  assert.ok(files.length >= 7);
  const { page, problems } = await openPage(browser);
  await assertSameAsProgram(page, files);
  assert.deepEqual(problems, []);
  await page.close();
});

test('every file of other programs lists as the program lists it, without and with --all', async (t) => {
  const files = sampleFiles();
  if (files.length === 0) {
    // Those files are not ours to copy into the repository: without them, say so loudly.
    const why = `SKIPPED: ${samplesDir} does not exist (a folder of other programs' files outside the repository)`;
    console.log(why);
    return t.skip(why);
  }
  const { page, problems } = await openPage(browser);
  for (let i = 0; i < files.length; i += 50) await assertSameAsProgram(page, files.slice(i, i + 50));
  assert.deepEqual(problems, []);
  await page.close();
});

test('a file dropped on the drop zone is listed; a folder gets a read error', async () => {
  const { page } = await openPage(browser);
  const file = path.join(realDir, 'atomicparsley.m4a');
  const folder = path.join(work, 'a folder.mp4');
  fs.mkdirSync(folder, { recursive: true });
  const zone = await page.$('#drop');
  const { x, y, width, height } = await zone.boundingBox();
  const client = await page.createCDPSession();
  const data = { items: [], files: [file, folder], dragOperationsMask: 1 };
  const at = { x: x + width / 2, y: y + height / 2 };
  let dropped = 0;
  await page.exposeFunction('boxwalkDropSeen', () => { dropped += 1; });
  await page.evaluate(() => document.getElementById('drop')
    .addEventListener('drop', () => window.boxwalkDropSeen()));
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await client.send('Input.dispatchDragEvent', { type, ...at, data });
  }
  const [folderListing, listing] = await waitForListings(page, 0, 2);
  assert.equal(dropped, 1);  // a drop event on the zone, not the file input
  assert.equal(listing.text, programListing(file, true).stdout);  // --all, as the page starts
  assert.equal(folderListing.text, '[boxwalk] File: a folder.mp4\n');
  assert.equal(folderListing.error, '[boxwalk] ERROR: read: Is a folder, not a file');
  await page.close();
});

test('texts from the file show as text, never as markup', async () => {
  const file = path.join(work, 'markup.m4a');
  fs.writeFileSync(file, markupMovie());
  const { page, problems } = await openPage(browser);
  const [listing] = await listFiles(page, [file]);
  const expected = programListing(file, false).stdout;
  assert.ok(expected.includes(MARKUP));
  assert.equal(listing.text, expected);
  const labels = await page.$$eval('.tree .label', (spans) => spans.map((s) => s.textContent));
  assert.ok(labels.some((label) => label.includes(MARKUP)), labels.join('\n'));
  assert.ok(labels.some((label) => label.includes('<script>window.boxwalkInjected=2</script>')));
  const injected = await page.evaluate(() => ({
    flag: window.boxwalkInjected ?? null,
    elements: document.querySelectorAll('section.file img, section.file svg, section.file script, section.file b, section.file i').length,
  }));
  assert.deepEqual(injected, { flag: null, elements: 0 });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the page makes no network request, from disk and from a static host', async () => {
  const files = [...realFixtures(), path.join(realDir, 'ffmpeg_moov_last.mp4')];
  const allowed = (url, origin) => url === origin || url.startsWith('blob:') || url.startsWith('data:') ||
    url.startsWith('worker:blob:');

  // From disk.
  const fromDisk = await openPage(browser);
  await listFiles(fromDisk.page, files, true);
  await fromDisk.page.click('.band');
  await fromDisk.page.click('.tree [role=treeitem]');
  await fromDisk.page.waitForFunction(() => /^\s*\d+ /.test(document.querySelector('.hex').textContent));
  assert.deepEqual(fromDisk.requests.filter((url) => !allowed(url, pageUrl)), []);
  assert.ok(fromDisk.requests.some((url) => url.startsWith('worker:blob:')), fromDisk.requests.join('\n'));
  await fromDisk.page.close();

  // From a static host: the server sees the page, and nothing else.
  const served = [];
  const server = http.createServer((request, response) => {
    served.push(request.url);
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(fs.readFileSync(pagePath));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}/boxwalk.html`;
  try {
    const fromHost = await openPage(browser, origin);
    const shown = await listFiles(fromHost.page, files, false);
    assert.equal(shown[0].text, programListing(files[0], false).stdout);
    await fromHost.page.click('.band');
    await fromHost.page.waitForFunction(() => /^\s*\d+ /.test(document.querySelector('.hex').textContent));
    assert.deepEqual(fromHost.requests.filter((url) => !allowed(url, origin)), []);
    assert.deepEqual(served.filter((url) => url !== '/favicon.ico'), ['/boxwalk.html']);
    // The policy is in force: a request the page tried would be refused.
    const refused = await fromHost.page.evaluate(async () => {
      try { await fetch('/boxwalk.html'); return 'fetched'; } catch (e) { return e.name; }
    });
    assert.equal(refused, 'TypeError');
    assert.deepEqual(served.filter((url) => url !== '/favicon.ico'), ['/boxwalk.html']);
    await fromHost.page.close();
  } finally {
    server.close();
  }
});

test('a file that is not an MP4, or that cannot be read, gets the program\'s report', async () => {
  const text = path.join(work, 'notes.txt');
  fs.writeFileSync(text, 'These are notes, not a movie.\n');
  const empty = path.join(work, 'empty.mp4');
  fs.writeFileSync(empty, '');
  const gone = path.join(work, 'gone.mp4');
  fs.copyFileSync(path.join(realDir, 'atomicparsley.m4a'), gone);
  const { page } = await openPage(browser);
  const shown = await listFiles(page, [text, empty, gone]);
  for (const [i, file] of [text, empty].entries()) {
    assert.equal(shown[i].text, programListing(file, false).stdout);
    assert.equal(shown[i].error, null);
    assert.match(shown[i].note, /^No top-level moov was found/);
  }
  // The File the page holds no longer has its bytes: listed again, it fails
  // as the program fails on a file it cannot read, with the File line and the error.
  fs.rmSync(gone);
  await page.click('#all');
  const again = await waitForListings(page, 0, 3);
  assert.equal(again[2].text, '[boxwalk] File: gone.mp4\n');
  assert.match(again[2].error, /^\[boxwalk\] ERROR: read: Not(Found|Readable)Error: ./);
  assert.equal(again[2].state, 'done');
  await page.close();
});

test('the tree works from the keyboard; a node or a band shows its record and first bytes', async () => {
  const file = path.join(realDir, 'atomicparsley.m4a');
  const { page } = await openPage(browser);
  await page.setViewport({ width: 1200, height: 1000 });
  await listFiles(page, [file]);
  const state = () => page.evaluate(() => ({
    focused: (document.activeElement.querySelector('.label') || document.activeElement).textContent,
    expanded: document.activeElement.getAttribute('aria-expanded'),
    title: document.querySelector('.details h3').textContent,
    record: document.querySelector('.details .record').textContent,
    hex: document.querySelector('.details .hex').textContent,
    visible: [...document.querySelectorAll('.tree [role=treeitem]')].filter((i) => i.offsetParent).length,
  }));
  const settle = () => page.waitForFunction(() => !/Reading/.test(document.querySelector('.details .hex').textContent));

  // Tab reaches the tree's one focusable node: the moov line.
  await page.focus('.tree [role=treeitem]');
  await page.keyboard.press('Home');
  await settle();
  let now = await state();
  assert.equal(now.focused, 'moov (size=1170, @ 36)');
  assert.match(now.record, /^record: box\ntype: moov\noffset: 36\nsize: 1170\n/);
  // Offsets as wide as the box's last one (1205): moov is shown to its end.
  assert.equal(now.hex.split('\n')[0], '  36  00 00 04 92 6d 6f 6f 76 00 00 00 6c 6d 76 68 64  ....moov...lmvhd');
  const everything = now.visible;

  // Down to udta, then into it, to meta.
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowRight']) await page.keyboard.press(key);
  await settle();
  now = await state();
  assert.equal(now.focused, 'meta (size=485 (skip 4 byte vfh))');
  assert.match(now.hex, /^ 721  00 00 01 e5 6d 65 74 61 /);
  // Fold meta: its 12 descendants go; Left again goes to its parent, udta.
  await page.keyboard.press('ArrowLeft');
  now = await state();
  assert.equal(now.expanded, 'false');
  assert.equal(now.visible, everything - 11);
  await page.keyboard.press('ArrowLeft');
  now = await state();
  assert.equal(now.focused, 'udta (size=493, @ 713)');
  await page.keyboard.press('End');
  now = await state();
  assert.equal(now.focused, 'meta (size=485 (skip 4 byte vfh))');
  await page.keyboard.press('Enter');
  await page.keyboard.press('End');
  await settle();
  now = await state();
  assert.equal(now.focused, '---- (size=72) mean="com.apple.iTunes" name="MOOD" data="calm"');
  assert.match(now.record, /^record: freeform\ntype: ----\noffset: 1134\nsize: 72\n/);

  // The map: ftyp, free, moov, mdat, each a band; the moov band shows moov's record.
  const bands = await page.$$eval('.band', (all) => all.map((b) => b.textContent));
  assert.deepEqual(bands, ['ftyp', 'free', 'moov', 'mdat']);
  const moovBand = (await page.$$('.band'))[2];
  await moovBand.focus();
  await page.keyboard.press('Enter');
  await settle();
  now = await state();
  assert.equal(now.focused, 'moov');
  assert.equal(now.title, 'moov');
  assert.match(now.record, /^record: top\noffset: 36\nsize: 1170\ntype: moov\n/);
  assert.match(now.hex, /^  36  00 00 04 92 6d 6f 6f 76/);
  // Small boxes keep a visible, clickable width; the largest is the widest.
  const widths = await page.$$eval('.band', (all) => all.map((b) => b.getBoundingClientRect().width));
  assert.ok(Math.min(...widths) >= 20, widths.join(' '));
  assert.equal(Math.max(...widths), widths[2]);

  // Light and dark follow the system.
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  const light = await background();
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = await background();
  assert.notEqual(light, dark);

  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  await page.click('.tree [role=treeitem] [role=treeitem]:nth-child(3) [role=treeitem] [role=treeitem]:nth-child(2) [role=treeitem]');
  await settle();
  // (The page as it opens is summary.test.mjs's screenshot; this one shows a node chosen.)
  await page.screenshot({ path: path.join(path.dirname(pagePath), 'boxwalk-page-tree.png'), fullPage: true });
  await page.close();
});

test('a 6 GiB file lists at once, in memory that does not grow with it', async () => {
  const file = path.join(work, 'six.mp4');
  const size = 6 * 1024 * MiB;
  writeSparseMovie(file, size);
  const { page } = await openPage(browser);
  // The heap never shrinks: a small file first, then the large one in the same worker.
  const [small] = await listFiles(page, [path.join(realDir, 'atomicparsley.m4a')]);
  const smallHeap = /WebAssembly memory (\d+) MiB/.exec(small.status)[1];
  const run = await measure(browser, () => listFiles(page, [file]));
  const [listing] = run.result;
  assert.equal(listing.error, null);
  // The file is read by a few small slices (the plain listing, the --all walk
  // the summary is made from, the map: three walks of a few each), and the
  // module's heap is what it is for a file of 2 KiB.
  const [, read, slices, heap] = /reading ([\d,]+) bytes in (\d+) slices[^;]*; WebAssembly memory (\d+) MiB/.exec(listing.status);
  assert.ok(Number(read.replace(/,/g, '')) < 1 * MiB, listing.status);
  assert.ok(Number(slices) <= 12, listing.status);
  assert.equal(heap, smallHeap);
  assert.equal(listing.text, programListing(file, false).stdout);
  const bands = await page.$$eval('#files > section:last-child .band', (all) => all.map((b) => b.textContent));
  assert.deepEqual(bands, ['ftyp', 'mdat', 'moov']);
  const mib = (bytes) => (bytes / MiB).toFixed(1);
  console.log(`6 GiB file: listed in ${run.ms.toFixed(0)} ms (${listing.status}); the page's memory ` +
              `footprint ${mib(run.before.footprint)} MiB before, +${mib(run.added.footprint)} MiB at most ` +
              `while listing (resident: ${mib(run.before.rss)} MiB, +${mib(run.added.rss)} MiB)`);
  // Loose, as a whole browser's memory moves on its own, yet far below the 6 GiB a
  // page that read the file would hold.
  assert.ok(run.added.footprint < 256 * MiB && run.added.rss < 256 * MiB, JSON.stringify(run.added));
  await page.close();
});

// A file made for a long listing: a udta holding a chain of full meta boxes
// 62 deep, the last holding nothing but 8-byte meta boxes (each a line at
// depth 64), the chain repeated until the file has `size` bytes.
function longListingMovie(size) {
  const header = (type, length) => {
    const h = Buffer.alloc(8);
    h.writeUInt32BE(length, 0);
    h.write(type, 4, 'latin1');
    return h;
  };
  const leaves = 2000;
  const chain = (depth) => {
    if (depth === 0) return Buffer.concat(Array.from({ length: leaves }, () => header('meta', 8)));
    const inner = chain(depth - 1);
    return Buffer.concat([header('meta', 12 + inner.length), Buffer.alloc(4), inner]);
  };
  const one = chain(62);
  const ftyp = box('ftyp', 'isom', Buffer.alloc(4));
  const copies = Math.max(1, Math.floor((size - ftyp.length - 16) / one.length));
  const udta = Buffer.concat([header('udta', 8 + copies * one.length), ...Array(copies).fill(one)]);
  return Buffer.concat([ftyp, header('moov', 8 + udta.length), udta]);
}

test('a listing far longer than its file is shown in part and said so; the memory comes back', async () => {
  const long = path.join(work, 'long-listing.mp4');
  fs.writeFileSync(long, longListingMovie(2.4 * MiB));
  const small = path.join(realDir, 'atomicparsley.m4a');
  const heapOf = (listing) => Number(/WebAssembly memory (\d+) MiB/.exec(listing.status)[1]);

  const { page } = await openPage(browser);
  const [first] = await listFiles(page, [small]);
  const startHeap = heapOf(first);
  const memoryBefore = browserMemory(browser);
  const run = await measure(browser, () => listFiles(page, [long]));
  const [listing] = run.result;
  assert.equal(listing.state, 'done', listing.error);
  assert.equal(listing.error, null);
  // The program's listing, cut at a line: what the page shows is its start.
  const expected = { stdout: execFileSync(program, [path.basename(long)], {
    cwd: work, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] }).toString('utf8') };
  const lines = expected.stdout.split('\n').length - 1;
  assert.ok(listing.text.length > 0 && listing.text.length < expected.stdout.length);
  assert.ok(expected.stdout.startsWith(listing.text), 'the page shows the start of the listing');
  assert.ok(listing.text.endsWith('\n'));
  const note = /The listing is ([\d,]+) lines long; the page shows the first ([\d,]+)\./.exec(listing.note);
  assert.ok(note, listing.note);
  // The records: the Size line's and one per listing line after the banner.
  assert.equal(Number(note[1].replace(/,/g, '')), lines - 1);
  assert.equal(Number(note[2].replace(/,/g, '')), listing.text.split('\n').length - 2);

  // Then a small file: its module starts afresh, and the page's memory returns
  // near where it was.
  const [smallAgain] = await listFiles(page, [small]);
  assert.equal(smallAgain.text, programListing(small, false).stdout);
  assert.equal(heapOf(smallAgain), startHeap);
  const settled = browserMemory(browser);
  const mib = (bytes) => (bytes / MiB).toFixed(1);
  console.log(`long listing (${lines.toLocaleString('en')} lines from 2.4 MiB): ${listing.status}; ` +
              `page footprint ${mib(memoryBefore.footprint)} MiB before, +${mib(run.added.footprint)} MiB at ` +
              `most while listing, ${mib(settled.footprint)} MiB after the small file; module memory ` +
              `${startHeap} MiB before and after`);
  await page.close();
});
