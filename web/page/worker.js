// The page's WebAssembly module, in a Worker so that the page never waits
// for it: an assembly of a long program, or a program that runs for ever,
// only keeps this thread busy. Messages in are {id, op, ...}; each gets one
// answer {id, ...} (or {id, error}); a running program also sends {event}
// messages between its slices. The module decides everything: this file
// passes messages to it and runs it in slices.
import createMorvik from './morvik_wasm.js';
import { Runner } from './runner.js';
import { byAddress, listingIndex } from './indexes.js';

const ready = createMorvik();
let runner = null;

const ops = {
  info: (m) => ({ options: m.options(), banner: m.banner, sim: typeof m.Machine === 'function' }),
  assemble: (m, { files, args }) => {
    const r = m.assemble(files, args);
    r.placements.order = byAddress(r.placements.address);
    const lst = r.outputs[args[args.indexOf('-l') + 1]];
    r.listingFirst = args.includes('-l') && lst ? listingIndex(lst) : null;
    const transfer = [r.console.buffer, r.stderr.buffer, ...Object.values(r.outputs).map((b) => b.buffer)];
    transfer.push(r.placements.order.buffer, ...(r.listingFirst ? [r.listingFirst.buffer] : []));
    return [r, transfer];
  },
};

self.onmessage = async ({ data }) => {
  const { id, op } = data;
  try {
    const m = await ready;
    if (op in ops) {
      const answer = ops[op](m, data);
      if (Array.isArray(answer)) self.postMessage({ id, ...answer[0] }, answer[1]);
      else self.postMessage({ id, ...answer });
      return;
    }
    runner ??= new Runner(m, (event) => self.postMessage({ event }, event.memory ? [event.memory.buffer] : []));
    const answer = runner.command(op, data);
    self.postMessage({ id, ...answer }, answer.memory ? [answer.memory.buffer] : []);
  } catch (e) {
    self.postMessage({ id, error: String(e?.message ?? e) });
  }
};
