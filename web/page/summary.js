// summary.js: the card a file's section opens on: the record of
// `boxwalk --summary --json`, its facts in words and units, each a button
// that shows the box it was read from (its source's path and offset) in the
// tree, on the map and in hex.

// Seconds as h:mm:ss.mmm, as the program's text summary writes them.
function clockText(seconds) {
  const ms = Math.round(seconds * 1000);
  const h = Math.floor(ms / 3600000);
  const m = Math.floor(ms / 60000) % 60;
  const s = Math.floor(ms / 1000) % 60;
  return `${h}:${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
}

// A number of bytes in words: exact, and in binary units past 1 KiB.
function bytesWords(count) {
  const n = Number(count);
  const exact = `${n.toLocaleString('en')} bytes`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = n;
  let unit = -1;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit < 0 ? exact : `${value.toFixed(1)} ${units[unit]} (${exact})`;
}

const bitsWords = (bits) => (bits >= 1e6 ? `${(bits / 1e6).toFixed(2)} Mb/s` : `${(bits / 1000).toFixed(1)} kb/s`);
const trimBrand = (brand) => String(brand).replace(/ +$/, '');

// The facts of a summary record, in the order the card shows them: each
// { key, name, text, sources }, sources as the record gives them ({ path, offset }).
function summaryFacts(summary) {
  const facts = [];
  const add = (key, name, text, sources = []) => {
    if (text !== undefined && text !== '') facts.push({ key, name, text, sources });
  };
  add('kind', 'Kind', summary.kind);
  if (summary.duration) {
    const seconds = Number(summary.duration.seconds);
    add('duration', 'Duration', `${clockText(seconds)} (${String(summary.duration.seconds)} s)`, summary.duration.sources);
  }
  if (summary.size !== undefined) add('size', 'File size', bytesWords(summary.size));
  if (summary.bitrate !== undefined) add('bitrate', 'Bit rate', bitsWords(Number(summary.bitrate)));

  const recorded = summary.recorded || {};
  const said = (fact) => (fact && Array.isArray(fact.values) ? fact.values : []);
  const sourcesOf = (values) => values.map((v) => ({ path: v.path, offset: v.offset }));
  const device = [...said(recorded.make).slice(0, 1), ...said(recorded.model).slice(0, 1)];
  if (device.length > 0) add('device', 'Device', device.map((v) => v.value).join(' '), sourcesOf(device));
  for (const [key, name] of [['title', 'Title'], ['artist', 'Artist'], ['album', 'Album']]) {
    const values = said(recorded[key]);
    if (values.length > 0) add(key, name, values.map((v) => v.value).join(' | '), sourcesOf(values));
  }
  const position = said(recorded.position);
  if (position.length > 0) {
    const at = recorded.latitude !== undefined
      ? `${Math.abs(recorded.latitude)}° ${recorded.latitude < 0 ? 'S' : 'N'}, ` +
        `${Math.abs(recorded.longitude)}° ${recorded.longitude < 0 ? 'W' : 'E'}` +
        (recorded.altitude !== undefined ? `, ${recorded.altitude} m` : '')
      : position[0].value;
    add('position', 'Position', `${at} (${position[0].value})`, sourcesOf(position));
  }
  const created = said(recorded.created);
  if (created.length > 0) {
    add('created', 'Created', created.map((v) => v.value).join(' | ') +
      (recorded.created.agree === false ? ' (the stores disagree)' : ''), sourcesOf(created));
  }
  for (const [key, name] of [['software', 'Software'], ['date', 'Date'], ['genre', 'Genre'],
    ['comment', 'Comment'], ['encoder', 'Encoder']]) {
    const values = said(recorded[key]);
    if (values.length > 0) add(key, name, values.map((v) => v.value).join(' | '), sourcesOf(values));
  }

  if (summary.photo) {
    const p = summary.photo;
    const sources = p.sources || [];
    add('resolution', 'Image', `${p.width}×${p.height} pixels (item ${p.primary})`, sources.slice(0, 1));
    if (p.codec_string) add('codec', 'Codec', p.codec_string, sources.slice(1, 2));
    add('rotation', 'Rotation', `${p.rotation}°`, sources.slice(2, 3));
    add('images', 'Images', `${p.images} (thumbnails ${p.thumbnails}, auxiliary ${p.auxiliary}, grids ${p.grids})`);
  }
  for (const track of summary.tracks || []) {
    const label = `Track ${track.id} (${track.kind})`;
    const sources = track.sources || [];
    // tkhd, mdhd, hdlr, sample entry, codec configuration (when there is one).
    const config = sources.length > 4 ? sources[4] : sources[3];
    const codec = [track.codec, track.codec_string].filter((c) => c).join(', ');
    add(`track-${track.id}-codec`, `${label}: codec`, codec, config ? [config] : []);
    if (track.handler === 'vide') {
      const coded = `${track.width}×${track.height}`;
      const shown = `${track.display_width}×${track.display_height}`;
      add(`track-${track.id}-resolution`, `${label}: size`,
        coded === shown ? `${coded} pixels` : `${coded} pixels, shown at ${shown}`, sources.slice(3, 4));
      add(`track-${track.id}-rotation`, `${label}: rotation`,
        `${track.rotation}°${track.mirror ? ', mirrored' : ''}`, sources.slice(0, 1));
      if (track.frame_rate) {
        const rate = track.frame_rate;
        add(`track-${track.id}-frame-rate`, `${label}: frame rate`, rate.constant
          ? `${rate.average} frames/s` : `${rate.average} frames/s on average`);
      }
    }
    if (track.handler === 'soun') {
      add(`track-${track.id}-audio`, `${label}: audio`,
        `${track.channels} ${track.channels === 1 ? 'channel' : 'channels'}, ${track.sample_rate} Hz`, sources.slice(3, 4));
    }
    if (track.duration !== undefined) add(`track-${track.id}-duration`, `${label}: duration`, `${track.duration} s`, sources.slice(0, 1));
    if (track.language) add(`track-${track.id}-language`, `${label}: language`, track.language, sources.slice(1, 2));
  }
  if (summary.cover_art) {
    add('cover', 'Cover art', `${summary.cover_art.count} (${summary.cover_art.formats.join(', ')})`, summary.cover_art.sources);
  }
  if (summary.chapters) add('chapters', 'Chapters', String(summary.chapters.count), summary.chapters.sources);
  if (summary.brands) {
    const b = summary.brands;
    add('brands', 'Brands', `${trimBrand(b.major)} (compatible: ${b.compatible.map(trimBrand).join(', ')})`, b.sources);
  }
  if (summary.layout) {
    const l = summary.layout;
    const where = l.streamable === null ? '' : l.streamable ? 'moov before the media: plays while it downloads'
      : 'moov after the media: a player must seek to the end first';
    add('layout', 'Layout', [where, l.fragments > 0 ? `${l.fragments} fragments` : ''].filter((w) => w).join('; '),
      l.sources);
  }
  add('health', 'Health', summary.health);
  return facts;
}

// The card: a list of facts, each value a button that shows its source.
function renderSummary(summary, reveal) {
  const card = element('section', 'summary-card');
  card.setAttribute('aria-label', 'Summary');
  card.append(element('h3', null, 'Summary (boxwalk --summary)'));
  const list = element('dl', 'facts');
  for (const fact of summaryFacts(summary)) {
    const row = element('div', 'fact');
    row.dataset.fact = fact.key;
    row.append(element('dt', null, fact.name));
    const value = element('dd');
    const source = fact.sources[0];
    if (source) {
      const button = element('button', 'fact-value', escapeForTerminal(fact.text));
      button.type = 'button';
      button.title = fact.sources.map((s) => `${escapeForTerminal(s.path)} @ ${s.offset}`).join(', ');
      button.addEventListener('click', () => reveal(source));
      value.append(button, element('span', 'fact-where', ` ${escapeForTerminal(source.path)} @ ${source.offset}`));
    } else {
      value.append(element('span', 'fact-value', escapeForTerminal(fact.text)));
    }
    row.append(value);
    list.append(row);
  }
  card.append(list);
  return card;
}

// The record a source names: the one at its offset whose type is the last
// step of its path, else any at that offset.
function recordAtSource(records, source) {
  const offset = Number(source.offset);
  const at = records.filter((r) => recordOffset(r) !== undefined && Number(recordOffset(r)) === offset);
  const last = String(source.path).split('/').at(-1);
  return at.find((r) => r.type === last || r.key === last) || at[0] || null;
}
