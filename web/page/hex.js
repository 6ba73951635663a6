// hex.js: the details pane: a record's fields, then the file's bytes from
// where the record starts, read from the file as they are shown.

const HEX_BYTES = 256;

// A record's facts, then the file's first bytes from `offset` as hex, with offsets.
async function showDetails(details, file, record, offset) {
  const token = {};
  details.boxwalkToken = token;
  const facts = Object.entries(record)
    .map(([key, value]) => `${key}: ${typeof value === 'object' ? exactJson(value) : escapeForTerminal(String(value))}`);
  const factsBox = element('pre', 'record', facts.join('\n'));
  const hexBox = element('pre', 'hex', 'Reading…');
  details.replaceChildren(element('h3', null, labelOf(record) || escapeForTerminal(record.type || record.record)), factsBox, hexBox);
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
