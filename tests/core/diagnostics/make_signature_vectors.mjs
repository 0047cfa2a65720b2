// Makes the Ed25519ph vectors with a 19-byte context that
// update_signature_test.cpp checks, written as C++ initialisers to
// signature_vectors.inc beside this script. An independent implementation
// signs, so the core's verifier is tested against someone else's arithmetic.
//
// Run once, by hand, from a folder where the library is installed, and
// commit both files:
//   mkdir /tmp/vec && cd /tmp/vec && npm init -y && npm install @noble/curves@2.5.0
//   cp <repo>/tests/core/diagnostics/make_signature_vectors.mjs .
//   node make_signature_vectors.mjs <repo>/tests/core/diagnostics/signature_vectors.inc

import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ed25519ph } from '@noble/curves/ed25519.js';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2] || join(here, 'signature_vectors.inc');

// Deterministic secret keys: SHA-256 of a label.
const seed = (label) => new Uint8Array(createHash('sha256').update(label).digest());
const bytes = (text) => new TextEncoder().encode(text);
const hex = (u8) => Buffer.from(u8).toString('hex');
const b64 = (u8) => Buffer.from(u8).toString('base64');

const contexts = ['brimsel-update-v1.0', 'another-context-19b'];
for (const c of contexts) {
  if (bytes(c).length !== 19) throw new Error(`context ${c} is not 19 bytes`);
}

const messages = [
  { name: 'empty', data: new Uint8Array(0) },
  { name: 'abc', data: bytes('abc') },
  { name: 'package', data: bytes('Brimsel-1.2.3.apk contents\n'.repeat(50)) },
  { name: 'bytes', data: Uint8Array.from({ length: 1000 }, (_, i) => (i * 7 + 3) & 0xff) },
];

const rows = [];
let n = 0;
for (const ctx of contexts) {
  for (const m of messages) {
    const secret = seed(`brimsel vector ${n++}`);
    const pub = ed25519ph.getPublicKey(secret);
    const sig = ed25519ph.sign(m.data, secret, { context: bytes(ctx) });
    if (!ed25519ph.verify(sig, m.data, pub, { context: bytes(ctx) })) throw new Error('self-check');
    rows.push({ name: `${ctx}/${m.name}`, ctx, message: hex(m.data), pub: b64(pub), sig: b64(sig) });
  }
}

let text = '// Made by make_signature_vectors.mjs with @noble/curves 2.5.0; do not edit.\n';
text += '// {name, context, message as hex, public key base64, signature base64}\n';
for (const r of rows) {
  text += `{"${r.name}", "${r.ctx}",\n "${r.message}",\n "${r.pub}",\n "${r.sig}"},\n`;
}
writeFileSync(out, text);
console.log(`${rows.length} vectors -> ${out}`);
