// map.js: the map of the file: its top-level boxes to scale (from the map's
// records), and under them the marks the listing's records place: boxes cut
// short and where each item's bytes lie.

// A number of bytes or an offset, as a record gives it: past 2^53, a BigInt.
const isCount = (v) => typeof v === 'number' || typeof v === 'bigint';

// What the map marks inside the bands, from the listing's records: every
// box cut short by the end of the file or reaching past its container (its
// declared range, as far as the file goes), and each extent of an image
// item's bytes (iloc entries, named by the item lines that follow them).
function mapMarks(records, fileSize) {
  const marks = [];
  const clip = (start, length) => ({ start, end: Math.max(start, Math.min(start + length, fileSize)) });
  // The last iloc: its extents by item, gathered while its own entries come.
  let iloc = null;  // { depth, extents: Map item -> [[offset, length]], open, item }
  for (const r of records) {
    if (r.cut && isCount(r.offset) && isCount(r.size)) {
      marks.push({ kind: 'cut', ...clip(Number(r.offset), Number(r.size)), record: r, title: labelOf(r) });
    }
    if (r.record !== 'entry') {
      if (r.type === 'iloc') iloc = { depth: r.depth, extents: new Map(), open: true, item: null };
      else if (iloc && r.depth <= iloc.depth) iloc.open = false;
      continue;
    }
    if (!iloc || !r.fields) continue;
    const f = r.fields;
    if (iloc.open && r.depth === iloc.depth + 1) {
      iloc.item = f.item === undefined ? null : [];
      if (iloc.item) iloc.extents.set(f.item, iloc.item);
    } else if (iloc.open && r.depth === iloc.depth + 2) {
      if (iloc.item && isCount(f.offset) && isCount(f.length)) iloc.item.push([Number(f.offset), Number(f.length)]);
    } else if (r.depth === iloc.depth && f.item !== undefined && f.item_type !== undefined) {
      // An item's own line, after the boxes of its meta.
      iloc.open = false;
      const name = `item ${f.item} (${escapeForTerminal(String(f.item_type))})`;
      for (const [offset, length] of iloc.extents.get(f.item) || []) {
        marks.push({ kind: 'item', ...clip(offset, length), record: r, title: `${name}: ${length} bytes @ ${offset}` });
      }
    }
  }
  return marks;
}

// The bar: one band per top-level box, as wide as its share of the file
// (but never too thin to see or to click). Under the bands, a lane for each
// kind of mark the file has, drawn to the scale of the band it lies in; the
// marks are listed as buttons below the bar, for the keyboard, but for the
// findings of the check (a sign each at its offset), which their own list
// under the summary gives. A mark with `reveal` is shown by it, else by `show`.
function renderMap(bands, marks, fileSize, show) {
  const figure = element('figure', 'map');
  // Said once drawn: which bands are wider than their share of the file.
  const caption = element('figcaption', null, 'Top-level boxes');
  figure.append(caption);
  const bar = element('div', 'bar');
  bar.setAttribute('role', 'group');
  bar.setAttribute('aria-label', 'Top-level boxes of the file');
  const kinds = ['cut', 'item', 'finding'].filter((kind) => marks.some((m) => m.kind === kind));
  const pieces = new Map(marks.map((m) => [m, []]));
  const clear = () => {
    for (const other of figure.querySelectorAll('.selected')) other.classList.remove('selected');
  };
  const choose = (mark) => {
    // A finding reveals its box, which chooses the band that holds it.
    if (mark.reveal) {
      mark.reveal();
    } else {
      clear();
      show(mark.record, mark.start);
    }
    for (const piece of pieces.get(mark)) piece.classList.add('selected');
  };
  for (const band of bands) {
    const column = element('div', 'column');
    column.style.flexGrow = String(fileSize > 0 ? (band.size / fileSize) * 1000 : 1);
    const kind = band.record === 'top' ? (band.type === 'free' || band.type === 'skip' ? 'free' : band.type)
      : band.record === 'other' ? 'not-mp4' : band.record;
    const button = element('button', `band band-${/^[a-z]{4}$/.test(kind) ? kind : 'other'} ${band.record}`);
    button.type = 'button';
    const type = band.type === undefined ? '' : escapeForTerminal(band.type);
    // In the program's words, as its report lines name them: a box the file
    // ends inside is cut, bytes that cannot be a box are malformed, fewer than
    // a header are stray, and a file of another format is named.
    const name = {
      top: type, past_end: `${type}, file cut`, broken: 'malformed',
      rest: 'stray bytes', more: 'more boxes',
      other: `not an MP4 file: ${escapeForTerminal(String(band.format))}`,
    }[band.record];
    button.append(element('span', 'band-label', name));
    const bytes = (n) => `${n} ${Number(n) === 1 ? 'byte' : 'bytes'}`;
    button.title = {
      past_end: `file cut: ${bytes(Number(band.declared_size) - Number(band.size))} missing from the end of ${type} ` +
        `@ ${band.offset}: its header says size=${band.declared_size}, the file holds ${band.size} bytes from there`,
      broken: `malformed @ ${band.offset}: ${bytes(band.size)} from there that are not a box`,
      rest: `${band.size} ${Number(band.size) === 1 ? 'stray byte' : 'stray bytes'} @ ${band.offset}, too few for a box`,
    }[band.record] || `${name}: ${band.size} bytes @ ${band.offset}`;
    button.boxwalkBand = band;
    // Its name first, as shown: speech matches what is seen.
    button.setAttribute('aria-label', button.title.startsWith(name) ? button.title : `${name}: ${button.title}`);
    button.addEventListener('click', () => {
      clear();
      button.classList.add('selected');
      show(band, band.offset);
    });
    column.append(button);
    // A mark's part inside this band; an empty range is a tick where it starts.
    const bandEnd = band.offset + band.size;
    for (const laneKind of kinds) {
      const lane = element('div', `lane lane-${laneKind}`);
      lane.setAttribute('aria-hidden', 'true');
      for (const mark of marks) {
        if (mark.kind !== laneKind) continue;
        const start = Math.max(mark.start, band.offset);
        const end = Math.min(mark.end, bandEnd);
        const inside = end > start || (mark.start === mark.end && mark.start >= band.offset && mark.start < bandEnd);
        if (!inside || band.size === 0) continue;
        const piece = element('span', `mark mark-${laneKind}`);
        const left = ((start - band.offset) / band.size) * 100;
        if (laneKind === 'finding') {
          // A sign centred on its offset, kept inside its band's lane.
          piece.classList.add(`mark-${mark.severity}`);
          piece.textContent = mark.sign;
          piece.style.left = `clamp(0rem, calc(${left}% - 0.4rem), calc(100% - 0.8rem))`;
        } else {
          piece.style.left = `${left}%`;
          piece.style.width = `${((end - start) / band.size) * 100}%`;
        }
        piece.title = mark.title;
        piece.addEventListener('click', () => choose(mark));
        pieces.get(mark).push(piece);
        lane.append(piece);
      }
      column.append(lane);
    }
    bar.append(column);
  }
  figure.append(bar);
  // Bands are never drawn too thin to see or click: those drawn wider than
  // their share of the file are named, so the bar is not read as to scale there.
  const judgeScale = () => {
    const buttons = [...bar.querySelectorAll('.band')];
    const widths = buttons.map((b) => b.getBoundingClientRect().width);
    const total = widths.reduce((sum, w) => sum + w, 0);
    if (total === 0 || fileSize === 0) return;
    const rows = new Set([...bar.children].map((c) => c.offsetTop)).size;
    const wide = [];
    buttons.forEach((b, i) => {
      const share = b.boxwalkBand.size / fileSize;
      const drawn = widths[i] / total;
      const off = drawn > share * 1.5 && drawn - share > 0.01;
      b.classList.toggle('not-to-scale', off);
      if (off) wide.push({ name: b.querySelector('.band-label').textContent, share, drawn });
    });
    const percent = (x) => `${(x * 100).toFixed(x < 0.001 ? 2 : 1)}%`;
    const where = rows > 1 ? `, in ${rows} rows` : '';
    if (wide.length === 0) {
      caption.textContent = `Top-level boxes, to scale${where}`;
    } else {
      const share = wide.reduce((sum, w) => sum + w.share, 0);
      const drawn = wide.reduce((sum, w) => sum + w.drawn, 0);
      const names = wide.length <= 4 ? wide.map((w) => w.name).join(', ')
        : `${wide.length} boxes (${wide.slice(0, 3).map((w) => w.name).join(', ')}, ...)`;
      caption.textContent = `Top-level boxes${where}, to scale except ${names}: drawn at ` +
        `${percent(drawn)} of the bar for ${percent(share)} of the file, so that they can be seen`;
    }
    bar.setAttribute('aria-label', caption.textContent);
  };
  if (typeof ResizeObserver === 'function') new ResizeObserver(judgeScale).observe(bar);
  const listed = marks.filter((m) => m.kind !== 'finding');
  if (listed.length > 0) {
    const cut = listed.filter((m) => m.kind === 'cut').length;
    const items = listed.length - cut;
    const said = [];
    if (cut > 0) said.push(`${cut} ${cut === 1 ? 'box' : 'boxes'} cut short or overrunning`);
    if (items > 0) said.push(`${items} item ${items === 1 ? 'extent' : 'extents'}`);
    const list = element('details', 'marks');
    list.append(element('summary', null, `Marked under the bands: ${said.join(', ')}`));
    const ul = element('ul');
    for (const mark of listed) {
      const li = element('li');
      const button = element('button', `mark-button mark-button-${mark.kind}`, mark.title);
      button.type = 'button';
      button.addEventListener('click', () => choose(mark));
      li.append(button);
      ul.append(li);
    }
    list.append(ul);
    figure.append(list);
  }
  // The band that holds `offset`, chosen as a click would, without showing its record.
  figure.boxwalkSelect = (offset) => {
    clear();
    for (const button of bar.querySelectorAll('.band')) {
      const b = button.boxwalkBand;
      if (offset >= b.offset && offset < b.offset + b.size) button.classList.add('selected');
    }
  };
  return figure;
}
