// mp4box_codecs.mjs: the codec string of each track as the npm mp4box package
// (web/node_modules, installed by `npm ci` in web/) reads it, for the summary's
// cross-check (tests/summary_check.py). One JSON line per file given:
// {"path": ..., "tracks": [{"id": 1, "codec": "avc1.64001F"}, ...]}, or
// {"path": ..., "error": "..."} when mp4box throws; "tracks" is null when it
// never got to its ready callback. Usage: node mp4box_codecs.mjs FILE...
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { createFile, MP4BoxBuffer, Log } = await import(
  path.join(here, '../web/node_modules/mp4box/dist/mp4box.all.mjs'));
Log.setLogLevel(Log.error);
// mp4box writes its own parse errors to the console: they are not this output.
console.error = () => {};
console.warn = () => {};

function codecs(file) {
  const size = fs.statSync(file).size;
  const fd = fs.openSync(file, 'r');
  try {
    const parser = createFile();
    let info = null;
    parser.onReady = (ready) => { info = ready; };
    parser.onError = () => {};
    // In 1 MiB pieces, in order, as the file-reader page hands them over.
    const chunk = 1024 * 1024;
    for (let offset = 0; offset < size; offset += chunk) {
      const piece = new ArrayBuffer(Math.min(chunk, size - offset));
      fs.readSync(fd, new Uint8Array(piece), 0, piece.byteLength, offset);
      parser.appendBuffer(MP4BoxBuffer.fromArrayBuffer(piece, offset));
    }
    parser.flush();
    if (!info) return { tracks: null };
    return { tracks: info.tracks.map((t) => ({ id: t.id, codec: t.codec })) };
  } catch (e) {
    return { error: String(e && e.message ? e.message : e) };
  } finally {
    fs.closeSync(fd);
  }
}

for (const file of process.argv.slice(2)) {
  process.stdout.write(JSON.stringify({ path: file, ...codecs(file) }) + '\n');
}
