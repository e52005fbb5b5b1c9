// The running program, in the Worker: one Machine of the module, run in
// slices of T-states that end every few milliseconds, so that a message
// (Pause above all) is read between two slices however long the program
// runs. At full speed a slice is sized to last about 10 ms; in real time
// the machine is held to a 3.072 MHz clock. Each stop, and every tenth of
// a second while running, sends a snapshot: registers, counters,
// interrupt state, all 64 KiB of memory and the OUTs since the last one.
const SLICE_MS = 10;
const TICK_MS = 100;
const REAL_HZ = 3_072_000;

const isCall = (op) => op === 0xcd || (op & 0xc7) === 0xc4 || (op & 0xc7) === 0xc7;
const isReturn = (op) => op === 0xc9 || (op & 0xc7) === 0xc0;

export class Runner {
  constructor(m, emit) {
    this.m = m;
    this.emit = emit;
    this.machine = null;
    this.model = '8085';
    this.running = null; // {mode, until, sp, since, slice}
    this.breakpoints = new Set();
    this.realtime = false;
    this.budget = 200_000;
    this.lastTick = 0;
    this.reason = 'loaded';
    this.outs = [];
    const ch = new MessageChannel();
    ch.port1.onmessage = () => this.slice();
    this.yieldNow = () => ch.port2.postMessage(0);
  }

  command(op, d) {
    if (op === 'load') return this.load(d);
    if (!this.machine) throw new Error('no program is loaded');
    const mc = this.machine;
    switch (op) {
      case 'run':
        this.start('run');
        return this.snapshot(false);
      case 'pause':
        if (this.running) this.stop('paused');
        return this.snapshot();
      case 'step':
        this.stepOne();
        return this.snapshot();
      case 'over': {
        const op0 = mc.memory()[mc.registers().PC];
        if (isCall(op0)) {
          this.start('to', (mc.registers().PC + mc.disassemble(mc.registers().PC, true).length) & 0xffff);
          return this.snapshot(false);
        }
        this.stepOne();
        return this.snapshot();
      }
      case 'out':
        this.start('out');
        return this.snapshot(false);
      case 'cursor':
        this.start('to', d.address);
        return this.snapshot(false);
      case 'set':
        mc.setRegister(d.name, d.value);
        return this.snapshot();
      case 'poke':
        for (let k = 0; k < d.bytes.length; k++) mc.poke((d.address + k) & 0xffff, d.bytes[k]);
        return this.snapshot();
      case 'raise':
        mc.raise(d.line, d.rst ?? 7);
        if (this.running?.waiting) this.running.waiting = false;
        return this.snapshot(!this.running);
      case 'lower':
        mc.lower(d.line);
        return this.snapshot(!this.running);
      case 'sid':
        mc.setSid(!!d.on);
        return this.snapshot(!this.running);
      case 'input':
        mc.setInput(d.port, d.value);
        return {};
      case 'type':
        mc.type(d.keys);
        if (this.running?.key) this.running.waiting = this.running.key = false;
        if (this.running || this.reason !== 'key') return {};
        this.reason = 'typed'; // stopped on a read that now has its key
        return this.snapshot();
      case 'breakpoints':
        this.setBreakpoints(d.addresses);
        return {};
      case 'realtime':
        this.realtime = d.on;
        if (this.running) this.running.since = null;
        return {};
      case 'disasm': {
        const lines = [];
        let at = d.from;
        for (let k = 0; k < d.count; k++) {
          const x = mc.disassemble(at, d.undoc);
          lines.push({ address: at, ...x, bytes: [...mc.memory().subarray(at, at + x.length)] });
          at = (at + x.length) & 0xffff;
        }
        return { lines };
      }
      case 'instructions':
        return { lines: d.addresses.map((a) => ({ address: a, ...mc.disassemble(a, d.undoc) })) };
      case 'state':
        return this.snapshot();
      default:
        throw new Error(`no such operation: ${op}`);
    }
  }

  // A new machine with the program: {model, cpm, hex, image: {at, bytes},
  // start, fallback, sp, pokes: [{address, bytes}], inputs, sid, breakpoints,
  // realtime}. It starts at `start`, else at the HEX file's start address,
  // else at 0100H under CP/M, else at `fallback`.
  load(d) {
    if (this.running) this.stop('reset', false);
    this.machine?.delete();
    this.model = d.model === '8080' ? '8080' : '8085';
    const mc = new this.m.Machine(this.model, !!d.cpm);
    this.machine = mc;
    if (d.cpm) mc.boot(); // page zero, BDOS and a stack that returns to the warm boot
    let start = d.start ?? (d.cpm ? 0x100 : (d.fallback ?? 0));
    if (d.hex) {
      const r = mc.loadHex(d.hex);
      if (r.error) throw new Error(r.error);
      if (d.start === undefined && r.start >= 0) start = r.start;
    }
    if (d.image) for (let k = 0; k < d.image.bytes.length; k++) mc.poke((d.image.at + k) & 0xffff, d.image.bytes[k]);
    for (const p of d.pokes || []) for (let k = 0; k < p.bytes.length; k++) mc.poke((p.address + k) & 0xffff, p.bytes[k]);
    mc.reset();
    mc.setRegister('PC', start);
    if (d.sp !== undefined) mc.setRegister('SP', d.sp);
    for (const [port, value] of d.inputs || []) mc.setInput(port, value);
    mc.setSid(!!d.sid);
    this.breakpoints = new Set();
    this.setBreakpoints(d.breakpoints || []);
    this.realtime = !!d.realtime;
    this.reason = 'loaded';
    this.outs = [];
    return this.snapshot();
  }

  setBreakpoints(list) {
    const mc = this.machine;
    mc.clearBreakpoints();
    this.breakpoints = new Set(list);
    for (const a of this.breakpoints) mc.setBreakpoint(a, true);
    if (this.running?.until !== undefined) mc.setBreakpoint(this.running.until, true);
  }

  // One instruction (a step does not stop at a breakpoint where it starts).
  // A CP/M console read with no key yet leaves PC on its OUT and counts
  // nothing: the step that follows a key makes the call again.
  stepOne() {
    const mc = this.machine;
    const why = mc.step();
    const host = why === 'host' ? mc.cpmState() : '';
    this.reason = host === 'input' ? 'key' : host || (why === 'halted' || mc.interrupts().halted ? 'halted' : 'step');
  }

  start(mode, until) {
    const mc = this.machine;
    this.running = { mode, until, sp: mc.registers().SP, since: null, waiting: false, key: false, first: true };
    this.reason = 'running';
    this.lastTick = performance.now();
    // A run from a breakpoint runs the instruction there first: the
    // machine's run() passes over only the breakpoint it last stopped at,
    // and this one may be where a load or a step left PC.
    const pc = mc.registers().PC;
    if (this.breakpoints.has(pc) || until === pc) {
      const op = mc.memory()[pc];
      if (this.after(op, mc.step())) return;
      this.running.first = false;
    }
    if (until !== undefined) mc.setBreakpoint(until, true);
    this.yieldNow();
  }

  // Step out goes one step() at a time, and a step runs whatever is at PC:
  // it checks the breakpoints itself, but for the first instruction (the
  // machine's run() does the same for the breakpoint it last stopped at).
  atBreakpoint() {
    const r = this.running;
    const pc = this.machine.registers().PC;
    if (r.first || !(this.breakpoints.has(pc) || r.until === pc)) return false;
    this.stop(pc === r.until && !this.breakpoints.has(pc) ? 'reached' : 'breakpoint');
    return true;
  }

  // Whether the run ends after an instruction `op` that stopped with `why`.
  after(op, why) {
    const r = this.running;
    if (r.mode === 'out' && isReturn(op) && this.machine.registers().SP > r.sp) {
      this.stop('returned');
      return true;
    }
    if (why === 'host') {
      const state = this.machine.cpmState();
      if (state !== 'input') {
        this.stop(state || 'paused');
        return true;
      }
      r.waiting = r.key = true; // a console read with no key: wait for one, then read again
    }
    if (why === 'breakpoint') {
      this.stop(this.machine.registers().PC === r.until && !this.breakpoints.has(r.until) ? 'reached' : 'breakpoint');
      return true;
    }
    if (why === 'halted') {
      const irq = this.machine.interrupts();
      if (!irq.ie && !irq.trap) {
        this.stop('halted');
        return true;
      }
      r.waiting = true; // HLT with interrupts on: wait for a button
    }
    return false;
  }

  slice() {
    const r = this.running;
    if (!r) return;
    const mc = this.machine;
    const t0 = performance.now();
    if (r.waiting) {
      setTimeout(() => this.slice(), 20);
      return this.tick();
    }
    if (r.mode === 'out') {
      // one instruction at a time, watching for the return
      while (performance.now() - t0 < SLICE_MS) {
        for (let k = 0; k < 1000; k++) {
          if (this.atBreakpoint()) return;
          r.first = false;
          const op = mc.memory()[mc.registers().PC];
          if (this.after(op, mc.step())) return;
          if (r.waiting) break;
        }
        if (r.waiting) break;
      }
      this.tick();
      this.yieldNow();
      return;
    }
    let budget = this.budget;
    if (this.realtime) {
      const now = performance.now();
      if (r.since === null) r.since = { t: now, cycles: mc.registers().cycles };
      budget = Math.max(0, Math.floor(((now - r.since.t) / 1000) * REAL_HZ) - (mc.registers().cycles - r.since.cycles));
    }
    const why = budget ? mc.run(budget) : 'budget';
    if (this.after(0, why)) return;
    const ms = performance.now() - t0;
    if (!this.realtime && why === 'budget' && budget === this.budget) this.budget = Math.max(1000, Math.min(2e8, Math.round((budget * SLICE_MS) / Math.max(ms, 0.5))));
    this.tick();
    if (this.realtime || r.waiting) setTimeout(() => this.slice(), 5);
    else this.yieldNow();
  }

  tick() {
    const now = performance.now();
    if (now - this.lastTick < TICK_MS) return;
    this.lastTick = now;
    this.emit({ kind: 'tick', ...this.snapshot(false) });
  }

  stop(reason, emit = true) {
    const r = this.running;
    this.running = null;
    if (r.until !== undefined && !this.breakpoints.has(r.until)) this.machine.setBreakpoint(r.until, false);
    this.reason = reason;
    if (emit) this.emit({ kind: 'stop', ...this.snapshot() });
  }

  snapshot(withMemory = true) {
    const mc = this.machine;
    const taken = mc.takeOutputs();
    if (taken.dropped) this.outs = [['dropped', taken.dropped]];
    this.outs.push(...taken.list);
    this.outs = this.outs.slice(-256);
    const s = {
      model: this.model,
      regs: mc.registers(),
      irq: mc.interrupts(),
      running: !!this.running,
      waiting: !!this.running?.waiting,
      key: !!this.running?.key, // waiting for a key, not an interrupt
      reason: this.reason,
      outs: this.outs,
      console: mc.takeConsole(),
    };
    this.outs = [];
    s.memory = withMemory || this.running ? mc.memory().slice() : null;
    return s;
  }
}
