// views.test.mjs: the page as people use it, at a phone's width and a
// desktop's: the values view first, filtering, folding, saving, covers, the
// program's words for files that are not movies, and an accessibility check.
//   cd web && npm ci && node --test --test-concurrency=1 test/
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { box, launch, listFiles, openPage, pagePath, programListing, root } from './browser.mjs';

const realDir = path.join(root, 'tests/data/real');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'boxwalk-views-'));
const WIDTHS = [390, 1280];
let browser;

before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

async function pageAt(width) {
  const opened = await openPage(browser);
  await opened.page.setViewport({ width, height: 900 });
  return opened;
}

// Nothing wider than the window, and no text cut inside a box that hides what overflows.
const layout = (page) => page.evaluate(() => {
  const clipped = [];
  for (const node of document.querySelectorAll('.details pre, .values .value, .tree .row, h2, h3, .status, .tools')) {
    const style = getComputedStyle(node);
    if (node.offsetParent === null) continue;
    if (node.scrollWidth > node.clientWidth + 1 && style.overflowX !== 'auto' && style.overflowX !== 'scroll') {
      clipped.push(`${node.className || node.tagName}: ${node.scrollWidth} > ${node.clientWidth}`);
    }
  }
  const hex = document.querySelector('.details pre.hex');
  return {
    pageWidth: document.documentElement.scrollWidth,
    window: window.innerWidth,
    scrolledX: window.scrollX,
    clipped,
    hexFits: hex ? hex.scrollWidth <= hex.clientWidth : null,
    hexText: hex ? hex.textContent : null,
  };
});

for (const width of WIDTHS) {
  test(`at ${width} px: values first, a click shows the value in the tree, map and hex; nothing scrolls sideways`, async () => {
    const file = path.join(realDir, 'ffmpeg_keys.mov');
    const { page, problems } = await pageAt(width);
    const [listing] = await listFiles(page, [file], true);
    assert.equal(listing.text, programListing(file, true).stdout);
    // The section opens on its values, before the tree and the listing.
    const order = await page.$$eval('section.file > *', (nodes) => nodes.map((n) => n.className || n.tagName));
    assert.ok(order.indexOf('values-box') < order.indexOf('panes'), order.join(' '));
    assert.ok(order.indexOf('panes') < order.indexOf('listing-box'), order.join(' '));
    const names = await page.$$eval('.values .value-name', (all) => all.map((n) => n.textContent));
    assert.ok(names.includes('com.apple.quicktime.model'), names.join('\n'));

    // A value's row: its node chosen in the tree (opened to it), its band on the map, its bytes.
    const rows = await page.$$('.values .value');
    const at = names.indexOf('com.apple.quicktime.model');
    await rows[at].click();
    await page.waitForFunction(() => /^\s*\d+ /.test(document.querySelector('.details .hex').textContent));
    const chosen = await page.evaluate(() => ({
      node: document.querySelector('.tree [aria-selected=true] .label').textContent,
      visible: document.querySelector('.tree [aria-selected=true]').offsetParent !== null,
      band: document.querySelector('.band.selected').textContent,
      title: document.querySelector('.details h3').textContent,
    }));
    assert.equal(chosen.node, '"com.apple.quicktime.model" (size=37, @ 1293) "Model" type=1 text="iPhone 15 Pro"');
    assert.ok(chosen.visible);
    assert.equal(chosen.band, 'moov');
    assert.equal(chosen.title, chosen.node);
    let shown = await layout(page);
    assert.match(shown.hexText, /^1293  00 00 00 25 /);
    assert.ok(shown.pageWidth <= shown.window, `page ${shown.pageWidth} px wide in a ${shown.window} px window`);
    assert.equal(shown.scrolledX, 0);
    assert.ok(shown.hexFits, shown.hexText);
    assert.deepEqual(shown.clipped, []);

    // A node deep in the tree, chosen by a click: still no sideways scroll.
    await page.click('.tree [aria-selected=true] .label');
    shown = await layout(page);
    assert.ok(shown.pageWidth <= shown.window && shown.scrolledX === 0, JSON.stringify(shown));

    const shot = path.join(path.dirname(pagePath), `boxwalk-page-${width}.png`);
    await page.screenshot({ path: process.env.BOXWALK_SCREENSHOTS ? path.join(process.env.BOXWALK_SCREENSHOTS, `boxwalk-page-${width}.png`) : shot, fullPage: true });
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('--all opens the tree down to the boxes that hold tags, not the sample tables; fold and unfold all', async () => {
  const file = path.join(realDir, 'ffmpeg_keys.mov');
  const { page } = await pageAt(1280);
  await listFiles(page, [file], true);
  const visible = () => page.$$eval('.tree [role=treeitem]', (all) => all.filter((i) => i.offsetParent !== null)
    .map((i) => i.querySelector('.label').textContent.split(' ')[0]));
  const opened = await visible();
  assert.ok(opened.includes('"com.apple.quicktime.make"'), opened.join(' '));
  // A track holds no tag here: shown, folded, its sample tables out of the way.
  assert.ok(opened.includes('trak'), opened.join(' '));
  assert.ok(!opened.includes('stbl') && !opened.includes('stts'), opened.join(' '));
  const everything = await page.$$eval('.tree [role=treeitem]', (all) => all.length);
  await page.click('.tools button:nth-of-type(1)');  // Expand all
  assert.equal((await visible()).length, everything);
  await page.click('.tools button:nth-of-type(2)');  // Collapse all
  assert.deepEqual(await visible(), ['ftyp', 'moov', 'wide', 'mdat']);
  await page.close();
});

for (const width of WIDTHS) test(`at ${width} px: the filter keeps the values and the nodes that match, with the nodes above them`, async () => {
  const file = path.join(realDir, 'ffmpeg_keys.mov');
  const { page } = await pageAt(width);
  await listFiles(page, [file], true);
  await page.type('.tools .filter', 'iPhone');
  const seen = await page.evaluate(() => ({
    values: [...document.querySelectorAll('.values > li')].filter((li) => !li.hidden).map((li) => li.textContent),
    allValues: document.querySelectorAll('.values > li').length,
    nodes: [...document.querySelectorAll('.tree [role=treeitem]')].filter((i) => i.offsetParent !== null)
      .map((i) => i.querySelector('.label').textContent),
  }));
  // The value's name in words, then the name the file gives it.
  assert.deepEqual(seen.values, ['Model com.apple.quicktime.modeltype=1 text="iPhone 15 Pro"@ 1293']);
  assert.ok(seen.allValues > 5);
  assert.deepEqual(seen.nodes.map((l) => l.split(' ')[0]), ['moov', 'udta', 'meta', 'ilst', '"com.apple.quicktime.model"']);
  // Cleared: everything back.
  await page.click('.tools .filter', { clickCount: 3 });
  await page.keyboard.press('Backspace');
  const back = await page.$$eval('.values > li', (all) => all.filter((li) => !li.hidden).length);
  assert.equal(back, seen.allValues);
  await page.close();
});

test('the listing and its JSON Lines save as files, byte for byte as the program writes them', async () => {
  const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
  for (const [file, all, width] of [[path.join(realDir, 'atomicparsley.m4a'), true, 390], [path.join(realDir, 'mutagen.m4a'), false, 1280]]) {
    const { page } = await pageAt(width);
    const client = await page.createCDPSession();
    await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await listFiles(page, [file], all);
    const base = path.basename(file).replace(/\.[^.]*$/, '') + (all ? '.all' : '');
    for (const [button, name, args] of [[3, `${base}.txt`, []], [4, `${base}.jsonl`, ['--json']]]) {
      await page.click(`.tools button:nth-of-type(${button})`);
      const saved = path.join(downloads, name);
      for (let i = 0; i < 100 && !fs.existsSync(saved); i++) await new Promise((r) => setTimeout(r, 50));
      const { execFileSync } = await import('node:child_process');
      const expected = execFileSync(process.env.BOXWALK || path.join(root, 'build/test/boxwalk'),
        [...(all ? ['--all'] : []), ...args, path.basename(file)], { cwd: path.dirname(file) });
      assert.ok(fs.readFileSync(saved).equals(expected), `${name} differs from the program's output`);
    }
    await page.close();
  }
});

for (const width of WIDTHS) test(`at ${width} px: a cover shows from its own bytes; the policy allows blob: images and nothing else`, async () => {
  const file = path.join(realDir, 'mutagen.m4a');  // a JPEG and a PNG cover
  const { page, requests, problems } = await pageAt(width);
  await listFiles(page, [file], true);
  await page.waitForFunction(() => [...document.querySelectorAll('.values img.cover')].every((img) => img.complete));
  const covers = await page.$$eval('.values img.cover', (all) => all.map((img) => ({
    src: img.src.slice(0, 5), width: img.naturalWidth, height: img.naturalHeight, alt: img.alt })));
  assert.deepEqual(covers.map(({ src, width, height }) => ({ src, width, height })),
    [{ src: 'blob:', width: 16, height: 8 }, { src: 'blob:', width: 8, height: 8 }]);
  const policy = await page.$eval('meta[http-equiv=Content-Security-Policy]', (m) => m.content);
  assert.match(policy, /(^|; )img-src blob:(;|$)/);
  assert.match(policy, /(^|; )default-src 'none'(;|$)/);
  assert.deepEqual(requests.filter((r) => !r.startsWith('file:') && !r.startsWith('blob:') && !r.startsWith('worker:blob:') && !r.startsWith('data:')), []);
  assert.deepEqual(problems, []);
  await page.close();
});

// A movie whose tags hold line feeds, a carriage return and an escape: they
// cannot add lines or act in the listing pane, nor in the values view.
function forgingMovie() {
  const data = (text) => box('data', Buffer.from([0, 0, 0, 1, 0, 0, 0, 0]), text);
  const ilst = box('ilst', box('\xa9nam', data('one\n  [2] mdta "forged"\r\x1b[2J')));
  const meta = box('meta', Buffer.alloc(4), box('hdlr', Buffer.alloc(8), 'mdirappl', Buffer.alloc(9)), ilst);
  return Buffer.concat([box('ftyp', 'M4A ', Buffer.alloc(4)), box('moov', box('udta', meta))]);
}

test('files that are not movies, damaged files and photos get the program\'s own words, escaped as it escapes them', async () => {
  const png = path.join(work, 'picture.png');
  fs.writeFileSync(png, Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), Buffer.alloc(109)]));
  const cut = path.join(work, 'cut.mp4');
  fs.writeFileSync(cut, fs.readFileSync(path.join(realDir, 'atomicparsley.m4a')).subarray(0, 900));
  const forged = path.join(work, 'forged.m4a');
  fs.writeFileSync(forged, forgingMovie());
  const avif = path.join(work, 'photo.avif');
  const ftyp = box('ftyp', 'avif', Buffer.alloc(4), 'avifmif1miaf');
  fs.writeFileSync(avif, Buffer.concat([ftyp, box('meta', Buffer.alloc(4), box('hdlr', Buffer.alloc(8), 'pict', Buffer.alloc(13))), box('mdat', 'x')]));
  const { page, problems } = await pageAt(390);
  const shown = await listFiles(page, [png, cut, forged, avif], true);
  const texts = await page.$$eval('section.file', (sections) => sections.map((s) => ({
    reports: s.querySelector('.reports pre') ? s.querySelector('.reports pre').textContent : '',
    bands: [...s.querySelectorAll('.band')].map((b) => ({ label: b.textContent, title: b.title })),
    notes: [...s.querySelectorAll('.note')].map((n) => n.textContent).join(' '),
  })));
  for (const [i, file] of [png, cut, forged, avif].entries()) {
    const program = programListing(file, true).stdout;
    assert.equal(shown[i].text, program, file);
    // The pane shows each line as a terminal would: never more lines than the program wrote.
    assert.equal(shown[i].shown.split('\n').length, program.split('\n').length, file);
    assert.ok(!/[\x00-\x08\x0b-\x1f\x7f-\x9f]/.test(shown[i].shown), shown[i].shown);
    // Every report line the program writes is on the page, as a terminal shows it.
    const reportLines = program.split('\n').filter((l) => /^\s*\[/.test(l) && !/^\s*\[(\d+\]|boxwalk\])/.test(l));
    for (const line of reportLines) {
      assert.ok(texts[i].reports.includes(line.trim().replace(/\x1b/g, '\\x1b')), `${file}: ${line}`);
    }
  }
  // The PNG: one band, named in the program's words, not by its signature's bytes.
  assert.deepEqual(texts[0].bands, [{ label: 'not an MP4 file: PNG image', title: 'not an MP4 file: PNG image: 117 bytes @ 0' }]);
  // The forged title: one value line, escaped.
  assert.ok(shown[2].shown.includes('text="one\\n  [2] mdta \\"forged\\"\\r\\x1b[2J"') ||
            shown[2].shown.includes('text="one\\n  [2] mdta "forged"\\r\\x1b[2J"'), shown[2].shown);
  // The photo: a valid file without moov is not called broken.
  assert.ok(!/broken/.test(texts[3].notes + texts[3].reports), JSON.stringify(texts[3]));
  // Its one report is a rule's warning, as --all shows it: no item refers to its mdat.
  assert.equal(texts[3].reports, '[warning layout.unreferenced_media @ 73: no sample or item refers to the 1 bytes of this mdat]');
  assert.deepEqual(problems, []);
  await page.close();
});

// A movie whose values hold what a text line is made of: quotes, "=", "(size=",
// " count=", a title longer than the listing's preview, a key named like a box
// line, a freeform name with a parenthesis, and a duration past 2^53. Each
// value is shown whole and exact only if it is taken from its record, not cut
// out of its line.
const u32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; };
const TITLE = 'He said "x=1" (size=9) ok; then more words, past the eighty bytes a preview shows: the end.';
const KEY_NAME = 'note (size=9) count=2';
const KEY_VALUE = 'a) b="c" count=3';
const FREEFORM_NAME = 'x (size=1) y';
const FREEFORM_VALUE = 'v="1"';
const DURATION = 18446744073709551615n;  // 2^64 - 1: no double holds it
function valuesMovie() {
  const data = (text) => box('data', u32(1), u32(0), Buffer.from(text, 'utf8'));
  const hdlr = (handler) => box('hdlr', Buffer.alloc(8), handler, Buffer.alloc(13));
  const duration = Buffer.alloc(8);
  duration.writeBigUInt64BE(DURATION);
  const mvhd = box('mvhd', u32(0x01000000), Buffer.alloc(16), u32(1000), duration, u32(0x10000),
    Buffer.from([1, 0]), Buffer.alloc(10 + 36 + 24), u32(2));
  const freeform = box('----', box('mean', u32(0), 'com.apple.iTunes'), box('name', u32(0), FREEFORM_NAME),
    data(FREEFORM_VALUE));
  const itunes = box('udta', box('meta', u32(0), hdlr('mdir'),
    box('ilst', box('\xa9nam', data(TITLE)), freeform)));
  const keyName = Buffer.from(KEY_NAME, 'utf8');
  const keys = box('keys', u32(0), u32(1), u32(8 + keyName.length), 'mdta', keyName);
  const quicktime = box('meta', hdlr('mdta'), keys, box('ilst', box('\0\0\0\x01', data(KEY_VALUE))));
  return Buffer.concat([box('ftyp', 'qt  ', u32(0x200), 'qt  '), box('moov', mvhd, itunes, quicktime)]);
}

for (const all of [false, true]) test(`values come from the records, whole and exact, not from the text line${all ? ' (--all)' : ''}`, async () => {
  const file = path.join(work, all ? 'values-all.mov' : 'values.mov');
  fs.writeFileSync(file, valuesMovie());
  const { page, problems } = await pageAt(1280);
  const [listing] = await listFiles(page, [file], all);
  const program = programListing(file, all).stdout;
  assert.equal(listing.text, program);
  const rows = await page.$$eval('.values .value', (all) => all.map((row) => ({
    name: row.querySelector('.value-name').textContent,
    text: row.querySelector('.value-text').textContent,
  })));
  const valueOf = (name) => {
    const found = rows.filter((r) => r.name === name);
    assert.equal(found.length, 1, `${name} in ${JSON.stringify(rows)}`);
    return found[0].text;
  };
  const text = (value) => (all ? `type=1 text="${value}"` : `type=1 "${value}"`);
  assert.equal(valueOf('\u00a9nam'), text(TITLE));
  assert.equal(valueOf(`com.apple.iTunes:${FREEFORM_NAME}`), text(FREEFORM_VALUE));
  if (all) {
    // The keyed list (listed with --all only): its item named by its key.
    assert.equal(valueOf(KEY_NAME), text(KEY_VALUE));
    // Times of 0 are unset; the duration in seconds keeps every digit the listing shows.
    const seconds = program.match(/ duration_seconds=([0-9.]+) /)[1];
    assert.equal(seconds, '18446744073709551.615');
    assert.match(valueOf('mvhd'),
      new RegExp(`^created=unset modified=unset timescale=1000 duration=${DURATION} duration_seconds=${seconds.replace('.', '\\.')} rate=`));
  } else {
    // The listing shows the title's first 80 bytes: the values view, all of it.
    assert.ok(program.includes(`"${Buffer.from(TITLE).subarray(0, 80)}"...`), program);
  }
  // The title's node in the tree: its line, whole, as the program writes it.
  const labels = await page.$$eval('.tree .label', (all) => all.map((l) => l.textContent));
  const titleLine = program.split('\n').find((l) => l.includes('He said')).trim();
  assert.ok(labels.includes(titleLine), labels.join('\n'));
  // A node's offset beside its line where the line does not give it: box lines
  // give it with --all only (moov's always), a key's line never.
  const where = await page.$$eval('.tree .row', (rows) => Object.fromEntries(rows.map((r) => [
    r.querySelector('.label').textContent.split(' ')[0], r.querySelector('.facts') ? r.querySelector('.facts').textContent : null])));
  assert.deepEqual({ moov: where.moov, ilst: where.ilst, freeform: where['----'], key: where['[1]'] },
    all ? { moov: null, ilst: null, freeform: null, key: '@ 462' }
      : { moov: null, ilst: '@ 201', freeform: '@ 324', key: undefined });
  if (all) {
    // The movie header's facts: its duration's digits as the record has them.
    const mvhd = rows.findIndex((r) => r.name === 'mvhd');
    await (await page.$$('.values .value'))[mvhd].click();
    const facts = await page.$eval('.details pre.record', (pre) => pre.textContent);
    assert.ok(facts.includes(`"duration":${DURATION}`), facts);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('the map marks the boxes cut short and where each item\'s bytes lie, each to the scale of its band', async () => {
  const cut = path.join(work, 'cut-for-map.m4a');
  fs.writeFileSync(cut, fs.readFileSync(path.join(realDir, 'atomicparsley.m4a')).subarray(0, 900));
  const heic = path.join(realDir, 'exiftool.heic');
  const { page, problems } = await pageAt(1280);
  await listFiles(page, [cut, heic], true);
  const seen = await page.$$eval('section.file', (sections) => sections.map((s) => ({
    buttons: [...s.querySelectorAll('.mark-button')].map((b) => b.textContent),
    pieces: [...s.querySelectorAll('.mark')].map((m) => ({
      band: m.closest('.column').querySelector('.band').title, left: m.style.left, width: m.style.width, title: m.title,
    })),
  })));
  // The cut file: one mark per line the program marks as cut, in its order, with its words.
  const cutLines = programListing(cut, true).stdout.split('\n').filter((l) => /\[(cut|overruns)/.test(l)).map((l) => l.trim());
  assert.ok(cutLines.length >= 2, cutLines.join('\n'));
  assert.deepEqual(seen[0].buttons, cutLines);
  // moov runs from its start to the end of the file: the whole of its band, nothing past it.
  const moov = seen[0].pieces.find((p) => p.title.startsWith('moov '));
  // Named as the program's report names it: the file is cut at the end of moov.
  const missing = /file cut: (\d+) bytes missing from the end of moov @ 36/.exec(programListing(cut, true).stdout);
  assert.ok(missing);
  assert.match(moov.band, new RegExp(`^file cut: ${missing[1]} bytes missing from the end of moov @ 36: its header says size=\\d+, the file holds 864 bytes`));
  assert.deepEqual([moov.left, moov.width], ['0%', '100%']);
  // The photo: each item where its iloc extent says, in the band that holds it.
  assert.deepEqual(seen[1].buttons, [
    'item 1 (hvc1): 26 bytes @ 3824', 'item 2 (Exif): 350 bytes @ 496', 'item 3 (mime): 2978 bytes @ 846',
  ]);
  const exif = seen[1].pieces.find((p) => p.title.startsWith('item 2 '));
  assert.equal(exif.band, 'mdat: 3362 bytes @ 488');
  assert.ok(Math.abs(parseFloat(exif.left) - ((496 - 488) / 3362) * 100) < 1e-4, exif.left);
  assert.ok(Math.abs(parseFloat(exif.width) - (350 / 3362) * 100) < 1e-4, exif.width);
  // A mark's button shows the item's line and its first bytes, and marks its piece.
  const photo = (await page.$$('section.file'))[1];
  await photo.$eval('.marks summary', (summary) => summary.click());
  const buttons = await photo.$$('.mark-button');
  await buttons[1].click();
  await page.waitForFunction(() => !/Reading/.test(document.querySelectorAll('section.file')[1].querySelector('.details .hex').textContent));
  const chosen = await photo.evaluate((s) => ({
    title: s.querySelector('.details h3').textContent,
    hex: s.querySelector('.details .hex').textContent.split('\n')[0],
    selected: [...s.querySelectorAll('.mark.selected')].map((m) => m.title),
  }));
  assert.match(chosen.title, /^\[2\] item=2 item_type="Exif"/);
  const first = [...fs.readFileSync(heic).subarray(496, 500)].map((b) => b.toString(16).padStart(2, '0')).join(' ');
  assert.ok(new RegExp(`^ *496  ${first}`).test(chosen.hex), chosen.hex);
  assert.deepEqual(chosen.selected, ['item 2 (Exif): 350 bytes @ 496']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('no serious or critical accessibility violation (axe-core), at both widths', async () => {
  const axe = fs.readFileSync(path.join(root, 'web/node_modules/axe-core/axe.min.js'), 'utf8');
  for (const width of WIDTHS) {
    const { page } = await pageAt(width);
    // A photo and a damaged file too: their marks under the map, and the list of them opened.
    const damaged = path.join(work, 'cut-for-axe.m4a');
    fs.writeFileSync(damaged, fs.readFileSync(path.join(realDir, 'atomicparsley.m4a')).subarray(0, 900));
    await listFiles(page, [path.join(realDir, 'mutagen.m4a'), path.join(realDir, 'ffmpeg_keys.mov'),
      path.join(realDir, 'exiftool.heic'), damaged], true);
    await page.$$eval('.marks', (all) => { for (const d of all) d.open = true; });
    await page.click('.values .value');
    await page.evaluate(axe);
    const violations = await page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(violations, [], `at ${width} px`);
    await page.close();
  }
});
