// Every golden case through the WebAssembly build, the very files the page
// loads: console text and status, standard error, and every written file
// must equal the case's expected/ byte for byte, and the run must write
// nothing else. The cases' own rules are those of tests/golden_runner.cpp.
// A run in memory has files but no folders or devices, so the few cases
// that are about the disk itself are skipped, each with its reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { root, loadAssembler } from './site.js';

const cases = path.join(root, 'tests/golden');
const diskOnly = {
  opt_binary_is_source: 'names the source by a second path, ./test.asm',
  opt_binary_no_dir: 'writes into a folder that does not exist',
  opt_deps_no_dir: 'writes into a folder that does not exist',
  opt_stdout: 'writes the listing to the device /dev/stdout',
};
const morvik = await loadAssembler();

// The case's input files, by their names relative to the case folder.
function inputs(dir, prefix = '', out = {}) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const name = prefix + e.name;
    if (!prefix && (name === 'expected' || name === 'args')) continue;
    if (e.isDirectory()) inputs(path.join(dir, e.name), name + '/', out);
    else out[name] = new Uint8Array(fs.readFileSync(path.join(dir, e.name)));
  }
  return out;
}

// The first line where two texts part, for the failure message.
function firstDifference(want, got) {
  const a = want.toString('latin1').split('\n');
  const b = got.toString('latin1').split('\n');
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return `line ${i + 1}:\n  - ${JSON.stringify(a[i])}\n  + ${JSON.stringify(b[i])}`;
}

function same(name, want, got) {
  if (!Buffer.from(want).equals(Buffer.from(got)))
    assert.fail(`${name} differs at ${firstDifference(Buffer.from(want), Buffer.from(got))}`);
}

for (const name of fs.readdirSync(cases).sort()) {
  const dir = path.join(cases, name);
  if (!fs.existsSync(path.join(dir, 'test.asm'))) continue;
  test(name, { skip: diskOnly[name] && `about the disk: ${diskOnly[name]}` }, () => {
    const argsFile = path.join(dir, 'args');
    const args = fs.existsSync(argsFile)
      ? fs.readFileSync(argsFile, 'utf8').split(/\s+/).filter(Boolean)
      : ['-l', 'test.lst', '-o', 'test.hex', 'test.asm'];
    const r = morvik.assemble(inputs(dir), args);

    const exp = path.join(dir, 'expected');
    const want = (f) => fs.readFileSync(path.join(exp, f));
    const console = Buffer.concat([Buffer.from(r.console), Buffer.from(`[status ${r.status}]\n`)]);
    same('console', want('console'), console);
    same('stderr', fs.existsSync(path.join(exp, 'stderr')) ? want('stderr') : Buffer.alloc(0), r.stderr);
    const expected = Object.keys(inputs(exp)).filter((f) => f !== 'console' && f !== 'stderr').sort();
    assert.deepEqual(Object.keys(r.outputs).sort(), expected, 'the files written');
    for (const f of expected) same(f, want(f), r.outputs[f]);
  });
}
