// mp4box_fragments.mjs: the npm mp4box package (web/node_modules, installed by
// `npm ci` in web/) parsing a file as its file-reader page does: read in order,
// 1 MiB at a time, each piece handed to appendBuffer. Prints the fragments it
// saw and the milliseconds it took. Usage: node mp4box_fragments.mjs FILE
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { createFile, MP4BoxBuffer } = await import(
  path.join(here, '../web/node_modules/mp4box/dist/mp4box.all.mjs'));

const file = process.argv[2];
const size = fs.statSync(file).size;
const fd = fs.openSync(file, 'r');
const started = performance.now();
const parser = createFile();
let info = null;
parser.onReady = (ready) => { info = ready; };
const chunk = 1024 * 1024;
for (let offset = 0; offset < size; offset += chunk) {
  const piece = new ArrayBuffer(Math.min(chunk, size - offset));
  fs.readSync(fd, new Uint8Array(piece), 0, piece.byteLength, offset);
  parser.appendBuffer(MP4BoxBuffer.fromArrayBuffer(piece, offset));
}
parser.flush();
const moofs = parser.moofs ? parser.moofs.length : -1;
console.log(`tracks=${info ? info.tracks.length : -1} moofs=${moofs} ms=${(performance.now() - started).toFixed(0)}`);
