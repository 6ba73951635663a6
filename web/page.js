// page.js: the page: files in, and for each its listing, its tree and its map.
// Every text that comes from a file is put in as text (textContent), never as
// markup. The listing is made by the worker; this script only arranges it.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const filesBox = $('files');
  const allSwitch = $('all');

  // Something that stops the page itself: said on the page, not only in the console.
  function showFatal(message) {
    let box = $('fatal');
    if (!box) {
      box = element('p', 'fatal');
      box.id = 'fatal';
      box.setAttribute('role', 'alert');
      document.querySelector('main').prepend(box);
    }
    box.textContent = `The page cannot list files: ${message}`;
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // The worker, from the inline script: a blob: URL is what the page's policy allows.
  let worker;
  try {
    const source = $('worker-script').textContent;
    worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  } catch (e) {
    showFatal(`${e.name}: ${e.message}`);
    return;
  }
  const pending = new Map();
  let nextId = 1;
  worker.onmessage = (event) => {
    const done = pending.get(event.data.id);
    pending.delete(event.data.id);
    if (done) done(event.data);
  };
  let workerFailure = null;  // once the worker has failed, every listing says so at once
  worker.onerror = (event) => {
    event.preventDefault();
    workerFailure = `the listing stopped: ${event.message || 'the worker failed'}`;
    for (const done of pending.values()) done({ failure: workerFailure });
    pending.clear();
    showFatal(workerFailure);
  };
  function listInWorker(file, all) {
    return new Promise((resolve) => {
      if (workerFailure) {
        resolve({ failure: workerFailure });
        return;
      }
      const id = nextId++;
      pending.set(id, resolve);
      worker.postMessage({ id, file, name: file.name, all });
    });
  }

  const entries = [];  // { file, section } in the order the files came

  function addFiles(fileList) {
    for (const file of fileList) {
      const section = element('section', 'file');
      filesBox.append(section);
      const entry = { file, section };
      entries.push(entry);
      listEntry(entry);
    }
  }

  // A folder dropped on the page: the browser gives it as a File it cannot read.
  function addFolder(name) {
    const section = element('section', 'file');
    section.dataset.state = 'done';
    const error = element('p', 'error', '[boxwalk] ERROR: read: Is a folder, not a file');
    error.setAttribute('role', 'alert');
    section.append(element('h2', null, name), error,
                   renderListing(`[boxwalk] File: ${name}\n`, allSwitch.checked));
    filesBox.append(section);
  }

  async function listEntry(entry) {
    const all = allSwitch.checked;
    entry.section.dataset.state = 'listing';
    entry.section.replaceChildren(element('h2', null, entry.file.name),
                                  element('p', 'status', 'Listing…'));
    const result = await listInWorker(entry.file, all);
    render(entry, result, all);
    entry.section.dataset.state = result.failure ? 'failed' : 'done';
  }

  allSwitch.addEventListener('change', () => {
    for (const entry of entries) listEntry(entry);
  });
  $('choose').addEventListener('change', (event) => {
    addFiles(event.target.files);
    event.target.value = '';
  });
  const drop = $('drop');
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      drop.classList.add('over');
    });
  }
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) drop.classList.remove('over');
  });
  // A file dropped anywhere on the page is listed rather than opened by the browser.
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (!event.dataTransfer) return;
    const files = [];
    for (const item of event.dataTransfer.items) {
      if (item.kind !== 'file') continue;
      const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      const file = item.getAsFile();
      if (entry && entry.isDirectory) addFolder(entry.name);
      else if (file) files.push(file);
    }
    addFiles(files);
  });

  const MAP_KINDS = new Set(['top', 'past_end', 'broken', 'rest', 'more']);

  // A text as a terminal shows it (the program's rule): every character that
  // would act rather than show is written out, so that a tag cannot add lines
  // or reorder what follows it.
  function escapeForTerminal(text) {
    let out = '';
    for (const ch of text) {
      const cp = ch.codePointAt(0);
      if (cp === 0) out += '\\0';
      else if (cp === 0x0a) out += '\\n';
      else if (cp === 0x0d) out += '\\r';
      else if (cp === 0x09) out += ch;
      else if (cp < 0x20 || cp === 0x7f) out += `\\x${cp.toString(16).padStart(2, '0')}`;
      else if ((cp >= 0x80 && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069)) {
        out += `\\u{${cp.toString(16).padStart(4, '0')}}`;
      } else out += ch;
    }
    return out;
  }
  // A listing as a terminal shows it: each line escaped, its final line feed kept.
  const terminalText = (text) => text.split('\n').map(escapeForTerminal).join('\n');

  // The exact `boxwalk --json` line of a record as the worker gives it: the
  // page's own "line" and "tree_label" come last and are cut off. (Inside a JSON
  // string a quote is always escaped, so `,"line":` only starts that field.)
  function jsonLine(raw) {
    const at = raw.lastIndexOf(',"line":');
    return at < 0 ? raw : `${raw.slice(0, at)}}`;
  }

  // Records that carry what the file says (its tags), rather than structure.
  const VALUE_KINDS = new Set(['item', 'freeform', 'xtra_tag', 'entry']);
  // (A sample entry is an entry too, but no tag: entries count by their box's path.)
  const holdsMetadata = (r) => ['item', 'freeform', 'xtra_tag', 'key'].includes(r.record) ||
    (Array.isArray(r.path) && r.path.some((t) => t === 'udta' || t === 'meta'));

  function render(entry, result, all) {
    const { file, section } = entry;
    const heading = element('h2', null, file.name);
    heading.append(element('span', 'size', ` ${file.size.toLocaleString('en')} bytes`));
    section.replaceChildren(heading);
    if (result.failure) {
      const failed = element('p', 'error', `[boxwalk] fatal: ${result.failure}`);
      failed.setAttribute('role', 'alert');
      section.append(failed);
      return;
    }
    const raw = result.records.split('\n').filter((line) => line !== '');
    const records = raw.map((line) => JSON.parse(line));
    const listed = records.filter((r) => !MAP_KINDS.has(r.record) && r.record !== 'file' && r.record !== 'error');
    const bands = records.filter((r) => MAP_KINDS.has(r.record));
    const jsonLines = raw.filter((line, i) => !MAP_KINDS.has(records[i].record)).map(jsonLine).join('\n');

    section.append(element('p', 'status',
      `${all ? 'boxwalk --all' : 'boxwalk'}: listed in ${result.ms.toFixed(1)} ms, reading ` +
      `${result.bytesRead.toLocaleString('en')} bytes in ${result.slices} slices ` +
      `(blocks of up to 64 KiB around the headers, for the listing and again for the map); ` +
      `WebAssembly memory ${(result.heapBytes / 1048576).toFixed(0)} MiB.`));
    if (result.leftOutLines > 0) {
      const total = result.shownLines + result.leftOutLines;
      section.append(element('p', 'note',
        `The listing is ${total.toLocaleString('en')} lines long; the page shows the first ` +
        `${result.shownLines.toLocaleString('en')}.`));
    }
    // The program's own words about the file: its error line, and every report
    // line of the listing, as a terminal shows them.
    const reports = listed.filter((r) => r.record !== 'item' && r.record !== 'freeform' &&
      !['box', 'container', 'leaf', 'decoded', 'entry', 'key', 'xtra_tag'].includes(r.record));
    if (result.error) {
      const error = element('p', 'error', escapeForTerminal(result.error));
      error.setAttribute('role', 'alert');
      section.append(error);
    }
    if (reports.length > 0) {
      const said = element('div', 'reports');
      said.append(element('p', null, 'The program reports:'));
      said.append(element('pre', 'report-lines', reports.map((r) => r.tree_label).join('\n')));
      section.append(said);
    }
    if (!result.error && listed.length === 0) {
      section.append(element('p', 'note',
        all ? 'The program lists no box of this file: it is empty.'
          : 'No top-level moov was found, so the listing is the banner alone. A HEIF or AVIF ' +
            'photo keeps its items in a top-level meta instead: "everything" lists it.'));
    }

    const details = element('div', 'details');
    details.setAttribute('aria-live', 'polite');
    let tree = null;
    let map = null;
    const show = (record, offset) => showDetails(details, file, record, offset);
    // A value chosen in the metadata view: its node in the tree, its band on the map, its bytes.
    const reveal = (record) => {
      if (tree) tree.boxwalkSelect(record);
      if (map) map.boxwalkSelect(recordOffset(record));
      show(record, recordOffset(record));
    };
    const tools = renderTools(section, file, result.text, jsonLines, all);
    section.append(tools);
    if (bands.length > 0) {
      map = renderMap(bands, mapMarks(listed, file.size), file.size, show);
      section.append(map);
    }
    const values = renderValues(listed, file, reveal);
    section.append(values);
    const panes = element('div', 'panes');
    if (listed.length > 0) {
      tree = renderTree(listed, show);
      const treeBox = element('div', 'tree-box');
      treeBox.append(element('h3', null, 'Boxes'), tree);
      panes.append(treeBox);
    }
    panes.append(details);
    section.append(panes);
    section.append(renderListing(result.text, all));
    tools.boxwalkFilter = (query) => {
      filterValues(values, query);
      if (tree) tree.boxwalkFilter(query);
    };
  }

  // Filter, fold and unfold, and saving the listing and its records as files.
  let toolsCount = 0;
  function renderTools(section, file, text, jsonLines, all) {
    const bar = element('div', 'tools');
    const id = `filter-${++toolsCount}`;
    const label = element('label', null, 'Filter');
    label.htmlFor = id;
    const input = element('input');
    input.type = 'search';
    input.id = id;
    input.className = 'filter';
    input.placeholder = 'name, value or type';
    input.addEventListener('input', () => bar.boxwalkFilter && bar.boxwalkFilter(input.value.trim().toLowerCase()));
    const button = (name, action) => {
      const b = element('button', null, name);
      b.type = 'button';
      b.addEventListener('click', action);
      return b;
    };
    const fold = (open) => () => {
      for (const item of section.querySelectorAll('.tree [aria-expanded]')) item.setAttribute('aria-expanded', String(open));
    };
    const base = file.name.replace(/\.[^.]*$/, '') || file.name;
    const suffix = all ? '.all' : '';
    bar.append(label, input, button('Expand all', fold(true)), button('Collapse all', fold(false)),
      button('Save listing', () => save(`${base}${suffix}.txt`, text, 'text/plain')),
      button('Save JSON Lines', () => save(`${base}${suffix}.jsonl`, jsonLines ? `${jsonLines}\n` : '', 'application/jsonl')));
    return bar;
  }

  function save(name, text, type) {
    const url = URL.createObjectURL(new Blob([text], { type }));
    const link = element('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // What a value line says after its box or key: the text after "(size=..., @ P) ".
  function valueText(record) {
    const label = record.tree_label;
    if (record.record === 'entry') return label.slice(label.indexOf('] ') + 2);
    if (record.record === 'xtra_tag') return label.slice(label.indexOf(' count=') + 1);
    const close = label.indexOf(') ', label.indexOf(' (size='));
    return close < 0 ? '' : label.slice(close + 2);
  }

  function valueName(record, parents) {
    if (record.record === 'entry') return `${parents.at(-1) || ''} [${record.index}]`;
    if (record.record === 'xtra_tag') return escapeForTerminal(record.name);
    if (record.record === 'freeform') return escapeForTerminal(`${record.mean || ''}:${record.name || ''}`);
    if (record.key !== undefined) return escapeForTerminal(record.key);
    return escapeForTerminal(record.type);
  }

  const IMAGE_TYPES = { PNG: 'image/png', JPEG: 'image/jpeg', BMP: 'image/bmp' };

  // The metadata view: every value the listing shows, with its name and where
  // it lies; a click shows it in the tree, on the map and in hex.
  function renderValues(records, file, reveal) {
    const box = element('div', 'values-box');
    box.append(element('h3', null, 'Values'));
    const list = element('ul', 'values');
    const parents = [];
    for (const record of records) {
      parents.length = record.depth;
      const type = record.type !== undefined ? escapeForTerminal(record.type) : undefined;
      const isValue = VALUE_KINDS.has(record.record) ||
        (record.record === 'decoded' && Array.isArray(record.values) && record.values.length > 0) ||
        (record.record === 'leaf' && holdsMetadata(record));
      parents[record.depth] = type;
      if (!isValue) continue;
      const value = valueText(record);
      if (value === '' && record.record !== 'item') continue;
      const item = element('li');
      const row = element('button', 'value');
      row.type = 'button';
      const where = recordOffset(record);
      row.append(element('span', 'value-name', valueName(record, parents.slice(0, record.depth))),
                 element('span', 'value-text', value),
                 element('span', 'value-where', where === undefined ? '' : `@ ${where}`));
      row.addEventListener('click', () => reveal(record));
      item.append(row);
      for (const v of record.values || []) {
        const format = v.fields && IMAGE_TYPES[v.fields.format];
        if (format) item.append(renderImage(file, v, format));
      }
      item.boxwalkText = `${row.textContent}`.toLowerCase();
      list.append(item);
    }
    if (list.childElementCount === 0) box.append(element('p', 'note', 'No values: this listing shows no tag.'));
    box.append(list);
    return box;
  }

  // A cover image, from its own bytes in the file.
  function renderImage(file, value, type) {
    const img = element('img', 'cover');
    img.alt = `image of ${value.length} bytes @ ${value.offset}`;
    img.src = URL.createObjectURL(new Blob([file.slice(value.offset, value.offset + value.length)], { type }));
    img.addEventListener('load', () => URL.revokeObjectURL(img.src), { once: true });
    img.addEventListener('error', () => { img.replaceWith(element('span', 'note', `(${img.alt}: not an image the browser shows)`)); }, { once: true });
    return img;
  }

  function filterValues(box, query) {
    for (const item of box.querySelectorAll('.values > li')) item.hidden = query !== '' && !item.boxwalkText.includes(query);
  }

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
      if (r.cut && typeof r.offset === 'number' && typeof r.size === 'number') {
        marks.push({ kind: 'cut', ...clip(r.offset, r.size), record: r, title: r.tree_label });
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
        if (iloc.item && typeof f.offset === 'number' && typeof f.length === 'number') iloc.item.push([f.offset, f.length]);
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
  // marks are listed as buttons below the bar, for the keyboard.
  function renderMap(bands, marks, fileSize, show) {
    const figure = element('figure', 'map');
    figure.append(element('figcaption', null, 'Top-level boxes, to scale'));
    const bar = element('div', 'bar');
    bar.setAttribute('role', 'group');
    bar.setAttribute('aria-label', 'Top-level boxes of the file, to scale');
    const kinds = ['cut', 'item'].filter((kind) => marks.some((m) => m.kind === kind));
    const pieces = new Map(marks.map((m) => [m, []]));
    const clear = () => {
      for (const other of figure.querySelectorAll('.selected')) other.classList.remove('selected');
    };
    const choose = (mark) => {
      clear();
      for (const piece of pieces.get(mark)) piece.classList.add('selected');
      show(mark.record, mark.start);
    };
    for (const band of bands) {
      const column = element('div', 'column');
      column.style.flexGrow = String(fileSize > 0 ? (band.size / fileSize) * 1000 : 1);
      const kind = band.record === 'top' ? (band.type === 'free' || band.type === 'skip' ? 'free' : band.type) : band.record;
      const button = element('button', `band band-${/^[a-z]{4}$/.test(kind) ? kind : 'other'} ${band.record}`);
      button.type = 'button';
      const type = band.type === undefined ? '' : escapeForTerminal(band.type);
      const name = {
        top: type, past_end: `${type}, past the end`, broken: 'broken',
        rest: 'rest', more: 'more boxes',
      }[band.record];
      button.append(element('span', 'band-label', name));
      button.title = band.record === 'past_end'
        ? `${name} @ ${band.offset}: its header says size=${band.declared_size}, the file holds ${band.size} bytes from there`
        : `${name}: ${band.size} bytes @ ${band.offset}`;
      button.boxwalkBand = band;
      button.setAttribute('aria-label', button.title);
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
          piece.style.left = `${((start - band.offset) / band.size) * 100}%`;
          piece.style.width = `${((end - start) / band.size) * 100}%`;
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
    if (marks.length > 0) {
      const cut = marks.filter((m) => m.kind === 'cut').length;
      const items = marks.length - cut;
      const said = [];
      if (cut > 0) said.push(`${cut} ${cut === 1 ? 'box' : 'boxes'} cut short or overrunning`);
      if (items > 0) said.push(`${items} item ${items === 1 ? 'extent' : 'extents'}`);
      const list = element('details', 'marks');
      list.append(element('summary', null, `Marked under the bands: ${said.join(', ')}`));
      const ul = element('ul');
      for (const mark of marks) {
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

  // Where a record's bytes start: boxes and keys give their offset, Xtra tags
  // and reports their absolute file_offset.
  function recordOffset(record) {
    return record.file_offset !== undefined ? record.file_offset : record.offset;
  }

  // The listing as a tree (WAI-ARIA tree pattern): arrows move and fold, Home
  // and End jump; the focused node's record is shown beside it.
  function renderTree(records, show) {
    const tree = element('ul', 'tree');
    tree.setAttribute('role', 'tree');
    tree.setAttribute('aria-label', 'Listing as a tree');
    const stack = [];  // [{ depth, item, group, metadata }]
    const opened = [];
    for (const record of records) {
      while (stack.length > 0 && stack[stack.length - 1].depth >= record.depth) stack.pop();
      let parentGroup = tree;
      if (stack.length > 0) {
        const parent = stack[stack.length - 1];
        if (!parent.group) {
          parent.group = element('ul');
          parent.group.setAttribute('role', 'group');
          parent.item.setAttribute('aria-expanded', 'true');
          parent.item.append(parent.group);
        }
        parentGroup = parent.group;
      }
      const item = element('li');
      item.setAttribute('role', 'treeitem');
      item.setAttribute('aria-level', String(stack.length + 1));
      item.tabIndex = -1;
      const row = element('span', 'row');
      row.append(element('span', 'twisty'));
      row.append(element('span', 'label', record.tree_label));
      // The offset, where the line itself does not give it (the size it always gives).
      const where = recordOffset(record);
      if (where !== undefined && !record.tree_label.includes(`@ ${record.offset}`)) row.append(element('span', 'facts', `@ ${where}`));
      item.append(row);
      item.boxwalkRecord = record;
      item.boxwalkText = record.tree_label.toLowerCase();
      if (holdsMetadata(record)) {
        for (const open of stack) open.metadata = true;
      }
      parentGroup.append(item);
      stack.push({ depth: record.depth, item, group: null });
      opened.push(stack[stack.length - 1]);
    }
    // Open down to the boxes that hold metadata; the rest (sample tables...) folded.
    for (const node of opened) {
      if (node.group) node.item.setAttribute('aria-expanded', String(Boolean(node.metadata)));
    }
    const items = () => [...tree.querySelectorAll('[role=treeitem]')].filter((i) => i.offsetParent !== null);
    const focus = (item, showIt = true) => {
      if (!item) return;
      for (const other of tree.querySelectorAll('[tabindex="0"]')) other.tabIndex = -1;
      for (const other of tree.querySelectorAll('[aria-selected]')) other.removeAttribute('aria-selected');
      item.tabIndex = 0;
      item.setAttribute('aria-selected', 'true');
      item.focus({ preventScroll: !showIt });
      if (showIt) show(item.boxwalkRecord, recordOffset(item.boxwalkRecord));
    };
    const toggle = (item, open) => {
      if (item.hasAttribute('aria-expanded')) item.setAttribute('aria-expanded', String(open));
    };
    const first = tree.querySelector('[role=treeitem]');
    if (first) first.tabIndex = 0;
    tree.boxwalkSelect = (record) => {
      const item = [...tree.querySelectorAll('[role=treeitem]')].find((i) => i.boxwalkRecord === record);
      if (!item) return;
      for (let up = item.parentElement.closest('[role=treeitem]'); up; up = up.parentElement.closest('[role=treeitem]')) {
        up.setAttribute('aria-expanded', 'true');
        up.hidden = false;
      }
      item.hidden = false;
      focus(item, false);
      item.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    };
    // Shows the nodes whose line holds `query`, with the nodes above them.
    tree.boxwalkFilter = (query) => {
      const matches = (item) => {
        let any = query === '' || item.boxwalkText.includes(query);
        const group = item.querySelector(':scope > ul');
        if (group) {
          for (const child of group.children) any = matches(child) || any;
          if (query !== '' && any) item.setAttribute('aria-expanded', 'true');
        }
        item.hidden = !any;
        return any;
      };
      for (const item of tree.children) matches(item);
    };
    tree.addEventListener('click', (event) => {
      const item = event.target.closest('[role=treeitem]');
      if (!item) return;
      if (event.target.closest('.twisty')) toggle(item, item.getAttribute('aria-expanded') !== 'true');
      focus(item);
      event.stopPropagation();
    });
    tree.addEventListener('keydown', (event) => {
      const item = event.target.closest('[role=treeitem]');
      if (!item) return;
      const visible = items();
      const at = visible.indexOf(item);
      const expanded = item.getAttribute('aria-expanded');
      switch (event.key) {
        case 'ArrowDown': focus(visible[at + 1]); break;
        case 'ArrowUp': focus(visible[at - 1]); break;
        case 'Home': focus(visible[0]); break;
        case 'End': focus(visible[visible.length - 1]); break;
        case 'ArrowRight':
          if (expanded === 'false') toggle(item, true);
          else if (expanded === 'true') focus(item.querySelector('[role=treeitem]'));
          break;
        case 'ArrowLeft':
          if (expanded === 'true') toggle(item, false);
          else focus(item.parentElement.closest('[role=treeitem]'));
          break;
        case 'Enter': case ' ':
          toggle(item, expanded === 'false');
          focus(item);
          break;
        default: return;
      }
      event.preventDefault();
    });
    return tree;
  }

  const HEX_BYTES = 256;

  // A record's facts, then the file's first bytes from `offset` as hex, with offsets.
  async function showDetails(details, file, record, offset) {
    const token = {};
    details.boxwalkToken = token;
    const facts = Object.entries(record).filter(([key]) => key !== 'line' && key !== 'tree_label')
      .map(([key, value]) => `${key}: ${typeof value === 'object' ? JSON.stringify(value) : escapeForTerminal(String(value))}`);
    const factsBox = element('pre', 'record', facts.join('\n'));
    const hexBox = element('pre', 'hex', 'Reading…');
    details.replaceChildren(element('h3', null, record.tree_label || escapeForTerminal(record.type || record.record)), factsBox, hexBox);
    // 16 bytes a row where they fit, else 8, so that no column is cut.
    const perRow = details.clientWidth > 0 && details.clientWidth < 34 * 16 ? 8 : 16;
    if (offset === undefined) {
      hexBox.textContent = '';
      return;
    }
    const end = Math.min(file.size, offset + HEX_BYTES);
    try {
      const bytes = new Uint8Array(await file.slice(offset, end).arrayBuffer());
      if (details.boxwalkToken !== token) return;
      hexBox.textContent = hexLines(bytes, offset, perRow);
    } catch (e) {
      if (details.boxwalkToken === token) hexBox.textContent = `The bytes could not be read: ${e.name}: ${e.message}`;
    }
  }

  function hexLines(bytes, offset, perRow = 16) {
    const width = String(offset + bytes.length).length;
    const lines = [];
    for (let i = 0; i < bytes.length; i += perRow) {
      const row = bytes.subarray(i, i + perRow);
      const hex = [...row].map((b) => b.toString(16).padStart(2, '0')).join(' ');
      const text = [...row].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
      lines.push(`${String(offset + i).padStart(width)}  ${hex.padEnd(perRow * 3 - 1)}  ${text}`);
    }
    return lines.join('\n') || '(no bytes)';
  }

  // The listing, the program's exact bytes, with a button that copies them.
  function renderListing(text, all) {
    const box = element('div', 'listing-box');
    const bar = element('div', 'listing-bar');
    bar.append(element('h3', null, all ? 'Listing (boxwalk --all)' : 'Listing (boxwalk)'));
    const copy = element('button', null, 'Copy');
    copy.type = 'button';
    // Shown as a terminal shows it; copied and saved as the program writes it.
    const listing = element('pre', 'listing', terminalText(text));
    listing.boxwalkText = text;
    listing.tabIndex = 0;
    listing.setAttribute('aria-label', all ? 'Listing of boxwalk --all' : 'Listing of boxwalk');
    copy.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(text);
        copy.textContent = 'Copied';
      } catch {
        // No clipboard here (some browsers refuse it to file:// pages): select it to copy by hand.
        getSelection().selectAllChildren(listing);
        copy.textContent = 'Selected: copy with Ctrl+C';
      }
    });
    bar.append(copy);
    box.append(bar, listing);
    return box;
  }
})();
