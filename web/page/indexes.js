// Indexes over an assembly that the debugger looks things up in, built in
// the Worker beside the assembly so that the page's thread only receives
// them: both are linear in the program.

// The statements' indexes in order of address, and in source order at one
// address: a counting sort over the 64 Ki addresses.
export function byAddress(address) {
  const start = new Uint32Array(0x10001);
  for (let i = 0; i < address.length; i++) start[address[i] + 1]++;
  for (let a = 0; a < 0x10000; a++) start[a + 1] += start[a];
  const order = new Uint32Array(address.length);
  for (let i = 0; i < address.length; i++) order[start[address[i]]++] = i;
  return order;
}

const hexDigit = (c) => (c >= 48 && c <= 57 ? c - 48 : c >= 97 && c <= 102 ? c - 87 : -1);

// For every address, the number of the first listing line that lists bytes
// there, or -1: a line "E  aaaa   bb..." (E the error column) after any
// form feeds. `listing` is the listing file's bytes; lines count from 0.
export function listingIndex(listing) {
  const first = new Int32Array(0x10000).fill(-1);
  const n = listing.length;
  let line = 0;
  for (let p = 0; p < n; line++) {
    let k = p;
    while (k < n && listing[k] === 12) k++;
    const at = (j) => (k + j < n ? listing[k + j] : 10);
    if (at(1) === 32 && at(2) === 32 && at(7) === 32 && at(8) === 32 && at(9) === 32 && hexDigit(at(10)) >= 0 && hexDigit(at(11)) >= 0) {
      let a = 0;
      for (let j = 3; j < 7 && a >= 0; j++) {
        const d = hexDigit(at(j));
        a = d < 0 ? -1 : a * 16 + d;
      }
      if (a >= 0 && first[a] < 0) first[a] = line;
    }
    const nl = listing.indexOf(10, p);
    p = nl < 0 ? n : nl + 1;
  }
  return first;
}
