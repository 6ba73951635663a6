// findings.test.mjs: what --check finds, on the page: listed under the
// summary card as the program's `--check --json --verbose` gives it, marked on
// the map at its offset (an error and a warning told apart by their sign, not
// their colour alone), and each a click away from its box in the tree, on the
// map and in hex, with or without --all; at a phone's width and a desktop's,
// nothing scrolls sideways and axe-core finds nothing serious.
//   cd web && npm ci && node --test --test-concurrency=1 test/
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { box, launch, listFiles, openPage, pagePath, program, root } from './browser.mjs';

const WIDTHS = [390, 1280];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'boxwalk-findings-'));
let browser;

before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The song the fixtures are made from: ftyp @ 0, free @ 28, moov @ 36 (its
// trak @ 152 and the trak's mdhd @ 296, the tags' ilst @ 766, its gnre @ 887),
// mdat @ 1206.
const SONG = fs.readFileSync(path.join(root, 'tests/data/real/atomicparsley.m4a'));
const TRAK = 152;
const MDHD = 296;
const ILST = 766;
const GNRE = 887;

// Two faults a rule finds: the track's timescale 0 (an error, at its mdhd),
// and an mdat after the song's that nothing refers to (a warning, at its
// offset, where the plain listing has no record).
function ruleFaults() {
  const bytes = Buffer.from(SONG);
  assert.equal(bytes.toString('latin1', MDHD + 4, MDHD + 8), 'mdhd');
  bytes.writeUInt32BE(0, MDHD + 20);  // version 0: flags, two dates, then the timescale
  return Buffer.concat([bytes, box('mdat', Buffer.alloc(16))]);
}

// A tag's header whose size is below a header's: the listing reports it
// (malformed) where no box is listed; the check's problem names that offset.
function brokenTag() {
  const bytes = Buffer.from(SONG);
  assert.equal(bytes.toString('latin1', GNRE + 4, GNRE + 8), 'gnre');
  bytes.writeUInt32BE(4, GNRE);
  return bytes;
}

function write(name, bytes) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The program's check records of `file`, named as the page names it.
function programCheck(file) {
  let out;
  try {
    out = execFileSync(program, ['--check', '--json', '--verbose', path.basename(file)], { cwd: path.dirname(file) });
  } catch (e) {
    out = e.stdout;  // a damaged file's status is not 0
  }
  return out.toString('utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
}

// What the page's list must hold for those records: the check's problem first
// when no rule found it, then each finding.
function expectedFindings(records) {
  const [check] = records;
  const out = [];
  if (check.status === 'damaged' && check.problem !== 'rule') out.push(`error ${check.problem} @ ${check.offset}: ${check.message}`);
  for (const r of records.slice(1)) out.push(`${r.severity} ${r.rule} @ ${r.offset}: ${r.message}`);
  return out;
}

// The section's findings and marks: each list entry's words (the box it
// leads to left out) and sign; each mark's title, sign, band, and where its
// sign's middle lies in its band's lane (0 to 1 across).
const shownFindings = (page) => page.$eval('section.file:last-of-type', (s) => ({
  card: Boolean(s.querySelector('.summary-card .facts + .findings')),
  list: [...s.querySelectorAll('.findings button.finding')].map((b) => ({
    text: `${b.querySelector('.finding-severity').textContent} ${b.querySelector('.finding-rule').textContent}` +
      `${b.querySelector('.finding-where').textContent.replace(/ \(.*\)/, '')}${b.querySelector('.finding-message').textContent}`,
    sign: b.querySelector('.finding-sign').textContent,
    kind: b.className,
  })),
  marks: [...s.querySelectorAll('.lane-finding .mark')].map((m) => {
    const lane = m.parentElement.getBoundingClientRect();
    const mark = m.getBoundingClientRect();
    const band = m.closest('.column').querySelector('.band').boxwalkBand;
    return {
      title: m.title, sign: m.textContent, kind: m.className, band: band.offset, bandSize: band.size,
      at: (mark.left + mark.width / 2 - lane.left) / lane.width, laneWidth: lane.width, width: mark.width,
    };
  }),
}));

// What a click chose: the tree's node, the map's band, the hex pane's first byte.
async function chosen(page) {
  await page.waitForFunction(() => {
    const hex = document.querySelector('section.file:last-of-type .details .hex');
    return hex && document.querySelector('section.file:last-of-type .details .hex-first');
  });
  return page.$eval('section.file:last-of-type', (s) => {
    const node = s.querySelector('.tree [aria-selected=true] .label');
    return {
      node: node ? node.textContent : null,
      bands: [...s.querySelectorAll('.band.selected')].map((b) => b.boxwalkBand.offset),
      first: s.querySelector('.details .hex-first').title,
    };
  });
}

const clickFinding = (page, text) => page.evaluate((text) => {
  const s = document.querySelector('section.file:last-of-type');
  [...s.querySelectorAll('.findings button.finding')].find((b) => b.textContent.includes(text)).click();
}, text);
const clickMark = (page, text) => page.evaluate((text) => {
  const s = document.querySelector('section.file:last-of-type');
  [...s.querySelectorAll('.lane-finding .mark')].find((m) => m.title.includes(text)).click();
}, text);

test('the findings of the check are listed as the program gives them, marked on the map at their offsets', async () => {
  const file = write('faults.m4a', ruleFaults());
  const records = programCheck(file);
  const wanted = expectedFindings(records);
  // The fixture holds what the view is for: an error inside moov, a warning where the plain listing lists nothing.
  assert.ok(wanted.includes(`error tables.timescale @ ${MDHD}: mdhd timescale is 0`), wanted.join('\n'));
  const mdat = SONG.length;
  assert.ok(wanted.some((w) => w.startsWith(`warning layout.unreferenced_media @ ${mdat}: `)), wanted.join('\n'));
  const { page, problems } = await openPage(browser);
  await page.setViewport({ width: 1280, height: 900 });
  for (const all of [true, false]) {
    await listFiles(page, [file], all);
    const shown = await shownFindings(page);
    assert.ok(shown.card, 'the list follows the card\'s facts, its health last among them');
    assert.deepEqual(shown.list.map((f) => f.text), wanted);
    // Told apart by a sign, not only a colour.
    const signOf = (severity) => new Set(shown.list.filter((f) => f.text.startsWith(`${severity} `)).map((f) => f.sign));
    assert.deepEqual([...signOf('error')], ['✖']);
    assert.deepEqual([...signOf('warning')], ['▲']);
    // A mark each, in the band that holds its offset, drawn where the offset lies in it.
    assert.deepEqual(shown.marks.map((m) => m.title), wanted);
    for (const mark of shown.marks) {
      const offset = Number(/ @ (\d+):/.exec(mark.title)[1]);
      assert.ok(offset >= mark.band && offset < mark.band + mark.bandSize, JSON.stringify(mark));
      const share = (offset - mark.band) / mark.bandSize;
      // Its middle on its offset, but for a sign kept inside its lane at either end.
      const half = mark.width / 2 / mark.laneWidth;
      const expected = Math.min(Math.max(share, half), 1 - half);
      assert.ok(Math.abs(mark.at - expected) < 0.01, `${mark.title}: drawn at ${mark.at}, not ${expected}`);
      assert.equal(mark.sign, mark.title.startsWith('error') ? '✖' : mark.title.startsWith('warning') ? '▲' : '●');
    }
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('a finding, from the list or the map, shows its box in the tree, on the map and in hex, with and without --all', async () => {
  const faults = write('faults.m4a', ruleFaults());
  const broken = write('broken-tag.m4a', brokenTag());
  const [check] = programCheck(broken);
  // The fixture's problem lies where no box is: inside the ilst, at the bad header.
  assert.equal(check.status, 'damaged');
  assert.equal(check.offset, GNRE, JSON.stringify(check));
  const mdat = SONG.length;
  const { page, problems } = await openPage(browser);
  await page.setViewport({ width: 1280, height: 900 });
  // [file, --all, words of the finding, the node chosen (null: none), the band, the first byte shown]
  const cases = [
    // A box the listing lists: its own node. The plain listing lists moov's
    // children alone: the trak that holds the mdhd.
    [faults, true, `tables.timescale @ ${MDHD}`, /^mdhd \(size=32\b/, 36, MDHD],
    [faults, false, `tables.timescale @ ${MDHD}`, /^trak \(size=561\b/, 36, TRAK],
    // A top-level box: with --all its node; the plain listing has none, so its band alone.
    [faults, true, `layout.unreferenced_media @ ${mdat}`, /^mdat \(size=24/, mdat, mdat],
    [faults, false, `layout.unreferenced_media @ ${mdat}`, null, mdat, mdat],
    // No box at the offset: the innermost box listed that holds it.
    [broken, true, `@ ${GNRE}`, /^ilst \(size=440/, 36, ILST],
  ];
  let listedAs = null;
  for (const [file, all, words, node, band, first] of cases) {
    if (listedAs !== `${file} ${all}`) {
      await page.reload();
      await listFiles(page, [file], all);
      listedAs = `${file} ${all}`;
    }
    for (const click of [clickFinding, clickMark]) {
      // Something else chosen first, so that what follows is the finding's doing.
      await page.click('section.file:last-of-type .band');
      await click(page, words);
      const seen = await chosen(page);
      const name = `${path.basename(file)}${all ? ' (--all)' : ''}, ${words} by ${click.name}`;
      if (node) assert.match(String(seen.node), node, name);
      else assert.equal(seen.node, null, name);
      assert.deepEqual(seen.bands, [band], name);
      assert.equal(seen.first, `first byte, @ ${first}`, name);
    }
    if (file === faults && all && words.startsWith('tables.timescale')) {
      // The card's findings and their marks, the error chosen from the map: what
      // the README shows (BOXWALK_SCREENSHOTS=docs writes it there).
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(process.env.BOXWALK_SCREENSHOTS || path.dirname(pagePath), 'boxwalk-page-findings.png') });
    }
  }
  assert.deepEqual(problems, []);
  await page.close();
});

// Elements of the files' sections that scroll inside the page.
const scrolling = (page) => page.evaluate(() => {
  const inside = [];
  for (const node of document.querySelectorAll('#files *')) {
    if (node.offsetParent === null) continue;
    const style = getComputedStyle(node);
    const scrollsX = ['auto', 'scroll'].includes(style.overflowX) && node.scrollWidth > node.clientWidth + 1;
    if (scrollsX) inside.push(`${node.tagName}.${node.className}: ${node.scrollWidth} in ${node.clientWidth}`);
  }
  return { inside, pageWidth: document.documentElement.scrollWidth, window: window.innerWidth };
});

for (const width of WIDTHS) {
  test(`at ${width} px: the findings and their marks scroll nothing sideways; axe-core finds nothing serious`, async () => {
    const files = [write('faults.m4a', ruleFaults()), write('broken-tag.m4a', brokenTag()),
      path.join(root, 'tests/data/damaged/ap_cut_in_udta.m4a')];
    const { page, problems } = await openPage(browser);
    await page.setViewport({ width, height: 900 });
    for (const all of [true, false]) {
      await page.reload();
      await listFiles(page, files, all);
      const counts = await page.$$eval('section.file', (all) => all.map((s) => s.querySelectorAll('.findings button').length));
      assert.ok(counts.every((n) => n > 0), JSON.stringify(counts));
      await page.click('section.file .findings button');
      const shown = await scrolling(page);
      assert.ok(shown.pageWidth <= shown.window, `page ${shown.pageWidth} px wide in a ${shown.window} px window`);
      assert.deepEqual(shown.inside, []);
    }
    const axe = fs.readFileSync(path.join(root, 'web/node_modules/axe-core/axe.min.js'), 'utf8');
    await page.evaluate(axe);
    const violations = await page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(violations, [], `at ${width} px`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}
