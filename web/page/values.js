// values.js: the values view: every value the listing shows, with its name
// and where it lies, each built from its record's fields (never from the text
// line, whose layout is the text listing's own); a click shows it in the tree,
// on the map and in hex.

// Records that carry what the file says (its tags), rather than structure.
const VALUE_KINDS = new Set(['item', 'freeform', 'xtra_tag', 'entry']);

// A text from the file, whole, in quotes, as a terminal shows it.
const quoted = (text) => `"${escapeForTerminal(text)}"`;

// A decoded field's value: texts quoted, lists of types joined by commas,
// numbers (exact: past 2^53 they are BigInt, decimals their own digits) and
// booleans as they are, a value the file left unset (null) as the listing says it.
function fieldText(value) {
  if (value === null) return 'unset';
  if (typeof value === 'string') return quoted(value);
  if (Array.isArray(value)) return value.map((v) => quoted(String(v))).join(',');
  return String(value);
}

const fieldsText = (fields) => Object.entries(fields || {})
  .map(([name, value]) => `${escapeForTerminal(name)}=${fieldText(value)}`).join(' ');

// Hex digits as the listing spaces them: a byte at a time.
const spacedHex = (hex) => (hex.match(/../g) || []).join(' ');

// What a record says of a run of bytes: its whole text, or its first bytes in
// hex, with "..." when there are more of them than it gives.
function bytesText(run) {
  if (!run) return '';
  if (run.text !== undefined) return quoted(run.text) + (run.cut ? '...' : '');
  if (run.hex === undefined) return '';
  const more = run.cut || (run.length !== undefined && Number(run.length) > run.hex.length / 2);
  return `hex: ${spacedHex(run.hex)}${more ? '...' : ''}`;
}

// Decoded values, "; " between them: each its data type, then its fields or
// the preview of its bytes.
const valuesText = (values) => values.map((v) =>
  (v.data_type !== undefined ? `type=${v.data_type} ` : '') + (v.fields ? fieldsText(v.fields) : bytesText(v.preview)))
  .join('; ');

// What a record holds, from its fields.
function valueText(record) {
  switch (record.record) {
    case 'entry': return fieldsText(record.fields);
    case 'xtra_tag': {
      let value = '';
      if (record.fields) value = `type=${record.value_type} ${fieldsText(record.fields)}`;
      else if (record.text !== undefined) value = `Unicode ${quoted(record.text)}`;
      else if (record.integer !== undefined) value = `int64u ${record.integer}`;
      else if (record.hex !== undefined) value = `type=${record.value_type} hex=${record.hex}`;
      return `count=${record.count}${value === '' ? '' : ` ${value}`}`;
    }
    case 'item': case 'freeform':
      if (Array.isArray(record.values) && record.values.length > 0) return valuesText(record.values);
      if (record.data_type !== undefined) return `type=${record.data_type} ${bytesText(record.value)}`;
      return '(no data)';
    case 'decoded': return valuesText(record.values || []);
    case 'leaf': return bytesText(record.payload);
    default: return '';
  }
}

// A value's name in words, where the record gives one: its label ("Title",
// "Cover Art"), its key's label, or an Exif or GPS tag's name.
function valueLabel(record, keyLabels) {
  if (typeof record.label === 'string' && record.label !== '') return record.label;
  if (record.key_index !== undefined && keyLabels.has(String(record.key_index))) return keyLabels.get(String(record.key_index));
  if (record.record === 'entry' && record.fields && typeof record.fields.name === 'string') return record.fields.name;
  return '';
}

function valueName(record, parents) {
  if (record.record === 'entry') return `${parents.at(-1) || ''} [${record.index}]`;
  if (record.record === 'xtra_tag') return escapeForTerminal(record.name);
  if (record.record === 'freeform') return escapeForTerminal(`${record.mean || ''}:${record.name || ''}`);
  if (record.key !== undefined) return escapeForTerminal(record.key);
  return escapeForTerminal(record.type);
}

const IMAGE_TYPES = { PNG: 'image/png', JPEG: 'image/jpeg', BMP: 'image/bmp' };

// The metadata view: one row a value, in the listing's order.
function renderValues(records, file, reveal) {
  const box = element('div', 'values-box');
  box.append(element('h3', null, 'Values'));
  const list = element('ul', 'values');
  const parents = [];
  // The labels of the keys of a keys box, by index, for the items named by them.
  const keyLabels = new Map();
  for (const record of records) {
    if (record.record === 'key' && typeof record.label === 'string') keyLabels.set(String(record.index), record.label);
  }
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
    const technical = valueName(record, parents.slice(0, record.depth));
    const label = escapeForTerminal(valueLabel(record, keyLabels));
    // The name in words above the name the file gives.
    const names = element('span', 'value-names');
    if (label) names.append(element('span', 'value-label', label), ' ');
    names.append(element('span', 'value-name', technical));
    row.append(names,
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
