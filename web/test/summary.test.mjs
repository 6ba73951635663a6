// summary.test.mjs: what the page opens on and how it reads at a phone's
// width and a desktop's: the summary card (the program's --summary --json,
// in words), a fact's box shown in the tree, map and hex, the hex pane's
// bounds, the map's words and scale, names in the values view and the filter
// by them, and a page that scrolls with nothing scrolling inside it.
//   cd web && npm ci && node --test --test-concurrency=1 test/
// BOXWALK_SCREENSHOT names where the screenshot of the page as it opens goes
// (default: build/web/boxwalk-page.png).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launch, listFiles, openPage, pagePath, program, programListing, root } from './browser.mjs';

const WIDTHS = [390, 1280];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'boxwalk-summary-'));
// A phone's video, a song with a cover, a phone's photo and a fragmented file.
const PHONE = path.join(root, 'examples/phone.mov');
const COVER = path.join(root, 'tests/data/real/ffmpeg_cover.m4a');
const PHOTO = path.join(root, 'examples/photo.heic');
const FRAGMENTED = path.join(root, 'tests/data/tracks/fragmented.mp4');
const FILES = [PHONE, COVER, PHOTO, FRAGMENTED];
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

// The program's summary record of `file`, named as the page names it.
function programSummary(file) {
  const out = execFileSync(program, ['--summary', '--json', path.basename(file)], { cwd: path.dirname(file) });
  return JSON.parse(out.toString('utf8'));
}

// Elements of the files' sections that scroll inside the page, and how far
// the page itself reaches past the window's width.
const scrolling = (page) => page.evaluate(() => {
  const inside = [];
  for (const node of document.querySelectorAll('#files *')) {
    if (node.offsetParent === null && getComputedStyle(node).position !== 'fixed') continue;
    const style = getComputedStyle(node);
    const scrollsX = ['auto', 'scroll'].includes(style.overflowX) && node.scrollWidth > node.clientWidth + 1;
    const scrollsY = ['auto', 'scroll'].includes(style.overflowY) && node.scrollHeight > node.clientHeight + 1;
    if (scrollsX || scrollsY) inside.push(`${node.tagName}.${node.className}: ${node.scrollWidth}x${node.scrollHeight} in ${node.clientWidth}x${node.clientHeight}`);
  }
  return { inside, pageWidth: document.documentElement.scrollWidth, window: window.innerWidth };
});

// The facts each file's card must show, from the program's record: the text
// each fact's row holds.
function expectedFacts(summary) {
  const facts = [];
  const first = (name) => summary.recorded[name] && summary.recorded[name].values[0].value;
  if (summary.duration) facts.push(['duration', `${summary.duration.seconds} s`]);
  facts.push(['size', `${summary.size.toLocaleString('en')} bytes`]);
  for (const track of summary.tracks) {
    if (track.codec_string) facts.push([`track-${track.id}-codec`, track.codec_string]);
    if (track.handler === 'vide') facts.push([`track-${track.id}-rotation`, `${track.rotation}°`]);
    if (track.handler === 'vide') facts.push([`track-${track.id}-resolution`, `${track.width}×${track.height}`]);
  }
  if (summary.photo) {
    facts.push(['codec', summary.photo.codec_string], ['rotation', `${summary.photo.rotation}°`],
      ['resolution', `${summary.photo.width}×${summary.photo.height}`]);
  }
  if (first('make')) facts.push(['device', first('make')]);
  if (first('model')) facts.push(['device', first('model')]);
  if (first('position')) facts.push(['position', first('position')]);
  if (first('title')) facts.push(['title', first('title')]);
  if (summary.cover_art) facts.push(['cover', `${summary.cover_art.count} (${summary.cover_art.formats[0]}`]);
  return facts;
}

const cardOf = (page, index) => page.$$eval('section.file', (sections, index) => {
  const card = sections[index].querySelector('.summary-card');
  if (!card) return null;
  return {
    first: sections[index].querySelector('h2 + *') === card,
    facts: Object.fromEntries([...card.querySelectorAll('.fact')].map((f) => [f.dataset.fact, f.querySelector('dd').textContent])),
  };
}, index);

for (const width of WIDTHS) {
  test(`at ${width} px: each file opens on its summary card, the program's facts in words, nothing scrolling inside`, async () => {
    const summaries = FILES.map(programSummary);
    // The fixtures hold what the card is for: a rotated video with a device, a
    // place and a title; a cover; a photo; a fragmented file's duration.
    assert.equal(summaries[0].tracks[0].rotation, 270);
    assert.ok(summaries[0].recorded.make && summaries[0].recorded.position && summaries[0].recorded.title);
    assert.equal(summaries[1].cover_art.count, 1);
    assert.ok(summaries[2].photo.codec_string);
    assert.ok(summaries[3].layout.fragments > 0 && summaries[3].duration);
    const { page, problems } = await pageAt(width);
    for (const all of [true, false]) {
      await page.reload();
      await listFiles(page, FILES, all);
      for (const [i, summary] of summaries.entries()) {
        const card = await cardOf(page, i);
        assert.ok(card && card.first, `${FILES[i]}: the section opens on its card`);
        const wanted = expectedFacts(summary);
        assert.ok(wanted.length >= 4, FILES[i]);
        for (const [key, text] of wanted) {
          assert.ok(card.facts[key] !== undefined && card.facts[key].includes(text),
            `${FILES[i]}${all ? ' (--all)' : ''}: ${key} should hold ${JSON.stringify(text)}: ${JSON.stringify(card.facts)}`);
        }
        assert.equal(card.facts.health.startsWith(summary.health), true, JSON.stringify(card.facts));
      }
      const shown = await scrolling(page);
      assert.ok(shown.pageWidth <= shown.window, `page ${shown.pageWidth} px wide in a ${shown.window} px window`);
      assert.deepEqual(shown.inside, []);
    }
    // axe-core over the cards, the map and the values.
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

for (const width of WIDTHS) {
  test(`at ${width} px: a fact of the card shows its box in the tree, on the map and in hex, in view`, async () => {
    const summary = programSummary(PHONE);
    const title = summary.recorded.title.values[0];
    const rotation = summary.tracks[0].sources[0];  // tkhd
    const { page, problems } = await pageAt(width);
    await listFiles(page, [PHONE], true);
    if (width === 1280) {
      // The page as it opens on a phone's video: what the README shows
      // (BOXWALK_SCREENSHOT=docs/boxwalk-page.png writes it there).
      const shot = process.env.BOXWALK_SCREENSHOT || path.join(path.dirname(pagePath), 'boxwalk-page.png');
      await page.screenshot({ path: shot });
    }
    for (const [key, source, line] of [
      ['title', title, `"com.apple.quicktime.title" (size=`],
      ['track-1-rotation', rotation, 'tkhd (size='],
    ]) {
      await page.click(`.summary-card .fact[data-fact="${key}"] button`);
      await page.waitForFunction(() => /^\s*\d+ /.test(document.querySelector('.details .hex').textContent));
      const chosen = await page.evaluate(() => {
        const details = document.querySelector('.details').getBoundingClientRect();
        return {
          node: document.querySelector('.tree [aria-selected=true] .label').textContent,
          band: document.querySelector('.band.selected').textContent,
          hex: document.querySelector('.details .hex').textContent.split('\n')[0],
          inView: details.top < window.innerHeight && details.bottom > 0,
        };
      });
      assert.ok(chosen.node.startsWith(line), chosen.node);
      assert.ok(chosen.node.includes(`@ ${source.offset})`), chosen.node);
      assert.equal(chosen.band, 'moov');
      assert.match(chosen.hex, new RegExp(`^\\s*${source.offset}  `));
      assert.ok(chosen.inView, `the details are in view at ${width} px`);
    }
    // A value tapped far down the values view: its details come into view too.
    const rows = await page.$$('.values .value');
    await rows.at(-1).click();
    await page.waitForFunction(() => /^\s*\d+ /.test(document.querySelector('.details .hex').textContent));
    const inView = await page.evaluate(() => {
      const details = document.querySelector('.details').getBoundingClientRect();
      return details.top < window.innerHeight && details.bottom > 0;
    });
    assert.ok(inView);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

// The bytes the hex pane shows: offset -> byte, from its rows.
const shownBytes = (hex) => {
  const bytes = new Map();
  for (const line of hex.split('\n')) {
    const row = /^\s*(\d+)  ((?:[0-9a-f]{2})(?: [0-9a-f]{2})*)/.exec(line);
    if (!row) continue;
    row[2].split(' ').forEach((b, i) => bytes.set(Number(row[1]) + i, parseInt(b, 16)));
  }
  return bytes;
};

test('the hex pane shows a box from its first byte to its last, its header and both bounds marked', async () => {
  const bytes = fs.readFileSync(PHONE);
  const { page } = await pageAt(1280);
  await listFiles(page, [PHONE], true);
  const bands = await page.$$eval('.band', (all) => all.map((b) => b.boxwalkBand));
  // [band, shown whole]: a small box whole; a large one by its first 128 and last 64 bytes.
  for (const [type, whole] of [['ftyp', true], ['wide', true], ['moov', false], ['mdat', false]]) {
    const band = bands.find((b) => b.type === type);
    const start = band.offset;
    const end = band.offset + band.size;
    await page.evaluate((type) => [...document.querySelectorAll('.band')].find((b) => b.textContent === type).click(), type);
    await page.waitForFunction(() => !/Reading/.test(document.querySelector('.details .hex').textContent));
    const seen = await page.evaluate(() => {
      const hex = document.querySelector('.details .hex');
      const text = (selector) => [...hex.querySelectorAll(selector)].map((m) => ({ text: m.textContent, title: m.title }));
      return {
        hex: hex.textContent, first: text('.hex-first'), last: text('.hex-last'), header: text('.hex-header'),
        bounds: document.querySelector('.details .hex-bounds').textContent,
      };
    });
    const shown = shownBytes(seen.hex);
    const offsets = [...shown.keys()];
    const expected = whole ? Array.from({ length: end - start }, (_, i) => start + i)
      : [...Array.from({ length: 128 }, (_, i) => start + i), ...Array.from({ length: 64 }, (_, i) => end - 64 + i)];
    assert.deepEqual(offsets, expected, type);
    for (const [at, b] of shown) assert.equal(b, bytes[at], `${type}: the byte @ ${at}`);
    const hexOf = (at) => bytes[at].toString(16).padStart(2, '0');
    assert.deepEqual(seen.first, [{ text: hexOf(start), title: `first byte, @ ${start}` }], type);
    assert.deepEqual(seen.last, [{ text: hexOf(end - 1), title: `last byte, @ ${end - 1}` }], type);
    assert.deepEqual(seen.header.map((m) => m.text),
      Array.from({ length: band.header_length }, (_, i) => hexOf(start + i)), type);
    assert.ok(seen.bounds.startsWith(`Bytes ${start} to ${end - 1} (${(end - start).toLocaleString('en')} bytes), ` +
      `the header ${start} to ${start + band.header_length - 1}`), seen.bounds);
    assert.equal(/not shown/.test(seen.bounds), !whole, seen.bounds);
  }
  // A box cut short by the end of the file: its bytes to the end, and the size it says.
  const cut = path.join(work, 'cut.mov');
  fs.writeFileSync(cut, bytes.subarray(0, 300));
  await listFiles(page, [cut], true);
  const moov = (await page.$$('#files > section:last-child .band'))[1];
  await moov.click();
  await page.waitForFunction(() => !/Reading/.test(document.querySelector('#files > section:last-child .details .hex').textContent));
  const bounds = await page.$eval('#files > section:last-child .details .hex-bounds', (p) => p.textContent);
  assert.match(bounds, /^Bytes 20 to 299 \(280 bytes\), the header 20 to 27; its size says [\d,]+ bytes, past the end of the file/);
  await page.close();
});

test('the map: the program\'s words for a file of another format, the bands that are not to scale named, every band in view at 390 px', async () => {
  const png = path.join(work, 'picture.png');
  // A PNG's signature and an IHDR chunk: what the program names as a PNG image.
  fs.writeFileSync(png, Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), Buffer.alloc(17)]));
  const report = programListing(png, true).stdout.split('\n').find((l) => l.startsWith('[not an MP4 file'));
  assert.equal(report, '[not an MP4 file: PNG image]');
  const small = path.join(root, 'tests/data/real/atomicparsley.m4a');
  for (const width of WIDTHS) {
    const { page } = await pageAt(width);
    await listFiles(page, [png, small, FRAGMENTED], true);
    const maps = await page.$$eval('section.file', (sections) => sections.map((s) => {
      const bar = s.querySelector('.bar');
      const box = bar.getBoundingClientRect();
      return {
        caption: s.querySelector('.map figcaption').textContent,
        bands: [...s.querySelectorAll('.band')].map((b) => {
          const r = b.getBoundingClientRect();
          return { label: b.textContent, inside: r.left >= box.left - 0.5 && r.right <= box.right + 0.5, width: r.width };
        }),
        scrolls: bar.scrollWidth > bar.clientWidth + 1,
      };
    }));
    assert.deepEqual(maps[0].bands.map((b) => b.label), [report.slice(1, -1)]);
    // ftyp and free: 36 bytes, drawn wider than their share; moov and mdat are not named.
    const share = ((36 / fs.statSync(small).size) * 100).toFixed(1);
    assert.match(maps[1].caption, new RegExp(`^Top-level boxes, to scale except ftyp, free: drawn at [\\d.]+% of the bar for ${share.replace('.', '\\.')}% of the file`));
    const fragmentedBands = programListing(FRAGMENTED, true).stdout.split('\n').filter((l) => /^[a-z]{4} \(size=/.test(l)).length;
    assert.equal(maps[2].bands.length, fragmentedBands);
    for (const map of maps) {
      assert.equal(map.scrolls, false);
      for (const band of map.bands) assert.ok(band.inside && band.width >= 20, `at ${width} px: ${JSON.stringify(band)}`);
    }
    await page.close();
  }
});

test('the map names a broken tail as the program\'s report lines do', async () => {
  const whole = fs.readFileSync(path.join(root, 'tests/data/real/atomicparsley.m4a'));
  const ftyp = whole.subarray(0, 28);
  const header = (size, type) => Buffer.concat([Buffer.from([size >>> 24, (size >>> 16) & 255, (size >>> 8) & 255, size & 255]), Buffer.from(type, 'latin1')]);
  // [file, its last band's label, the program's report line its title begins with]
  const cases = [
    ['cut.m4a', whole.subarray(0, 900), 'moov, file cut', /^\[(file cut: 306 bytes missing from the end of moov @ 36)\]$/],
    ['stray.m4a', Buffer.concat([ftyp, Buffer.from('abcde')]), 'stray bytes', /^\[(5 stray bytes @ 28, too few for a box)\]$/],
    ['malformed.m4a', Buffer.concat([ftyp, header(4, 'free'), Buffer.alloc(12)]), 'malformed', /^\[(malformed @ 28), size=\d+\]$/],
  ];
  const files = cases.map(([name, bytes]) => {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    return file;
  });
  const { page } = await pageAt(390);
  await listFiles(page, files, true);
  const lastBands = await page.$$eval('section.file', (sections) => sections.map((s) => {
    const band = [...s.querySelectorAll('.band')].at(-1);
    return { label: band.textContent, title: band.title };
  }));
  for (const [i, [name, , label, report]] of cases.entries()) {
    const line = programListing(files[i], true).stdout.split('\n').map((l) => l.trim()).find((l) => report.test(l));
    assert.ok(line, `${name}: the program's report`);
    assert.equal(lastBands[i].label, label, name);
    assert.ok(lastBands[i].title.startsWith(report.exec(line)[1]), `${name}: ${lastBands[i].title}`);
  }
  await page.close();
});

test('the values carry their names in words; the filter finds them by "title", "gps" and "cover"', async () => {
  const { page } = await pageAt(390);
  await listFiles(page, [PHONE, COVER, PHOTO], true);
  const sections = await page.$$('section.file');
  const labels = await page.$$eval('section.file', (all) => all.map((s) =>
    [...s.querySelectorAll('.values .value-label')].map((l) => l.textContent)));
  assert.ok(labels[0].includes('Title') && labels[0].includes('GPS Coordinates') && labels[0].includes('Model'), labels[0].join(', '));
  assert.ok(labels[1].includes('Title') && labels[1].includes('Cover Art'), labels[1].join(', '));
  assert.ok(labels[2].includes('GPSLatitude') && labels[2].includes('Make'), labels[2].join(', '));
  // The photo's rows kept: its Exif GPS entries (each named GPS...), its XMP title.
  const gpsEntries = (kept) => kept.length >= 7 && kept.every((k) => /GPS/.test(k.text));
  const xmpTitle = (kept) => kept.length === 1 && kept[0].text.includes('Westminster at dusk');
  // [query, what each file's values keep for it: the names the file gives the rows, or a check]
  const cases = [
    ['title', [['com.apple.quicktime.title'], ['©nam'], xmpTitle]],
    ['gps', [['com.apple.quicktime.location.ISO6709'], [], gpsEntries]],
    // (The song's title is "With cover".)
    ['cover', [[], ['©nam', 'covr'], []]],
  ];
  for (const [query, wanted] of cases) {
    for (const [i, section] of sections.entries()) {
      const filter = await section.$('.tools .filter');
      await filter.click({ clickCount: 3 });
      await filter.type(query);
      const kept = await section.$$eval('.values > li', (all) => all.filter((li) => !li.hidden)
        .map((li) => ({ name: li.querySelector('.value-name').textContent, text: li.textContent })));
      if (typeof wanted[i] === 'function') assert.ok(wanted[i](kept), `${query} in ${FILES[i]}: ${JSON.stringify(kept)}`);
      else assert.deepEqual(kept.map((k) => k.name.replace(/"/g, '')), wanted[i], `${query} in ${FILES[i]}`);
    }
  }
  await page.close();
});

test('the drop zone names the formats the page reads', async () => {
  const { page } = await pageAt(1280);
  const text = await page.$eval('#drop', (d) => d.textContent);
  for (const format of ['MP4', 'MOV', 'M4A', 'HEIC', 'AVIF']) assert.ok(text.includes(format), text);
  await page.close();
  assert.ok(fs.existsSync(pagePath));
});

// The plain listing has no record of the codec's box: the fact still shows it,
// its bounds read from its header in the file. The pane says it is reading
// from the click on (it stayed empty while the header was read, and a test
// that looked then found no hex pane); a choice made meanwhile is not shown
// over by the header when it comes.
for (const width of WIDTHS) {
  test(`at ${width} px: a fact the plain listing has no record of shows its box from the file`, async () => {
    const summary = programSummary(PHONE);
    const { page, problems } = await pageAt(width);
    // The plain listing has no record of the codec's box: the fact still shows
    // it, its bounds read from its header in the file.
    const config = summary.tracks[0].sources.find((src) => src.path.endsWith('/avcC'));
    const configSize = fs.readFileSync(PHONE).readUInt32BE(config.offset);
    await listFiles(page, [PHONE], false);
    await page.click('.summary-card .fact[data-fact="track-1-codec"] button');
    await page.waitForFunction(() => /^\s*\d+ /.test(document.querySelector('.details .hex').textContent));
    const plain = await page.evaluate(() => ({
      band: document.querySelector('.band.selected').textContent,
      bounds: document.querySelector('.details .hex-bounds').textContent,
      first: document.querySelector('.details .hex-first').title,
    }));
    assert.deepEqual(plain, {
      band: 'moov',
      bounds: `Bytes ${config.offset} to ${config.offset + configSize - 1} (${configSize} bytes), ` +
        `the header ${config.offset} to ${config.offset + 7}`,
      first: `first byte, @ ${config.offset}`,
    });
    // A band chosen while the header is still being read: the pane shows the
    // band, not the header that comes after it.
    const ftyp = await page.evaluate(() => {
      document.querySelector('.summary-card .fact[data-fact="track-1-codec"] button').click();
      const band = document.querySelector('.band');
      band.click();
      return band.boxwalkBand.offset;
    });
    await page.waitForFunction(() => document.querySelector('.details .hex-first'));
    await new Promise((resolve) => { setTimeout(resolve, 300); });
    assert.equal(await page.$eval('.details .hex-first', (m) => m.title), `first byte, @ ${ftyp}`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}
