// files.js: the files given to the page, each listed by the worker, and
// each file's section: its status, the program's words, its tools, then its
// views (map, values, tree, details, listing), made from the records.

// Starts the page: its worker, and the ways files come in.
function startPage() {
  const filesBox = $('files');
  const allSwitch = $('all');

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
}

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
  // The listing's records (as `--json` writes them, each with its line as a
  // tree shows it), and the map's.
  const records = jsonLines(result.json);
  const bands = jsonLines(result.map);
  const bandAt = (offset) => bands.find((b) => offset >= b.offset && offset < b.offset + b.size);
  attachLabels(records, jsonLines(result.labels));
  const listed = records.filter((r) => r.record !== 'file' && r.record !== 'error');
  // The summary first: what a person wants to know of the file, each fact
  // leading to where it was read.
  const [summary] = result.summary ? jsonLines(result.summary) : [];
  let revealSource = () => {};
  let revealOffset = () => {};
  const card = summary ? renderSummary(summary, (source) => revealSource(source)) : null;
  if (card) section.append(card);
  // What --check finds, listed by the summary's health line (or in its place),
  // each leading to its box; the map marks them too.
  const findings = checkFindings(result.check ? jsonLines(result.check) : []);
  if (findings.length > 0) {
    const where = (offset) => {
      const box = boxAt(listed, offset) || bandAt(offset);
      return box && box.type !== undefined ? String(box.type) : '';
    };
    (card || section).append(renderFindings(findings, (offset) => revealOffset(offset), where));
  }

  section.append(element('p', 'status',
    `${all ? 'boxwalk --all' : 'boxwalk'}: listed in ${result.ms.toFixed(1)} ms, reading ` +
    `${result.bytesRead.toLocaleString('en')} bytes in ${result.slices} slices ` +
    `(blocks of up to 64 KiB around the headers, for the listing${all ? '' : ', again for the summary'} and again for the map); ` +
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
    said.append(element('pre', 'report-lines', reports.map(labelOf).join('\n')));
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
  // A fact of the summary: the record of the box it names, else (a box the
  // plain listing does not list) its place in the file.
  revealSource = (source) => {
    const record = recordAtSource(listed, source);
    if (record) {
      reveal(record);
      return;
    }
    if (tree) tree.boxwalkSelect(null);
    if (map) map.boxwalkSelect(Number(source.offset));
    // Its header is read from the file: the pane waits for it, and is not
    // shown over by it once something else has been chosen.
    show(sourceRecord(file, source), Number(source.offset));
  };
  // A finding: the box at its offset, else the innermost listed box that
  // holds it; failing both (a box the plain listing does not list, bytes
  // inside an mdat), the top-level box that holds it.
  revealOffset = (offset) => {
    const record = boxAt(listed, offset);
    if (record) {
      reveal(record);
      return;
    }
    if (tree) tree.boxwalkSelect(null);
    if (map) map.boxwalkSelect(offset);
    const band = bandAt(offset);
    if (band) show(band, band.offset);
    else show({ record: 'finding', offset }, offset);
  };
  // What a tap or a click chose comes into view, where the details lie below
  // the screen (at a phone's width they follow the tree).
  section.addEventListener('click', (event) => {
    if (!event.target.closest('.summary-card button, .findings button, .values .value, .tree .row, .band, .mark, .mark-button')) return;
    setTimeout(() => {
      const box = details.getBoundingClientRect();
      if (box.top >= window.innerHeight || box.bottom <= 0) details.scrollIntoView({ block: 'start' });
    }, 0);
  }, true);
  const tools = renderTools(section, file, result.text, result.json, all);
  section.append(tools);
  if (bands.length > 0) {
    map = renderMap(bands, [...mapMarks(listed, file.size), ...findingMarks(findings, (offset) => revealOffset(offset))],
      file.size, show);
    section.append(map);
  }
  const values = renderValues(listed, file, reveal);
  section.append(values);
  const panes = element('div', 'panes');
  if (listed.length > 0) {
    tree = renderTree(listed, all, show);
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

// A source the listing has no record of, as a record: its path and offset,
// and, where a box's header lies there (not an item's data), its type, size
// and header, so that its bytes are shown to its end.
async function sourceRecord(file, source) {
  const record = { record: 'source', path: source.path, offset: source.offset };
  const offset = Number(source.offset);
  if (/\/item \d+$/.test(source.path) || offset + 8 > file.size) return record;
  try {
    const head = new DataView(await file.slice(offset, Math.min(file.size, offset + 16)).arrayBuffer());
    let size = head.getUint32(0);
    let header = 8;
    if (size === 1 && head.byteLength >= 16) {
      size = Number(head.getBigUint64(8));
      header = 16;
    } else if (size === 0) {
      size = file.size - offset;
    }
    if (size < header) return record;
    const type = String.fromCharCode(...new Uint8Array(head.buffer, 4, 4));
    return { ...record, type, size, header_length: header };
  } catch {
    return record;
  }
}

// Filter, fold and unfold, and saving the listing and its records as files.
let toolsCount = 0;
function renderTools(section, file, text, json, all) {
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
    button('Save JSON Lines', () => save(`${base}${suffix}.jsonl`, json, 'application/jsonl')));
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

startPage();
