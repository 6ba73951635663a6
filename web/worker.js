// worker.js: the page's worker, after the module's own script (createBoxwalk).
// It lists one file at a time: the listing reads the slices it needs through
// readSlice, synchronously, as the program reads a file with pread.
//
// Each file gets a module of its own, dropped when its listing has been
// copied out: a WebAssembly memory only grows, so one module kept for every
// file would hold the most any listing ever needed.
'use strict';

const reader = new FileReaderSync();
let current = null;  // { file, slices, bytes, error } of the file being listed

const newModule = () => createBoxwalk({
  // The bytes [pos, pos + count) of the current file, or null when they could
  // not be read (the reason kept for readError).
  readSlice(pos, count) {
    try {
      const bytes = new Uint8Array(reader.readAsArrayBuffer(current.file.slice(pos, pos + count)));
      current.slices += 1;
      current.bytes += bytes.length;
      return bytes;
    } catch (e) {
      current.error = `${e.name}: ${e.message}`;
      return null;
    }
  },
  readError() {
    return current && current.error;
  },
});

const decoder = new TextDecoder('utf-8', { fatal: true });

// The part of a listing as a string. The text may hold NUL bytes, so its
// length is passed, not found.
function part(module, listing, which) {
  const at = module._boxwalk_part(listing, which);
  const length = module._boxwalk_part_length(listing, which);
  return decoder.decode(module.HEAPU8.slice(at, at + length));
}

function list(module, file, name, all) {
  current = { file, slices: 0, bytes: 0, error: null };
  const nameBytes = new TextEncoder().encode(name);
  const namePtr = module._malloc(nameBytes.length + 1);
  module.HEAPU8.set(nameBytes, namePtr);
  module.HEAPU8[namePtr + nameBytes.length] = 0;
  const started = performance.now();
  const listing = module._boxwalk_list(namePtr, file.size, all ? 1 : 0);
  const ms = performance.now() - started;
  module._free(namePtr);
  if (!listing) throw new Error('out of memory');
  try {
    // The records as `--json` writes them, their labels and the map's records,
    // as JSON Lines: the page reads them (a text crosses to it cheaper than
    // the values read from it).
    return {
      text: part(module, listing, 0),
      json: part(module, listing, 1),
      labels: part(module, listing, 3),
      map: part(module, listing, 4),
      // The record of `boxwalk --summary --json`: the card the section opens on.
      summary: part(module, listing, 5),
      // The records of `boxwalk --check --json --verbose`: its verdict, then its findings.
      check: part(module, listing, 6),
      error: part(module, listing, 2),
      ms,
      slices: current.slices,
      bytesRead: current.bytes,
      heapBytes: module.HEAPU8.length,
      // A long listing is kept up to a bound: its records shown, and those left out.
      shownLines: module._boxwalk_count(listing, 0),
      leftOutLines: module._boxwalk_count(listing, 1),
    };
  } finally {
    module._boxwalk_free(listing);
    current = null;
  }
}

// What stopped a listing, in words: the module turns its own failures into
// the program's messages, so what arrives here is the engine's (a trap, a
// module that could not start), which has a message, or else its text.
function failureText(e) {
  if (e && typeof e.message === 'string' && e.message !== '') return e.message;
  return String(e);
}

// Messages are taken one at a time, so that one module at most is alive.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const { id, file, name, all } = event.data;
  queue = queue.then(async () => {
    try {
      const module = await newModule();
      self.postMessage({ id, ...list(module, file, name, all) });
    } catch (e) {
      // Whatever went wrong reaches the page, which shows it.
      self.postMessage({ id, failure: failureText(e) });
    }
  });
};
