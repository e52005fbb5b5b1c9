// The debugger's indexes over an assembly, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { byAddress, listingIndex } from '../page/indexes.js';

test('statements in order of address, in source order at one address', () => {
  for (const [address, order] of [
    [[], []],
    [[5, 3, 5, 0, 3], [3, 1, 4, 0, 2]],
    [[0xffff, 0, 0xffff], [1, 0, 2]],
  ])
    assert.deepEqual(Array.from(byAddress(Uint32Array.from(address))), order);
});

test('the first listing line with bytes at each address', () => {
  const listing = [
    '\f\f   0100   3e 00        MVI A,0', // after form feeds
    'E  0102   c3 00 00     JMP X', // an error letter
    '   0100   00           NOP', // a later line at the same address
    '   0103                FOO EQU 3', // an address with no bytes
    '   0104   0',
    '   01g5   00           NOP', // not hex
    '',
    '   ffff   76', // the last line, with no newline after it
  ].join('\n');
  const first = listingIndex(new TextEncoder().encode(listing));
  for (const [address, line] of [
    [0x100, 0],
    [0x102, 1],
    [0x103, -1],
    [0x104, -1],
    [0xffff, 7],
    [0, -1],
  ])
    assert.equal(first[address], line, address.toString(16));
  assert.equal(listingIndex(new Uint8Array()).indexOf(0), -1);
});
