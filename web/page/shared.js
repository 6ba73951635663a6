// shared.js: what every view of the page uses: making elements, a file's text
// as a terminal shows it, and the facts of a record. The page's scripts are
// joined in one closure when boxwalk.html is built (web/assemble.cmake): each
// file's functions are seen by those after it.

const $ = (id) => document.getElementById(id);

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

// The code points written out rather than shown, [first, last]: the program's
// ranges (src/text/terminal.h), which a test holds this line to.
const ESCAPED_CODE_POINTS = [[0x00, 0x1f], [0x7f, 0x9f], [0x202a, 0x202e], [0x2066, 0x2069]];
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
    else if (cp === 0x09 || !ESCAPED_CODE_POINTS.some(([first, last]) => cp >= first && cp <= last)) out += ch;
    else if (cp < 0x20 || cp === 0x7f) out += `\\x${cp.toString(16).padStart(2, '0')}`;
    else out += `\\u{${cp.toString(16).padStart(4, '0')}}`;
  }
  return out;
}
// A listing as a terminal shows it: each line escaped, its final line feed kept.
const terminalText = (text) => text.split('\n').map(escapeForTerminal).join('\n');

// (A sample entry is an entry too, but no tag: entries count by their box's path.)
const holdsMetadata = (r) => ['item', 'freeform', 'xtra_tag', 'key'].includes(r.record) ||
  (Array.isArray(r.path) && r.path.some((t) => t === 'udta' || t === 'meta'));

// Where a record's bytes start: boxes and keys give their offset, Xtra tags
// and reports their absolute file_offset.
function recordOffset(record) {
  return record.file_offset !== undefined ? record.file_offset : record.offset;
}

// A number of a record with more digits than a double keeps (a decimal of a
// fixed-point field, duration_seconds of a 64-bit duration): its own digits.
class ExactNumber {
  constructor(digits) { this.digits = digits; }
  toString() { return this.digits; }
}

// The values of a JSON Lines text, one a line. A number that would not read
// back as the digits it was written with is kept as those digits: an integer
// as a BigInt, a decimal as an ExactNumber.
const exactNumber = (key, value, context) => {
  if (typeof value !== 'number' || !context || context.source === String(value)) return value;
  return /^-?\d+$/.test(context.source) ? BigInt(context.source) : new ExactNumber(context.source);
};
// (A line with neither a run of 16 digits nor a decimal point between digits
// holds no such number: read without the reviver, which costs a call a value.)
const jsonLines = (text) => text.split('\n').filter((line) => line !== '')
  .map((line) => (/\d{16}|\d\.\d/.test(line) ? JSON.parse(line, exactNumber) : JSON.parse(line)));

// A record's line as a tree shows it (the worker gives one a record, beside
// it): shown whole, never read for a value.
const labelOf = (record) => record.boxwalkLabel;
function attachLabels(records, labels) {
  records.forEach((record, i) => {
    // Not one of the record's fields: left out when its fields are listed.
    Object.defineProperty(record, 'boxwalkLabel', { value: labels[i] === undefined ? '' : labels[i] });
  });
}

// A value of a record as JSON: numbers past 2^53 come from the worker as
// BigInt, so that they stay exact, and are written as the digits they were.
const exactJson = (value) => JSON.stringify(value,
  (key, v) => (typeof v === 'bigint' || v instanceof ExactNumber ? JSON.rawJSON(String(v)) : v));
