// hex.js: the details pane: a record's fields, then the file's bytes where
// the record lies, read from the file as they are shown. A record that gives
// its size (a box) is shown from its first byte to its last: whole when it
// is small, else its start and its end, its header and both bounds marked.

const HEX_BYTES = 256;   // shown from a record that gives no size
const HEX_HEAD = 128;    // of a larger box: its first bytes...
const HEX_TAIL = 64;     // ...and its last

// The range of the file a record covers: { start, end (past its last byte),
// header (bytes of its header), declared (its size as it says), cut (the file
// ends first) }, or null when the record gives no size.
function recordBounds(record, offset, fileSize) {
  if (offset === undefined || record.size === undefined || record.size === null) return null;
  const start = Number(offset);
  // A map's band of a box past the end of the file gives what the file holds
  // as its size and what its header says apart.
  const declared = Number(record.declared_size !== undefined ? record.declared_size : record.size);
  // A size of 0 in a box header reaches the end of the file: the records give the size it has.
  const end = Math.min(fileSize, start + declared);
  const header = record.header_length !== undefined ? Number(record.header_length) : 0;
  return { start, end, header: Math.min(header, end - start), declared, cut: start + declared > fileSize };
}

// A record's facts, then its bytes as hex, with offsets. The record may be
// still to come (a promise: a box's header being read from the file): the
// pane says it is reading at once, and shows it when it comes unless another
// has been chosen since.
async function showDetails(details, file, record, offset) {
  const token = {};
  details.boxwalkToken = token;
  if (record instanceof Promise) {
    details.replaceChildren(element('h3', null, 'Reading…'), element('pre', 'hex', 'Reading…'));
    record = await record;
    if (details.boxwalkToken !== token) return;
  }
  const facts = Object.entries(record)
    .map(([key, value]) => `${key}: ${typeof value === 'object' ? exactJson(value) : escapeForTerminal(String(value))}`);
  const factsBox = element('pre', 'record', facts.join('\n'));
  const boundsBox = element('p', 'hex-bounds');
  const hexBox = element('pre', 'hex', 'Reading…');
  details.replaceChildren(element('h3', null, labelOf(record) || escapeForTerminal(record.type || record.record)),
                          factsBox, boundsBox, hexBox);
  // 16 bytes a row where they fit, else 8, so that no column is cut.
  const perRow = details.clientWidth > 0 && details.clientWidth < 34 * 16 ? 8 : 16;
  if (offset === undefined) {
    hexBox.textContent = '';
    return;
  }
  const bounds = recordBounds(record, offset, file.size);
  // The runs of the file shown: one, or the head and the tail of a large box.
  let runs;
  if (!bounds) {
    runs = [[Number(offset), Math.min(file.size, Number(offset) + HEX_BYTES)]];
  } else if (bounds.end - bounds.start <= HEX_HEAD + HEX_TAIL + perRow) {
    runs = [[bounds.start, bounds.end]];
  } else {
    // The tail starts on a row of its own, so that its last byte ends a row or falls in it.
    const tailStart = Math.max(bounds.start + HEX_HEAD, bounds.end - HEX_TAIL);
    runs = [[bounds.start, bounds.start + HEX_HEAD], [tailStart, bounds.end]];
  }
  if (bounds) {
    const last = bounds.end - 1;
    boundsBox.textContent = bounds.end === bounds.start
      ? `No bytes in the file from ${bounds.start}: it ends there.`
      : `Bytes ${bounds.start} to ${last} (${(bounds.end - bounds.start).toLocaleString('en')} bytes)` +
        (bounds.header > 0 ? `, the header ${bounds.start} to ${bounds.start + bounds.header - 1}` : '') +
        (bounds.cut ? `; its size says ${bounds.declared.toLocaleString('en')} bytes, past the end of the file` : '') +
        (runs.length > 1 ? `; ${(runs[1][0] - runs[0][1]).toLocaleString('en')} bytes between its start and its end not shown` : '');
  }
  try {
    const read = await Promise.all(runs.map(([from, to]) => file.slice(from, to).arrayBuffer()));
    if (details.boxwalkToken !== token) return;
    const width = String(runs.at(-1)[1]).length;
    const marks = bounds ? { first: bounds.start, last: bounds.end - 1, headerEnd: bounds.start + bounds.header } : null;
    const nodes = [];
    runs.forEach(([from], i) => {
      if (i > 0) nodes.push(document.createTextNode(`${'…'.padStart(width)}  (${(from - runs[i - 1][1]).toLocaleString('en')} bytes)\n`));
      nodes.push(...hexNodes(new Uint8Array(read[i]), from, perRow, width, marks));
      if (i < runs.length - 1) nodes.push(document.createTextNode('\n'));
    });
    if (nodes.length === 0) hexBox.textContent = '(no bytes)';
    else hexBox.replaceChildren(...nodes);
  } catch (e) {
    if (details.boxwalkToken === token) hexBox.textContent = `The bytes could not be read: ${e.name}: ${e.message}`;
  }
}

// Rows of hex and text as nodes: bytes of the header inside a mark of their
// own, the first and the last byte each marked.
function hexNodes(bytes, offset, perRow, width, marks) {
  const nodes = [];
  for (let i = 0; i < bytes.length; i += perRow) {
    if (i > 0) nodes.push(document.createTextNode('\n'));
    nodes.push(document.createTextNode(`${String(offset + i).padStart(width)}  `));
    const row = bytes.subarray(i, i + perRow);
    row.forEach((b, j) => {
      const at = offset + i + j;
      const hex = b.toString(16).padStart(2, '0');
      const classes = [];
      if (marks && at < marks.headerEnd) classes.push('hex-header');
      if (marks && at === marks.first) classes.push('hex-first');
      if (marks && at === marks.last) classes.push('hex-last');
      if (classes.length > 0) {
        const mark = element('mark', classes.join(' '), hex);
        if (at === marks.first) mark.title = `first byte, @ ${at}`;
        if (at === marks.last) mark.title = `last byte, @ ${at}`;
        nodes.push(mark);
      } else {
        nodes.push(document.createTextNode(hex));
      }
      if (j < row.length - 1) nodes.push(document.createTextNode(' '));
    });
    const text = [...row].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
    nodes.push(document.createTextNode(`${' '.repeat((perRow - row.length) * 3)}  ${text}`));
  }
  return nodes;
}
