// The page's debugger: the assembled program (or a .hex or .com opened from
// disk) loaded into the Worker's machine (runner.js), the Run, Pause, Step,
// Step over, Step out, Run to cursor and Reset commands and their keys, and
// the panes that show the machine: registers and flags (editable, changed
// values marked), counters, interrupts, the stack, memory (all 64 KiB, in
// view only what is seen), disassembly, the ports and a terminal. The
// assembler's placements tie addresses to lines: the current line is marked
// in its file (at the call, for a line of an expansion) and in the listing,
// and breakpoints set on lines become addresses. Code with no source (a
// .hex or .com opened) takes breakpoints at addresses, set in the Code
// pane; they stop whatever program is loaded.
import { breakpointLines, setBreakpoints, setCurrent, toggleBreakpoint } from './marks.js';
import { TextView } from './textview.js';

const hex2 = (v) => v.toString(16).toUpperCase().padStart(2, '0');
const hex4 = (v) => v.toString(16).toUpperCase().padStart(4, '0');
const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
const FLAGS = [
  ['S', 0x80],
  ['Z', 0x40],
  ['K', 0x20],
  ['AC', 0x10],
  ['P', 0x04],
  ['V', 0x02],
  ['CY', 0x01],
];
const REGS = ['A', 'B', 'C', 'D', 'E', 'H', 'L', 'SP', 'PC'];
const LINES = [
  ['trap', 'TRAP'],
  ['rst75', 'RST 7.5'],
  ['rst65', 'RST 6.5'],
  ['rst55', 'RST 5.5'],
  ['intr', 'INTR'],
];

// A number typed by the user: 0FFH, FF, 255D, 1010B, 0x1F; hex by default.
export function parseValue(s) {
  s = s.trim().toUpperCase();
  let m;
  if ((m = /^0X([0-9A-F]+)$/.exec(s))) return parseInt(m[1], 16);
  if ((m = /^([0-9][0-9A-F]*)H$/.exec(s)) || (m = /^([0-9A-F]+)$/.exec(s))) return parseInt(m[1], 16);
  if ((m = /^([0-9]+)D$/.exec(s))) return parseInt(m[1], 10);
  if ((m = /^([01]+)B$/.exec(s))) return parseInt(m[1], 2);
  return NaN;
}

// "2050H=05H,03H 3000=1" -> [{address, bytes}]; null when a part is wrong.
export function parsePokes(s) {
  const out = [];
  for (const part of s.split(/[\s;]+/).filter(Boolean)) {
    const m = /^([^=]+)=(.+)$/.exec(part);
    if (!m) return null;
    const address = parseValue(m[1]);
    const bytes = m[2].split(',').map(parseValue);
    if (!(address >= 0 && address <= 0xffff) || bytes.some((b) => !(b >= 0 && b <= 0xff))) return null;
    out.push({ address, bytes });
  }
  return out;
}

export class Debugger {
  constructor(page) {
    this.p = page;
    this.$ = page.$;
    this.on = false;
    this.state = null; // the last snapshot
    this.before = null; // the snapshot before the last step or run
    this.program = null; // {kind: 'asm'|'image', ...} what Reset loads
    this.placements = null; // {address[], size[], file[], line[], text[], context[], order[]: statements by address}
    this.listingFirst = null; // Int32Array: the listing's first line at each address
    this.addressBreakpoints = new Set(); // set at addresses in the Code pane, for any program
    this.sourceBps = []; // the source's breakpoints that apply: [{file, line, addresses}]
    this.stops = new Set(); // every address the machine stops at: these and the source's
    this.codeFocus = -1; // the Code pane's line in the Tab order, by address
    this.fresh = true; // nothing has run since the program was loaded
    this.stale = false; // the source changed since it was loaded
    this.format = 'hex';
    this.memFollow = 'pc';
    this.memTop = 0;
    this.terminal = '';
    page.listeners.push((e) => this.event(e));
  }

  enable(sim) {
    this.on = sim;
    for (const el of document.querySelectorAll('.sim-only')) el.hidden = !sim;
    if (!sim) return;
    this.build();
  }

  // ---------------------------------------------------------------- building the panes
  build() {
    const $ = this.$;
    const bind = (id, f) => ($(id).onclick = () => f());
    bind('run-go', () => this.run('run'));
    bind('run-pause', () => this.pause());
    bind('run-step', () => this.run('step'));
    bind('run-over', () => this.run('over'));
    bind('run-out', () => this.run('out'));
    bind('run-cursor', () => this.runToCursor());
    bind('run-reset', () => this.reset());
    $('opt-realtime').addEventListener('change', () => this.call('realtime', { on: $('opt-realtime').checked }));
    $('opt-cpu').addEventListener('change', () => this.reset());

    const m = $('machine');
    m.innerHTML = `
      <div class="regs" id="regs">${REGS.map(
        (r) => `<label class="reg"><span>${r}</span><input id="reg-${r}" data-reg="${r}" spellcheck="false" size="${r.length > 1 ? 6 : 4}" aria-label="register ${r}"></label>`,
      ).join('')}
        <label class="reg fmt"><span class="sr">Show values in</span><select id="reg-format" aria-label="Show values in"><option value="hex">hex</option><option value="dec">decimal</option><option value="bin">binary</option></select></label>
      </div>
      <div class="flags" id="flags" role="group" aria-label="Flags">${FLAGS.map(
        ([f, bit]) => `<label class="flag" data-flag="${f}" title="flag ${f} (bit ${Math.log2(bit)} of the flag byte)"><input type="checkbox" data-bit="${bit}" id="flag-${f}"> ${f}</label>`,
      ).join('')}</div>
      <div class="counters"><span id="counters"></span> <label class="field" title="The clock the time is given at">at <input id="clock" value="3.072" size="5" inputmode="decimal" aria-label="Clock in MHz"> MHz</label></div>
      <div class="irqs" role="group" aria-label="Interrupts">
        ${LINES.map(([l, name]) => `<button data-line="${l}" id="irq-${l}" title="Raise ${name}">${name}</button>`).join('')}
        <label class="field" title="The RST that the device puts on the bus for INTR">RST <select id="irq-rst" aria-label="RST number for INTR">${[0, 1, 2, 3, 4, 5, 6, 7].map((n) => `<option${n === 7 ? ' selected' : ''}>${n}</option>`).join('')}</select></label>
        <label class="toggle" title="The level of the 8085's serial input line, which RIM reads into bit 7"><input type="checkbox" id="irq-sid"> SID</label>
        <span class="irq-state" id="irq-state"></span>
      </div>
      <div class="stack" id="stack" aria-label="Stack"></div>
      <div class="where-run" id="run-where"></div>`;
    for (const input of m.querySelectorAll('[data-reg]')) {
      input.onchange = () => {
        const v = this.readValue(input.value);
        const max = input.dataset.reg.length > 1 ? 0xffff : 0xff;
        if (!(v >= 0 && v <= max)) return this.p.flash(`${input.dataset.reg}: not a value of ${max === 0xff ? '8' : '16'} bits`);
        this.call('set', { name: input.dataset.reg, value: v }).then((s) => this.show(s));
      };
    }
    for (const box of m.querySelectorAll('[data-bit]')) {
      box.onchange = () => {
        const f = this.state.regs.F ^ Number(box.dataset.bit);
        this.call('set', { name: 'F', value: f }).then((s) => this.show(s));
      };
    }
    $('clock').onchange = () => this.show(this.state, false);
    $('reg-format').onchange = () => {
      this.format = $('reg-format').value;
      this.show(this.state);
    };
    $('irq-sid').onchange = () => this.call('sid', { on: $('irq-sid').checked }).then((s) => s.regs && this.show(s, false));
    for (const b of m.querySelectorAll('[data-line]'))
      b.onclick = () => this.call('raise', { line: b.dataset.line, rst: Number($('irq-rst').value) }).then((s) => s.regs && this.show(s));

    // memory
    const mem = $('out-mem');
    mem.innerHTML = `
      <div class="mem-tools" role="group" aria-label="Memory">
        <label class="field">Go to <input id="mem-go" size="6" spellcheck="false" placeholder="2050H" aria-label="Go to address"></label>
        <label class="field">Follow <select id="mem-follow" aria-label="Follow"><option value="pc">PC</option><option value="sp">SP</option><option value="hl">HL</option><option value="">nothing</option></select></label>
        <label class="field" title="Bytes put into memory at each load and reset, as exercises ask: 2050H=05H,03H">Preload <input id="mem-poke" size="18" spellcheck="false" placeholder="2050H=05H,03H" aria-label="Preload memory"></label>
        <button id="mem-poke-now" title="Write these bytes into memory now">Write</button>
      </div>
      <div class="out mem-view" id="mem-view" tabindex="0" aria-label="Memory, 16 bytes a line"></div>`;
    this.memView = new TextView($('mem-view'), (_, i) => this.memLine(i));
    this.memView.set(Array.from({ length: 4096 }, () => '').join('\n'));
    $('mem-go').onchange = () => {
      const a = parseValue($('mem-go').value);
      if (!(a >= 0 && a <= 0xffff)) return this.p.flash('Go to: not an address');
      $('mem-follow').value = '';
      this.memFollow = '';
      this.memView.reveal(a >> 4, [a >> 4]);
    };
    $('mem-follow').onchange = () => {
      this.memFollow = $('mem-follow').value;
      this.showMemory();
    };
    $('mem-poke').onchange = () => {
      if (parsePokes($('mem-poke').value) === null) this.p.flash('Preload: write ADDRESS=BYTE,BYTE… such as 2050H=05H,03H');
    };
    $('mem-poke-now').onclick = () => {
      const pokes = parsePokes($('mem-poke').value);
      if (!pokes) return this.p.flash('Preload: write ADDRESS=BYTE,BYTE… such as 2050H=05H,03H');
      Promise.all(pokes.map((p) => this.call('poke', p))).then((all) => all.length && this.show(all.at(-1)));
    };
    $('mem-view').addEventListener('dblclick', (e) => {
      const b = e.target.closest('[data-addr]');
      if (!b) return;
      const a = Number(b.dataset.addr);
      const v = prompt(`New value of the byte at ${hex4(a)}H`, hex2(this.state.memory[a]));
      if (v === null) return;
      const n = parseValue(v);
      if (!(n >= 0 && n <= 0xff)) return this.p.flash('not a byte');
      this.call('poke', { address: a, bytes: [n] }).then((s) => this.show(s));
    });

    // disassembly, with breakpoints at addresses
    // (no blanks between the elements: the pane keeps white space)
    $('out-code').innerHTML = [
      '<div class="code-tools" role="group" aria-label="Breakpoints">',
      '<label class="field" title="Set a breakpoint at an address, in hex: 0105 or 105H">Breakpoint at <input id="bp-at" size="6" spellcheck="false" placeholder="0105H" aria-label="Set a breakpoint at address"></label>',
      '<span class="bp-list" id="bp-list"></span></div><div id="code-lines"></div>',
    ].join('');
    $('bp-at').onchange = () => {
      const a = parseValue($('bp-at').value);
      if (!(a >= 0 && a <= 0xffff)) return this.p.flash('Breakpoint at: not an address');
      $('bp-at').value = '';
      this.breakAt(a, true);
    };
    $('bp-list').onclick = (e) => {
      const b = e.target.closest('button');
      if (!b) return;
      if (b.dataset.clear === 'all') this.clearBreakpoints();
      else if (b.dataset.file) this.toggleLine(b.dataset.file, Number(b.dataset.line));
      else this.breakAt(Number(b.dataset.addr), false);
    };
    const lines = $('code-lines');
    lines.onclick = (e) => {
      const b = e.target.closest('[data-addr]');
      if (b) this.breakAt(Number(b.dataset.addr));
    };
    lines.addEventListener('focusin', (e) => {
      const b = e.target.closest('[data-addr]');
      if (b) this.codeFocus = Number(b.dataset.addr);
    });
    lines.onkeydown = (e) => {
      const b = e.target.closest('[data-addr]');
      if (!b) return;
      if (e.key === 'F9') {
        e.preventDefault();
        this.breakAt(Number(b.dataset.addr));
        return;
      }
      const all = [...lines.querySelectorAll('[data-addr]')];
      const k = all.indexOf(b) + ({ ArrowDown: 1, ArrowUp: -1 }[e.key] ?? NaN);
      if (!(k >= 0 && k < all.length)) return;
      e.preventDefault();
      for (const x of all) x.tabIndex = x === all[k] ? 0 : -1;
      all[k].focus();
    };

    // ports and terminal
    $('out-io').innerHTML = `
      <div class="io">
        <section aria-labelledby="io-in-title"><h2 id="io-in-title">IN values</h2>
          <label class="field" title="The byte each IN port reads, as PORT=VALUE: 01H=55H 02H=0">Ports <input id="io-in" size="22" spellcheck="false" placeholder="01H=55H 02H=0" aria-label="Values for IN"></label></section>
        <section aria-labelledby="io-term-title"><h2 id="io-term-title">Terminal</h2>
          <pre class="terminal" id="terminal" tabindex="0" role="log" aria-label="Terminal: the program's console; type here to give it keys"></pre></section>
        <section aria-labelledby="io-out-title"><h2 id="io-out-title">OUT log</h2>
          <ol class="outlog" id="outlog" tabindex="0" aria-label="OUT port and value, newest last"></ol></section>
      </div>`;
    $('terminal').addEventListener('keydown', (e) => {
      const key = e.key === 'Enter' ? '\r' : e.key === 'Backspace' ? '\b' : e.key.length === 1 && !e.ctrlKey ? e.key : '';
      if (!key) return;
      e.preventDefault();
      this.call('type', { keys: key }).then((s) => s.regs && this.show(s, false));
    });
    $('opt-cpm').addEventListener('change', () => this.reset());
    $('io-in').onchange = () => {
      const list = parsePokes($('io-in').value);
      if (!list || list.some((p) => p.address > 0xff)) return this.p.flash('IN values: write PORT=VALUE such as 01H=55H');
      for (const p of list) this.call('input', { port: p.address, value: p.bytes[0] });
    };
  }

  readValue(s) {
    if (this.format === 'dec' && /^\d+$/.test(s.trim())) return parseInt(s, 10);
    if (this.format === 'bin' && /^[01]+$/.test(s.trim())) return parseInt(s, 2);
    return parseValue(s);
  }

  fmt(v, bits) {
    if (this.format === 'dec') return String(v);
    if (this.format === 'bin') return v.toString(2).padStart(bits, '0');
    return bits > 8 ? hex4(v) : hex2(v);
  }

  call(op, data) {
    return this.p.call(op, data).catch((e) => {
      this.p.flash(e.message);
      return {};
    });
  }

  // ---------------------------------------------------------------- the program
  // After each assembly: the placements give the lines their addresses; a
  // program that has not run yet is loaded again at once, and one asked
  // for (Ctrl+Enter) also takes the place of a .hex or .com opened.
  assembled(last, asked = false) {
    if (!this.on) return;
    const pl = last.result.placements;
    // file names by statement, from the module's index into its names
    this.placements = { ...pl, file: Array.from(pl.file, (k) => pl.files[k]) };
    this.listingFirst = last.result.listingFirst;
    const hexName = `${last.base}.hex`;
    const hex = last.result.outputs[hexName];
    this.stale = true;
    if (hex && last.result.status === 0) {
      this.asm = { hex: new TextDecoder().decode(hex), fallback: this.startOf(), undoc: last.args.includes('-u') };
      const mine = !this.program || this.program.kind === 'asm';
      if ((mine && this.fresh) || !this.program || (asked && !this.state?.running && (this.fresh || !mine)))
        this.load({ kind: 'asm', ...this.asm });
    }
    this.syncBreakpoints();
    this.note();
  }

  // Says when the machine holds an older build of the source than the editor.
  note() {
    const old = this.stale && this.program?.kind === 'asm' && !this.fresh;
    this.$('run-note').textContent = old ? 'the source has changed since this run began: Reset loads it' : '';
  }

  // Where a program without a start address (END with no operand) starts:
  // at its first statement with code.
  startOf() {
    const pl = this.placements;
    return pl.address.length ? pl.address[0] : 0;
  }

  loadImage(name, bytes) {
    if (!this.on) return;
    if (/\.hex$/i.test(name)) this.load({ kind: 'image', name, hex: new TextDecoder().decode(bytes) });
    else if (/\.com$/i.test(name)) this.load({ kind: 'image', name, image: { at: 0x100, bytes: [...bytes] }, start: 0x100, cpm: true });
    else this.load({ kind: 'image', name, image: { at: 0, bytes: [...bytes] }, start: 0 });
    this.p.flash(`${name} loaded: Run or Step it (breakpoints are set by address, in the Code pane)`);
  }

  load(program) {
    this.program = program;
    this.fresh = true;
    this.stale = program.kind !== 'asm';
    this.terminal = '';
    this.$('terminal').textContent = '';
    this.$('outlog').replaceChildren();
    this.setStops(this.lineBreakpoints());
    const pokes = parsePokes(this.$('mem-poke').value) || [];
    const inputs = (parsePokes(this.$('io-in').value) || []).filter((p) => p.address <= 0xff).map((p) => [p.address, p.bytes[0]]);
    const d = {
      model: this.$('opt-cpu').value,
      hex: program.hex,
      image: program.image,
      start: program.start,
      fallback: program.fallback,
      pokes,
      inputs,
      sid: this.$('irq-sid').checked,
      breakpoints: [...this.stops],
      realtime: this.$('opt-realtime').checked,
    };
    if (program.cpm || (program.kind === 'asm' && this.$('opt-cpm').checked)) d.cpm = true;
    return this.call('load', d).then((s) => {
      this.before = null;
      if (s.regs) this.show(s, false);
    });
  }

  reset() {
    if (this.asm && (!this.program || this.program.kind === 'asm')) return this.load({ kind: 'asm', ...this.asm });
    if (this.program) return this.load(this.program);
  }

  sourceChanged() {
    this.stale = true;
  }

  // ---------------------------------------------------------------- running
  run(op) {
    if (!this.state) return;
    if (this.state.running && op !== 'pause') return;
    this.before = this.state;
    this.fresh = false;
    this.call(op).then((s) => s.regs && this.show(s));
  }

  pause() {
    this.call('pause').then((s) => s.regs && this.show(s));
  }

  runToCursor() {
    const v = this.p.view;
    const f = this.p.files()[this.p.active()].name;
    const line = v.state.doc.lineAt(v.state.selection.main.head).number;
    const a = this.addressesOf(f, line);
    if (!a.length) return this.p.flash('The cursor is on a line without code');
    this.before = this.state;
    this.fresh = false;
    this.call('cursor', { address: a[0] }).then((s) => s.regs && this.show(s));
  }

  key(e) {
    if (!this.on) return;
    const k = `${e.ctrlKey ? 'Ctrl+' : ''}${e.shiftKey ? 'Shift+' : ''}${e.key}`;
    const act = {
      F5: () => this.run('run'),
      F6: () => this.pause(),
      F10: () => this.run('over'),
      F11: () => this.run('step'),
      'Shift+F11': () => this.run('out'),
      F4: () => this.runToCursor(),
      'Ctrl+Shift+F5': () => this.reset(),
    }[k];
    if (act) {
      e.preventDefault();
      act();
    }
  }

  event(e) {
    if (e.kind === 'tick' || e.kind === 'stop') this.show(e, e.kind === 'stop');
  }

  // ---------------------------------------------------------------- lines and addresses
  // The addresses a line of a file stands for: the first statement of each
  // run of statements placed at that line, or of each call at it.
  addressesOf(file, line) {
    const pl = this.placements;
    if (!pl) return [];
    const out = [];
    let prev = false;
    for (let i = 0; i < pl.address.length; i++) {
      const here =
        (pl.file[i] === file && pl.line[i] === line) ||
        (pl.context[i] || []).some((c) => c.kind === 'expansion' && c.file === file && c.line === line);
      if (here && !prev) out.push(pl.address[i]);
      prev = here;
    }
    return out;
  }

  // The source's breakpoints, each with the addresses it stops at (none
  // on a line with no code).
  lineBreakpoints() {
    const out = [];
    this.p.files().forEach((f, i) => {
      const state = i === this.p.active() ? this.p.view.state : f.state;
      for (const line of breakpointLines(state)) out.push({ file: f.name, line, addresses: this.addressesOf(f.name, line) });
    });
    return out;
  }

  // Breakpoints are drawn live where their line holds code, and sent to
  // the machine.
  syncBreakpoints() {
    const all = this.lineBreakpoints();
    this.p.files().forEach((f, i) => {
      const isActive = i === this.p.active();
      const state = isActive ? this.p.view.state : f.state;
      const marks = all.filter((b) => b.file === f.name).map((b) => ({ pos: state.doc.line(b.line).from, live: b.addresses.length > 0 }));
      const effects = setBreakpoints.of(marks);
      if (isActive) this.p.view.dispatch({ effects });
      else f.state = f.state.update({ effects }).state;
    });
    this.setStops(all);
    if (this.program) this.call('breakpoints', { addresses: [...this.stops] });
    if (!this.$('out-code').hidden) this.showCode();
  }

  // The addresses the program loaded stops at: the Code pane's, and for a
  // program assembled here, those of the source's breakpoints (`lines`).
  setStops(lines) {
    this.sourceBps = this.program?.kind === 'asm' ? lines : [];
    this.stops = new Set(this.addressBreakpoints);
    for (const b of this.sourceBps) for (const a of b.addresses) this.stops.add(a);
    this.showBreakpoints();
  }

  // Sets or clears the breakpoint on a line of a file.
  toggleLine(file, line) {
    const files = this.p.files();
    const k = files.findIndex((f) => f.name === file);
    if (k < 0) return;
    const isActive = k === this.p.active();
    const state = isActive ? this.p.view.state : files[k].state;
    if (line < 1 || line > state.doc.lines) return;
    const effects = toggleBreakpoint.of(state.doc.line(line).from);
    if (isActive) this.p.view.dispatch({ effects });
    else files[k].state = state.update({ effects }).state;
    this.syncBreakpoints();
  }

  // The source line whose code starts at `a` (for a line of an
  // expansion, its call), or null.
  lineAt(a) {
    const i = this.placementAt(a);
    const pl = this.placements;
    if (i < 0 || pl.address[i] !== a) return null;
    const calls = (pl.context[i] || []).filter((c) => c.kind === 'expansion');
    const at = calls.length ? calls[calls.length - 1] : { file: pl.file[i], line: pl.line[i] };
    return this.addressesOf(at.file, at.line).includes(a) ? at : null;
  }

  // Sets (on), clears (!on) or toggles the breakpoint at an address: on a
  // line of the source where that line's code starts, so that it moves
  // with the line as the editor's do; elsewhere at the address itself.
  breakAt(a, on) {
    const lines = this.sourceBps.filter((b) => b.addresses.includes(a));
    const has = this.addressBreakpoints.has(a) || lines.length > 0;
    if (on === undefined) on = !has;
    if (on === has) return;
    this.codeFocus = a;
    if (!on) {
      this.addressBreakpoints.delete(a);
      for (const b of lines) this.toggleLine(b.file, b.line);
    } else {
      const line = this.program?.kind === 'asm' ? this.lineAt(a) : null;
      if (line) return this.toggleLine(line.file, line.line);
      this.addressBreakpoints.add(a);
    }
    this.syncBreakpoints();
  }

  clearBreakpoints() {
    this.addressBreakpoints.clear();
    this.p.files().forEach((f, i) => {
      const effects = setBreakpoints.of([]);
      if (i === this.p.active()) this.p.view.dispatch({ effects });
      else f.state = f.state.update({ effects }).state;
    });
    this.syncBreakpoints();
  }

  // The breakpoints that apply to the program loaded, in the Code pane:
  // each a button that clears it.
  showBreakpoints() {
    const el = this.$('bp-list');
    if (!el) return;
    const items = this.sourceBps.map(
      (b) =>
        `<button data-file="${esc(b.file)}" data-line="${b.line}" title="Clear this breakpoint"><span class="sr">Clear </span>${esc(b.file)}:${b.line} ${
          b.addresses.length ? `${hex4(b.addresses[0])}H` : '(no code)'
        }<span aria-hidden="true"> ×</span></button>`,
    );
    for (const a of [...this.addressBreakpoints].sort((x, y) => x - y))
      items.push(`<button data-addr="${a}" title="Clear this breakpoint"><span class="sr">Clear </span>${hex4(a)}H<span aria-hidden="true"> ×</span></button>`);
    el.innerHTML = items.length ? `Breakpoints: ${items.join(' ')} <button data-clear="all">Clear all</button>` : 'No breakpoints';
  }

  // The statement that holds `pc`: an index into the placements, or -1.
  placementAt(pc) {
    const pl = this.placements;
    if (!pl || this.program?.kind !== 'asm') return -1;
    const o = pl.order;
    let lo = 0;
    let hi = o.length - 1;
    let best = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (pl.address[o[mid]] <= pc) {
        best = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    if (best < 0) return -1;
    const i = o[best];
    return pc < pl.address[i] + Math.max(1, pl.size[i]) ? i : -1;
  }

  // The listing's line for an address: the first line listing bytes there.
  listingLine(address) {
    return this.listingFirst ? this.listingFirst[address & 0xffff] : -1;
  }

  // The bytes and T-states of the statements on the selected lines (a
  // delay loop's count, say): shown under the editor while a selection
  // spans lines that hold code. A conditional jump, call or return counts
  // both ways, taken/not taken.
  selectionChanged(state) {
    clearTimeout(this.selTimer);
    this.selTimer = setTimeout(() => this.countSelection(state), 100);
  }

  countSelection(state) {
    const el = this.$('selection');
    const sel = state.selection.main;
    const pl = this.placements;
    const file = this.p.files()[this.p.active()].name;
    const first = state.doc.lineAt(sel.from).number;
    const end = state.doc.lineAt(sel.to);
    // a selection that ends at the start of a line leaves that line out
    const last = end.from === sel.to && sel.to > sel.from ? Math.max(first, end.number - 1) : end.number;
    const at = [];
    if (pl && !sel.empty && this.program?.kind === 'asm')
      for (let i = 0; i < pl.address.length; i++)
        if (pl.file[i] === file && pl.line[i] >= first && pl.line[i] <= last && !pl.context[i]) at.push(i);
    if (!at.length) {
      el.hidden = true;
      return;
    }
    const bytes = at.reduce((n, i) => n + pl.size[i], 0);
    this.call('instructions', { addresses: at.map((i) => pl.address[i]), undoc: true }).then(({ lines }) => {
      if (!lines) return;
      // DB and DW statements hold data, not instructions: only their bytes count
      let t = 0;
      let taken = 0;
      lines.forEach((l, k) => {
        if (l.length !== pl.size[at[k]]) return;
        t += l.tstates;
        taken += l.taken;
      });
      el.hidden = false;
      el.textContent = `lines ${first}–${last}: ${bytes} byte${bytes === 1 ? '' : 's'}, ${t === taken ? t : `${taken}/${t}`} T-states${
        t === taken ? '' : ' (conditions taken/not taken)'
      }`;
    });
  }

  fileShown() {
    if (this.state) this.markCurrent(false);
  }

  paneShown(name) {
    if (!this.state) return;
    if (name === 'mem') this.showMemory();
    if (name === 'code') this.showCode();
    if (name === 'lst') this.markCurrent(false);
  }

  // Marks the line of PC in its file (opening that file when `open`), and
  // in the listing.
  markCurrent(open) {
    let pc = this.state.regs.PC;
    // halted: the HLT just run, whose PC has moved past it
    if (this.state.irq.halted && this.state.memory?.[(pc - 1) & 0xffff] === 0x76) pc = (pc - 1) & 0xffff;
    const i = this.placementAt(pc);
    const pl = this.placements;
    let file = null;
    let line = 0;
    let note = '';
    if (i >= 0) {
      file = pl.file[i];
      line = pl.line[i];
      const calls = (pl.context[i] || []).filter((c) => c.kind === 'expansion');
      if (calls.length) {
        const call = calls[calls.length - 1];
        note = `in the expansion of ${calls[0].name}, line ${pl.file[i]}:${pl.line[i]}: ${pl.text[i].trim()}`;
        file = call.file;
        line = call.line;
      }
    }
    const where = this.$('where');
    where.hidden = !note;
    where.textContent = note;
    const files = this.p.files();
    if (open && file && files[this.p.active()].name !== file) this.p.goTo(file, line, 0, false);
    files.forEach((f, k) => {
      const isActive = k === this.p.active();
      const state = isActive ? this.p.view.state : f.state;
      const pos = f.name === file && line >= 1 && line <= state.doc.lines ? state.doc.line(line).from : -1;
      const effects = setCurrent.of(pos);
      if (isActive) {
        this.p.view.dispatch({ effects, ...(pos >= 0 && open ? { effects, selection: { anchor: pos }, scrollIntoView: true } : {}) });
      } else f.state = f.state.update({ effects }).state;
    });
    const li = i >= 0 ? this.listingLine(pl.address[i]) : -1;
    this.p.listing.reveal(li, li >= 0 ? [li] : []);
  }

  // ---------------------------------------------------------------- showing a snapshot
  // Shows a snapshot; `open` opens the file of the current line (after a
  // step or a stop, not after a load).
  show(s, open = true) {
    if (!s?.regs) return;
    if (!s.memory && this.state?.memory) s.memory = this.state.memory;
    const prev = this.before && !s.running ? this.before : null;
    this.state = s;
    const $ = this.$;
    this.note();
    for (const [c, port, value] of s.outs || []) this.output(c, port, value);
    if (s.console) this.write(s.console);
    $('run-pause').disabled = !s.running;
    for (const id of ['run-go', 'run-step', 'run-over', 'run-out', 'run-cursor']) $(id).disabled = s.running;
    const labels = {
      loaded: 'loaded',
      running: 'running',
      step: 'stepped',
      paused: 'paused',
      breakpoint: 'at a breakpoint',
      reached: 'at the cursor',
      returned: 'returned',
      halted: 'halted (HLT)',
      reset: 'reset',
      ended: 'the CP/M program ended',
      key: 'waiting for a key in the terminal: the console read runs once one is typed',
      typed: 'a key is typed: step or run to read it',
    };
    $('run-state').textContent = s.running ? (s.key ? 'waiting for a key in the terminal' : s.waiting ? 'halted, waiting for an interrupt' : 'running') : labels[s.reason] || s.reason;
    $('run-state').dataset.reason = s.running ? 'running' : s.reason;

    const r = s.regs;
    for (const name of REGS) {
      const input = $(`reg-${name}`);
      if (document.activeElement !== input) input.value = this.fmt(r[name], name.length > 1 ? 16 : 8);
      input.classList.toggle('changed', !!prev && prev.regs[name] !== r[name]);
    }
    const is8085 = s.model === '8085';
    for (const [f, bit] of FLAGS) {
      const box = $(`flag-${f}`);
      box.checked = !!(r.F & bit);
      box.parentElement.hidden = !is8085 && (f === 'V' || f === 'K');
      box.parentElement.classList.toggle('changed', !!prev && (prev.regs.F & bit) !== (r.F & bit));
    }
    const mhz = Number(this.$('clock').value) || 3.072;
    const us = r.cycles / mhz;
    $('counters').dataset.instructions = r.instructions;
    $('counters').dataset.cycles = r.cycles;
    $('counters').textContent = `${r.instructions.toLocaleString('en')} instructions · ${r.cycles.toLocaleString('en')} T-states · ${
      us < 1000 ? `${us.toFixed(1)} µs` : us < 1e6 ? `${(us / 1000).toFixed(3)} ms` : `${(us / 1e6).toFixed(3)} s`
    }`;
    const q = s.irq;
    const bits = (m) => `M7.5 ${m & 4 ? 1 : 0} M6.5 ${m & 2 ? 1 : 0} M5.5 ${m & 1 ? 1 : 0}`;
    $('irq-state').textContent = is8085
      ? `IE ${q.ie ? 1 : 0} · masks ${bits(q.mask)} · pending ${q.trap ? 'TRAP ' : ''}${q.r75 ? '7.5 ' : ''}${q.r65 ? '6.5 ' : ''}${q.r55 ? '5.5 ' : ''}${q.intr ? 'INTR' : ''}${
          !q.trap && !q.r75 && !q.r65 && !q.r55 && !q.intr ? 'none' : ''
        } · RIM ${hex2(q.rim)}H · SOD ${q.sod ? 1 : 0}`
      : `IE ${q.ie ? 1 : 0} · pending ${q.intr ? 'INTR' : 'none'}`;
    for (const [l] of LINES) $(`irq-${l}`).hidden = !is8085 && l !== 'intr';
    $('irq-sid').parentElement.hidden = !is8085;
    this.prevMemory = prev?.memory ?? null;
    this.showStack();
    if (!s.running) this.markCurrent(open);
    if (!$('out-mem').hidden) this.showMemory();
    if (!$('out-code').hidden) this.showCode();
  }

  showStack() {
    const m = this.state.memory;
    if (!m) return;
    const sp = this.state.regs.SP;
    let html = '<span class="stack-title">Stack</span>';
    for (let k = 0; k < 8; k++) {
      const a = (sp + 2 * k) & 0xffff;
      const w = m[a] | (m[(a + 1) & 0xffff] << 8);
      html += `<span class="stack-row${k === 0 ? ' top' : ''}"><span class="s-addr">${hex4(a)}</span> ${hex4(w)}</span>`;
    }
    this.$('stack').innerHTML = html;
  }

  memLine(i) {
    const m = this.state?.memory;
    if (!m) return '';
    const base = i * 16;
    const prev = this.prevMemory;
    const r = this.state.regs;
    const hl = (r.H << 8) | r.L;
    let bytes = '';
    let ascii = '';
    for (let k = 0; k < 16; k++) {
      const a = base + k;
      const v = m[a];
      const cls = [prev && prev[a] !== v ? 'changed' : '', a === r.PC ? 'at-pc' : '', a === r.SP ? 'at-sp' : '', a === hl ? 'at-hl' : ''].filter(Boolean).join(' ');
      bytes += `${k === 8 ? ' ' : ''} <span data-addr="${a}"${cls ? ` class="${cls}"` : ''}>${hex2(v)}</span>`;
      ascii += v >= 0x20 && v < 0x7f ? esc(String.fromCharCode(v)) : '.';
    }
    return `<span class="m-addr">${hex4(base)}</span>${bytes}  <span class="m-ascii">${ascii}</span>`;
  }

  showMemory() {
    if (!this.memView || !this.state) return;
    const r = this.state.regs;
    const at = { pc: r.PC, sp: r.SP, hl: (r.H << 8) | r.L }[this.memFollow];
    if (at !== undefined) this.memView.reveal(at >> 4, []);
    else this.memView.reveal(-1, []);
  }

  showCode() {
    const s = this.state;
    if (!s) return;
    const pc = s.regs.PC;
    const undoc = this.asm?.undoc ?? true;
    // Before PC, where the assembler's statements say instructions start
    // (bytes cannot tell that by themselves); from PC on, as decoded.
    let from = pc;
    const i = this.placementAt(pc);
    if (i >= 0) {
      const o = this.placements.order;
      const k = o.indexOf(i);
      const back = o[Math.max(0, k - 6)];
      if (this.placements.address[back] <= pc) from = this.placements.address[back];
    }
    this.call('disasm', { from, count: 24, undoc }).then(({ lines }) => {
      if (!lines) return;
      const box = this.$('code-lines');
      const focused = box.contains(document.activeElement);
      if (!lines.some((l) => l.address === this.codeFocus)) this.codeFocus = pc;
      box.innerHTML = `<pre class="code">${lines
        .map((l) => {
          const bp = this.stops.has(l.address);
          const a = hex4(l.address);
          return `<span class="c-line${l.address === pc ? ' at-pc' : ''}"><button class="c-addr" data-addr="${l.address}" tabindex="${l.address === this.codeFocus ? 0 : -1}" aria-pressed="${bp}" aria-label="${a} ${esc(
            l.text,
          )}" title="Breakpoint at ${a}H: a click, F9 or Enter sets or clears it">${a}</button>  ${l.bytes.map(hex2).join(' ').padEnd(9)}  ${esc(l.text).padEnd(20)} ; ${
            l.tstates === l.taken ? l.tstates : `${l.taken}/${l.tstates}`
          } T</span>`;
        })
        .join('\n')}</pre>`;
      if (focused) box.querySelector('[tabindex="0"]')?.focus();
    });
  }

  // One OUT in the log (or, for ['dropped', n], the n writes it skipped).
  output(cycles, port, value) {
    const log = this.$('outlog');
    const li = document.createElement('li');
    if (cycles === 'dropped') li.textContent = `… ${port.toLocaleString('en')} more OUTs, not kept`;
    else li.textContent = `OUT ${hex2(port)}H ← ${hex2(value)}H  (T ${cycles.toLocaleString('en')})`;
    log.append(li);
    while (log.children.length > 500) log.firstChild.remove();
  }

  // The console text of a CP/M program: its last 64 KiB, so that a
  // program that prints without end does not slow the page down.
  write(text) {
    this.terminal = (this.terminal + text).slice(-65536);
    const t = this.$('terminal');
    t.textContent = this.terminal;
    t.scrollTop = t.scrollHeight;
  }
}
