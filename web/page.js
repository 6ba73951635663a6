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
    const records = result.records.split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));
    const listed = records.filter((r) => !MAP_KINDS.has(r.record) && r.record !== 'file' && r.record !== 'error');
    const bands = records.filter((r) => MAP_KINDS.has(r.record));

    section.append(element('p', 'status',
      `${all ? 'boxwalk --all' : 'boxwalk'}: listed in ${result.ms.toFixed(1)} ms, reading ` +
      `${result.bytesRead.toLocaleString('en')} bytes in ${result.slices} slices; ` +
      `WebAssembly memory ${(result.heapBytes / 1048576).toFixed(0)} MiB.`));
    if (result.leftOutLines > 0) {
      const total = result.shownLines + result.leftOutLines;
      section.append(element('p', 'note',
        `The listing is ${total.toLocaleString('en')} lines long; the page shows the first ` +
        `${result.shownLines.toLocaleString('en')}.`));
    }
    if (result.error) {
      const error = element('p', 'error', result.error);
      error.setAttribute('role', 'alert');
      section.append(error);
    } else if (listed.length === 0) {
      section.append(element('p', 'note',
        'No top-level moov was found: the file has none, or the search stopped at broken ' +
        'structure before it (the map shows where).'));
    }

    const details = element('div', 'details');
    details.setAttribute('aria-live', 'polite');
    const show = (record, offset) => showDetails(details, file, record, offset);
    if (bands.length > 0) section.append(renderMap(bands, file.size, show));
    const panes = element('div', 'panes');
    if (listed.length > 0) panes.append(renderTree(listed, show));
    panes.append(details);
    section.append(panes);
    section.append(renderListing(result.text, all));
  }

  // The bar: one band per top-level box, as wide as its share of the file
  // (but never too thin to see or to click).
  function renderMap(bands, fileSize, show) {
    const figure = element('figure', 'map');
    figure.append(element('figcaption', null, 'Top-level boxes, to scale'));
    const bar = element('div', 'bar');
    bar.setAttribute('role', 'group');
    bar.setAttribute('aria-label', 'Top-level boxes of the file, to scale');
    for (const band of bands) {
      const kind = band.record === 'top' ? (band.type === 'free' || band.type === 'skip' ? 'free' : band.type) : band.record;
      const button = element('button', `band band-${/^[a-z]{4}$/.test(kind) ? kind : 'other'} ${band.record}`);
      button.type = 'button';
      button.style.flexGrow = String(fileSize > 0 ? (band.size / fileSize) * 1000 : 1);
      const name = {
        top: band.type, past_end: `${band.type}, past the end`, broken: 'broken',
        rest: 'rest', more: 'more boxes',
      }[band.record];
      button.append(element('span', 'band-label', name));
      button.title = `${name}: ${band.size} bytes @ ${band.offset}`;
      button.setAttribute('aria-label', button.title);
      button.addEventListener('click', () => {
        for (const other of bar.querySelectorAll('.selected')) other.classList.remove('selected');
        button.classList.add('selected');
        show(band, band.offset);
      });
      bar.append(button);
    }
    figure.append(bar);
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
    const stack = [];  // [{ depth, group }]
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
      row.append(element('span', 'label', record.label));
      const where = recordOffset(record);
      const facts = [];
      if (where !== undefined) facts.push(`@ ${where}`);
      if (record.size !== undefined) facts.push(`${record.size} bytes`);
      row.append(element('span', 'facts', facts.join(', ')));
      item.append(row);
      item.boxwalkRecord = record;
      parentGroup.append(item);
      stack.push({ depth: record.depth, item, group: null });
    }
    const items = () => [...tree.querySelectorAll('[role=treeitem]')].filter((i) => i.offsetParent !== null);
    const focus = (item) => {
      if (!item) return;
      for (const other of tree.querySelectorAll('[tabindex="0"]')) other.tabIndex = -1;
      for (const other of tree.querySelectorAll('[aria-selected]')) other.removeAttribute('aria-selected');
      item.tabIndex = 0;
      item.setAttribute('aria-selected', 'true');
      item.focus();
      show(item.boxwalkRecord, recordOffset(item.boxwalkRecord));
    };
    const toggle = (item, open) => {
      if (item.hasAttribute('aria-expanded')) item.setAttribute('aria-expanded', String(open));
    };
    const first = tree.querySelector('[role=treeitem]');
    if (first) first.tabIndex = 0;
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
    const facts = Object.entries(record).filter(([key]) => key !== 'line' && key !== 'label')
      .map(([key, value]) => `${key}: ${typeof value === 'object' ? JSON.stringify(value) : value}`);
    const factsBox = element('pre', 'record', facts.join('\n'));
    const hexBox = element('pre', 'hex', 'Reading…');
    details.replaceChildren(element('h3', null, record.label || record.type || record.record), factsBox, hexBox);
    if (offset === undefined) {
      hexBox.textContent = '';
      return;
    }
    const end = Math.min(file.size, offset + HEX_BYTES);
    try {
      const bytes = new Uint8Array(await file.slice(offset, end).arrayBuffer());
      if (details.boxwalkToken !== token) return;
      hexBox.textContent = hexLines(bytes, offset);
    } catch (e) {
      if (details.boxwalkToken === token) hexBox.textContent = `The bytes could not be read: ${e.name}: ${e.message}`;
    }
  }

  function hexLines(bytes, offset) {
    const width = String(offset + bytes.length).length;
    const lines = [];
    for (let i = 0; i < bytes.length; i += 16) {
      const row = bytes.subarray(i, i + 16);
      const hex = [...row].map((b) => b.toString(16).padStart(2, '0')).join(' ');
      const text = [...row].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
      lines.push(`${String(offset + i).padStart(width)}  ${hex.padEnd(47)}  ${text}`);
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
    const listing = element('pre', 'listing', text);
    listing.tabIndex = 0;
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
