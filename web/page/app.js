// The playground page: files in tabs, each an editor state; every change
// (debounced) or Ctrl+Enter assembles all the files in memory through the
// WebAssembly build of the assembler, which runs in a Worker (worker.js),
// and the listing, the HEX file, the console and the errors come back into
// their panes. The program then runs in the same Worker (debugger.js). The
// workspace lives in localStorage (workspace.js); "Share" packs it into the
// link's fragment.
import { EditorSelection, EditorState } from '@codemirror/state';
import {
  EditorView,
  drawSelection,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentLess, insertTab } from '@codemirror/commands';
import { HighlightStyle, indentUnit, syntaxHighlighting } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { tags as t } from '@lezer/highlight';
import { asm8085 } from './asm.js';
import { TextView } from './textview.js';
import { markSelected, tablist } from './tablist.js';
import { BEFORE_LINK, Store, checkWorkspace, nameProblem, sameFiles } from './workspace.js';
import { runMarks, toggleAt, toggleBreakpoint } from './marks.js';
import { zip } from './zip.js';
import { Debugger } from './debugger.js';

/* global MORVIK_EXAMPLES */
const examples = MORVIK_EXAMPLES;
const $ = (id) => document.getElementById(id);
const utf8 = new TextDecoder();
const encoder = new TextEncoder();

// ---------------------------------------------------------------- the worker
// call(op, data) -> a promise of the worker's answer
const worker = new Worker('worker.js', { type: 'module' });
let calls = 0;
const waiting = new Map();
const listeners = [];
worker.onmessage = ({ data }) => {
  if (data.event) return listeners.forEach((f) => f(data.event));
  const w = waiting.get(data.id);
  waiting.delete(data.id);
  if (data.error) w.reject(new Error(data.error));
  else w.resolve(data);
};
worker.onerror = (e) => {
  e.preventDefault();
  for (const w of waiting.values()) w.reject(new Error(e.message || 'the worker stopped'));
  waiting.clear();
};
function call(op, data = {}, transfer = []) {
  const id = ++calls;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, op, ...data }, transfer);
  });
}

// ---------------------------------------------------------------- state
// files: [{name, state}], the first one is the program the others serve.
let files = [];
let active = 0;
let example = null; // the example the files came from, until edited
let info = null; // what the module offers: {options, banner, sim}
let last = null; // the last run: {args, result, ms, base, files}
let timer = 0;
let saveTimer = 0;
let pending = 0; // the number of the assembly whose answer counts
const store = new Store(foreignSave);

const highlight = HighlightStyle.define([
  { tag: t.comment, color: 'var(--c-comment)', fontStyle: 'italic' },
  { tag: t.keyword, color: 'var(--c-op)', fontWeight: '600' },
  { tag: t.meta, color: 'var(--c-dir)', fontWeight: '600' },
  { tag: t.labelName, color: 'var(--c-label)' },
  { tag: t.string, color: 'var(--c-string)' },
  { tag: t.number, color: 'var(--c-number)' },
  { tag: t.typeName, color: 'var(--c-reg)' },
  { tag: t.operatorKeyword, color: 'var(--c-dir)' },
  { tag: t.atom, color: 'var(--c-number)' },
  { tag: t.separator, color: 'var(--c-dir)', fontWeight: '700' },
]);

const theme = EditorView.theme(
  {
    '&': { height: '100%', backgroundColor: 'var(--bg-edit)', color: 'var(--fg)' },
    '.cm-scroller': { fontFamily: 'var(--mono)', lineHeight: '1.5' },
    '.cm-content': { caretColor: 'var(--accent)' },
    '.cm-cursor': { borderLeftColor: 'var(--accent)', borderLeftWidth: '2px' },
    '.cm-gutters': { backgroundColor: 'var(--bg-gutter)', color: 'var(--fg-dim)', border: 'none' },
    '.cm-activeLine': { backgroundColor: 'var(--bg-active)' },
    '.cm-activeLineGutter': { backgroundColor: 'var(--bg-active)', color: 'var(--fg)' },
    '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': {
      backgroundColor: 'var(--bg-select) !important',
    },
    '.cm-lintRange-error': {
      backgroundImage: 'none',
      textDecoration: 'underline wavy var(--bad)',
      textUnderlineOffset: '4px',
    },
    '.cm-tooltip': { backgroundColor: 'var(--bg-panel)', color: 'var(--fg)', border: '1px solid var(--line)' },
  },
  { dark: true },
);

// The blanks that start the line after `text`: an unlabelled line's own;
// after a label in the first column, as far as that line's opcode stands
// (tabs where the line has a tab there), so the next word is an opcode and
// not read as a label; none after a comment or an empty line.
export function indentAfter(text) {
  const lead = /^[ \t]*/.exec(text)[0];
  if (lead || !text || text[0] === ';' || text[0] === '*') return lead;
  const m = /^[^ \t;]+([ \t]*)/.exec(text);
  if (!m[1] || m[1].includes('\t')) {
    let col = 0;
    for (const c of m[0]) col = c === '\t' ? (col + 8) & ~7 : col + 1;
    return '\t'.repeat(Math.max(1, Math.ceil(col / 8)));
  }
  return ' '.repeat(m[0].length);
}

function newlineIndented(v) {
  const { state } = v;
  const tr = state.changeByRange((range) => {
    const line = state.doc.lineAt(range.from);
    const indent = indentAfter(line.text.slice(0, range.from - line.from));
    return {
      changes: { from: range.from, to: range.to, insert: `\n${indent}` },
      range: EditorSelection.cursor(range.from + 1 + indent.length),
    };
  });
  v.dispatch(state.update(tr, { scrollIntoView: true, userEvent: 'input' }));
  return true;
}

const keys = [
  { key: 'Mod-Enter', run: () => (assembleNow(true), true) },
  { key: 'Enter', run: newlineIndented },
  { key: 'Tab', run: insertTab, shift: indentLess },
  { key: 'F9', run: (v) => (toggleAt(v, v.state.selection.main.head), true) },
];

function newState(text) {
  return EditorState.create({
    doc: text,
    extensions: [
      runMarks,
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      EditorState.tabSize.of(8),
      indentUnit.of('\t'),
      asm8085,
      syntaxHighlighting(highlight),
      lintGutter(),
      keymap.of([...keys, ...historyKeymap, ...defaultKeymap]),
      theme,
      EditorView.updateListener.of((u) => {
        if (u.transactions.some((tr) => tr.effects.some((e) => e.is(toggleBreakpoint)))) {
          files[active].state = u.state;
          dbg.syncBreakpoints();
        }
        if (u.selectionSet || u.docChanged) dbg.selectionChanged(u.state);
        if (!u.docChanged) return;
        files[active].state = u.state;
        changed();
      }),
    ],
  });
}

const view = new EditorView({ parent: $('editor'), state: newState('') });
view.contentDOM.setAttribute('aria-label', 'Source');
view.contentDOM.tabIndex = 0; // the scroller's way in from the keyboard

function text(i) {
  if (i === active) files[i].state = view.state;
  return files[i].state.doc.toString();
}

// ---------------------------------------------------------------- files
function setFiles(list, activeIndex = 0) {
  files = list.map((f) => ({ name: f.name, state: newState(f.text) }));
  active = Math.min(Math.max(activeIndex, 0), files.length - 1);
  view.setState(files[active].state);
  renderTabs();
}

function selectFile(i, focusEditor = false) {
  files[active].state = view.state;
  active = i;
  view.setState(files[i].state);
  renderTabs();
  if (focusEditor) view.focus();
  else $('files').children[i]?.focus();
  dbg.fileShown();
}

// The file tabs: a tab list of buttons (Left/Right move, Enter or Space
// opens the file in the editor, F2 renames, Delete removes); the "×" of a
// tab is for the mouse, Delete does the same from the keyboard.
function renderTabs() {
  const nav = $('files');
  const focused = nav.contains(document.activeElement);
  nav.replaceChildren();
  files.forEach((f, i) => {
    const tab = document.createElement('button');
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-controls', 'editor');
    tab.title = `${i === 0 ? 'The program (assembled); the other files are for INCL.' : 'A file for INCL.'} F2 or a double click renames${files.length > 1 ? ', Delete removes' : ''}.`;
    const name = document.createElement('span');
    name.className = 'tab-name';
    if (i === 0) name.classList.add('main');
    name.textContent = f.name;
    tab.append(name);
    if (files.length > 1) {
      const x = document.createElement('span');
      x.className = 'tab-close';
      x.textContent = '×';
      x.title = `Remove ${f.name} (Delete)`;
      x.setAttribute('aria-hidden', 'true');
      x.onclick = (e) => {
        e.stopPropagation();
        removeFile(i);
      };
      tab.append(x);
    }
    tab.onclick = () => (i === active ? view.focus() : selectFile(i, true));
    tab.ondblclick = () => rename(i);
    nav.append(tab);
  });
  markSelected(nav, active);
  if (focused) nav.children[active]?.focus();
}
tablist($('files'), {
  select: (i) => selectFile(i, true),
  keys: { F2: (i) => rename(i), Delete: (i) => removeFile(i) },
});

function uniqueName(base) {
  let name = base;
  for (let n = 2; files.some((f) => f.name === name); n++) name = base.replace(/(\.\w+)?$/, `${n}$1`);
  return name;
}

function addFile(name = uniqueName('file.inc'), body = '', askName = true) {
  files[active].state = view.state;
  files.push({ name, state: newState(body) });
  selectFile(files.length - 1);
  changed();
  if (askName) rename(files.length - 1);
}
$('file-add').onclick = () => addFile();

function removeFile(i) {
  if (files.length < 2) return;
  if (files[i].state.doc.length && !confirm(`Remove ${files[i].name} and its text?`)) return;
  files[active].state = view.state;
  files.splice(i, 1);
  active = Math.min(active > i ? active - 1 : active, files.length - 1);
  view.setState(files[active].state);
  renderTabs();
  $('files').children[active]?.focus();
  changed();
}

function rename(i) {
  const tab = $('files').children[i];
  const input = document.createElement('input');
  input.className = 'tab-rename';
  input.value = files[i].name;
  input.setAttribute('aria-label', 'File name');
  input.size = Math.max(8, input.value.length);
  tab.replaceWith(input);
  input.focus();
  input.select();
  let done = false;
  const finish = (keep) => {
    if (done) return;
    done = true;
    const name = input.value;
    const why = nameProblem(name, files.filter((_, k) => k !== i).map((f) => f.name));
    if (keep && why && name !== files[i].name) flash(`Not renamed: ${why}`);
    if (keep && !why && name !== files[i].name) {
      files[i].name = name;
      changed();
    }
    renderTabs();
    $('files').children[i]?.focus();
  };
  input.onkeydown = (e) => {
    e.stopPropagation(); // the tab list's keys are not the input's
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault(); // or the key would also press the tab that takes the focus
    finish(e.key === 'Enter');
  };
  input.onblur = () => finish(true);
}

function changed() {
  example = null;
  scheduleSave();
  dbg.sourceChanged();
  if ($('live').checked) scheduleAssemble();
}

// ---------------------------------------------------------------- options
// A control is shown only for an option that the linked assembler has: the
// module lists its option table, [{letter, name, value, help}].
const known = new Set();

function optionArgs() {
  const args = [];
  if (known.has('-u') && $('opt-u').checked) args.push('-u');
  if (known.has('--mac') && $('opt-mac').checked) args.push('--mac');
  if (known.has('--m80') && $('opt-m80').checked) args.push('--m80');
  if (known.has('-D')) for (const d of $('opt-d').value.split(/\s+/).filter(Boolean)) args.push('-D', d);
  if (known.has('--fill') && $('opt-fill').value.trim()) args.push(`--fill=${$('opt-fill').value.trim()}`);
  if (known.has('--pad') && $('opt-pad').value.trim()) args.push(`--pad=${$('opt-pad').value.trim()}`);
  return args;
}

function showOptions(rows) {
  for (const r of rows) {
    if (r.letter) known.add(`-${r.letter}`);
    known.add(`--${r.name}`);
  }
  for (const el of document.querySelectorAll('[data-option]')) el.hidden = !known.has(el.dataset.option);
  $('dl-bin').hidden = !known.has('-b');
  $('dl-sym').hidden = !known.has('-s');
}

// ---------------------------------------------------------------- assembling
function scheduleAssemble() {
  clearTimeout(timer);
  timer = setTimeout(assembleNow, 150);
}

// Assembles in the worker; only the newest request's answer is shown.
// `asked`: the user asked for it (Ctrl+Enter, the button), which also puts
// the program into the machine in place of a file opened there.
function assembleNow(asked = false) {
  clearTimeout(timer);
  if (!info) return Promise.resolve();
  files[active].state = view.state;
  const main = files[0].name;
  const base = main.replace(/\.[^./]*$/, '') || main;
  const args = ['-l', `${base}.lst`, '-o', `${base}.hex`];
  if (known.has('-b')) args.push('-b', `${base}.bin`);
  if (known.has('-s') && $('opt-s').checked) {
    args.push('-s', `${base}.sym`);
    // the default format is not written out, so the command line stays the plain one
    if (known.has('--symbols-format') && $('opt-symfmt').value !== 'sym') args.push(`--symbols-format=${$('opt-symfmt').value}`);
  }
  args.push(...optionArgs(), main);
  // a map without a prototype, so that any file name is a name
  const input = Object.create(null);
  files.forEach((f, i) => (input[f.name] = text(i)));
  const mine = ++pending;
  const t0 = performance.now();
  return call('assemble', { files: input, args }).then((result) => {
    if (mine !== pending) return;
    last = { args, result, ms: performance.now() - t0, base, files: files.map((f) => f.name) };
    show(last);
    dbg.assembled(last, asked);
  });
}

const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

// A listing line with its error letter marked, the address and object
// bytes set apart, and a page break drawn for a form feed.
function listingLine(line) {
  const ff = /^\f*/.exec(line)[0];
  const rest = line.slice(ff.length);
  const m = /^(.)(  )([ 0-9a-f]{4})(   )([ 0-9a-f]{11})(.*)$/.exec(rest);
  let body = esc(rest);
  if (m) body = `${esc(m[1])}${m[2]}<span class="l-addr">${m[3]}</span>${m[4]}<span class="l-obj">${m[5]}</span>${esc(m[6])}`;
  if (/^[^ \f] {2}/.test(rest)) body = `<span class="err-line">${body}</span>`;
  return ff ? `<span class="page-break">${ff}</span>${body}` : body;
}

// Intel HEX records with their fields told apart.
function hexLine(r) {
  const m = /^:([0-9A-F]{2})([0-9A-F]{4})([0-9A-F]{2})([0-9A-F]*)([0-9A-F]{2})$/i.exec(r);
  if (!m) return esc(r);
  return `<span class="h-mark">:</span><span class="h-len">${m[1]}</span><span class="h-addr">${m[2]}</span><span class="h-type">${m[3]}</span><span class="h-data">${m[4]}</span><span class="h-sum">${m[5]}</span>`;
}

const listing = new TextView($('out-lst'), listingLine);
const hexView = new TextView($('out-hex'), hexLine);
const symView = new TextView($('out-sym'), esc);

function dataBytes(hex) {
  let n = 0;
  for (const m of hex.matchAll(/^:([0-9A-F]{2})[0-9A-F]{4}00/gim)) n += parseInt(m[1], 16);
  return n;
}

function show({ args, result, ms, base }) {
  const out = (name) => result.outputs[name];
  const lst = out(`${base}.lst`) ? utf8.decode(out(`${base}.lst`)) : '';
  const hex = out(`${base}.hex`) ? utf8.decode(out(`${base}.hex`)) : '';
  const consoleText = utf8.decode(result.console) + utf8.decode(result.stderr);
  listing.set(lst);
  hexView.set(hex);
  // the Symbols tab while there is a symbol file
  const sym = out(`${base}.sym`);
  symView.set(sym ? utf8.decode(sym) : '');
  $('tab-sym').hidden = !sym;
  if (!sym && !$('out-sym').hidden) showPane('lst');
  $('out-console').textContent = `$ morvik ${args.join(' ')}\n${consoleText}[status ${result.status}]`;
  for (const k of ['hex', 'lst', 'bin', 'sym']) $(`dl-${k}`).disabled = !out(`${base}.${k}`);

  const lines = consoleText.trimEnd().split('\n');
  const verdict = lines[lines.length - 1] || '';
  const ok = result.status === 0;
  const status = $('status');
  status.className = `status ${ok ? 'ok' : 'bad'}`;
  status.dataset.run = String(Number(status.dataset.run || 0) + 1); // a new result is in
  status.replaceChildren();
  const v = document.createElement('strong');
  v.textContent = verdict;
  status.append(v);
  const parts = [];
  if (hex) parts.push(`${dataBytes(hex)} bytes`);
  parts.push(`assembled in ${ms < 1 ? ms.toFixed(2) : ms.toFixed(1)} ms`);
  const warnings = lines.filter((l) => l.startsWith('Warning -- ')).length;
  if (warnings) parts.push(`${warnings} warning${warnings > 1 ? 's' : ''} (see Console)`);
  if (store.full) parts.push('NOT SAVED: the browser’s storage is full (use Save)');
  const s = document.createElement('span');
  s.textContent = parts.join(' · ');
  const k = document.createElement('span');
  k.className = 'keys';
  k.textContent = 'Ctrl+Enter assemble · F5 run · F11 step · F9 breakpoint · Esc then Tab leaves the editor';
  status.append(s, k);
  const fatal = lines.find((l) => l.startsWith('Fatal Error -- '));
  showProblems(result.diagnostics, fatal && fatal.slice('Fatal Error -- '.length));
}

// The errors: a list to click, and marks in each file's gutter. An error
// in a macro's expansion is marked in the body and at each call, and each
// call of its chain is a place to go to. A fatal error that names no line
// (a bad -D, say) is listed too.
function showProblems(diags, fatal) {
  const box = $('problems');
  box.hidden = false;
  const list = $('problem-list');
  list.replaceChildren();
  const all = [...diags];
  if (fatal && !diags.some((d) => !d.letter)) all.push({ file: '', line: 0, column: 0, letter: '', message: fatal, context: [] });
  $('problem-count').textContent = all.length ? `(${all.length})` : '— none';
  box.classList.toggle('clean', !all.length);
  const place = (file, line, column) => (file ? `${file}:${line}${column ? `:${column}` : ''}` : 'command line');
  for (const d of all) {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.className = 'problem';
    b.innerHTML = `<span class="where">${esc(place(d.file, d.line, d.column))}</span><span class="letter" title="${d.letter ? "the listing's error letter" : 'a fatal error: the run stopped here'}">${esc(d.letter || '!')}</span><span class="msg">${esc(d.message)}</span>`;
    if (d.file) b.onclick = () => goTo(d.file, d.line, d.column);
    else b.onclick = () => showPane('console');
    li.append(b);
    const via = d.context || [];
    if (via.length || (d.text && via.some((c) => c.kind === 'expansion'))) {
      const row = document.createElement('div');
      row.className = 'via';
      if (via.some((c) => c.kind === 'expansion') && d.text) {
        const x = document.createElement('code');
        x.textContent = d.text.trim();
        x.title = 'the expanded statement';
        row.append(x);
      }
      for (const c of via) {
        const go = document.createElement('button');
        go.textContent = `${c.kind === 'expansion' ? `in ${c.name} at` : 'from'} ${c.file}:${c.line}`;
        go.onclick = () => goTo(c.file, c.line, 0);
        row.append(go);
      }
      li.append(row);
    }
    list.append(li);
  }
  files[active].state = view.state;
  files.forEach((f, i) => {
    const doc = f.state.doc;
    const marks = [];
    const mark = (line, column, message) => {
      if (line < 1 || line > doc.lines) return;
      const l = doc.line(line);
      const from = Math.min(l.from + Math.max(0, (column || 1) - 1), l.to);
      marks.push({ from, to: l.to, severity: 'error', message });
    };
    for (const d of all) {
      const message = `${d.letter || 'fatal'}: ${d.message}`;
      if (d.file === f.name) mark(d.line, d.column, message);
      for (const c of d.context || [])
        if (c.kind === 'expansion' && c.file === f.name) mark(c.line, 0, `${message} (in this expansion of ${c.name}: ${(d.text || '').trim()})`);
    }
    marks.sort((a, b) => a.from - b.from);
    if (i === active) view.dispatch(setDiagnostics(view.state, marks));
    else f.state = f.state.update(setDiagnostics(f.state, marks)).state;
  });
  files[active].state = view.state;
}

// Opens `file` at `line` (and `column`), with the cursor there.
function goTo(file, line, column, focus = true) {
  const i = files.findIndex((f) => f.name === file);
  if (i < 0) return false;
  if (i !== active) selectFile(i, focus);
  const doc = view.state.doc;
  const l = doc.line(Math.min(Math.max(line, 1), doc.lines));
  const pos = Math.min(l.from + Math.max(0, (column || 1) - 1), l.to);
  view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
  if (focus) view.focus();
  return true;
}

// ---------------------------------------------------------------- panes
const resultTabs = $('result-tabs');
function showPane(name) {
  const tabs = [...resultTabs.querySelectorAll('[role=tab]')];
  const i = tabs.findIndex((t) => t.dataset.pane === name);
  markSelected(resultTabs, i);
  for (const p of document.querySelectorAll('.outputs > .out')) p.hidden = p.dataset.pane !== name;
  listing.draw();
  hexView.draw();
  symView.draw();
  dbg.paneShown(name);
}
for (const tab of resultTabs.querySelectorAll('[role=tab]')) tab.onclick = () => showPane(tab.dataset.pane);
tablist(resultTabs, {
  select: (i) => showPane(resultTabs.querySelectorAll('[role=tab]')[i].dataset.pane),
});
resultTabs.dataset.follow = 'focus';

// ---------------------------------------------------------------- downloads
function download(name, bytes, type) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([bytes], { type }));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

for (const k of ['hex', 'lst', 'bin', 'sym']) {
  $(`dl-${k}`).onclick = () => {
    if (!last) return;
    const name = `${last.base}.${k}`;
    const bytes = last.result.outputs[name];
    if (bytes) download(name.split('/').pop(), bytes, k === 'bin' ? 'application/octet-stream' : 'text/plain');
  };
}

// Save: the file shown, or (Shift, or the program when there are several
// files) every source in one .zip.
$('save').onclick = (e) => {
  files[active].state = view.state;
  if (files.length > 1 && (e.shiftKey || active === 0)) {
    const base = files[0].name.replace(/\.[^./]*$/, '') || 'workspace';
    const list = files.map((f, i) => ({ name: f.name, bytes: encoder.encode(text(i)) }));
    download(`${base.split('/').pop()}.zip`, zip(list), 'application/zip');
  } else {
    download(files[active].name.split('/').pop(), encoder.encode(text(active)), 'text/plain');
  }
};

// Open: a source becomes a file of the workspace (the program, when it is
// the only one chosen); a .hex or .com is loaded into the simulator.
$('open').onclick = () => $('open-file').click();
$('open-file').onchange = async () => {
  const chosen = [...$('open-file').files];
  $('open-file').value = '';
  for (const f of chosen) {
    if (/\.(hex|com|bin)$/i.test(f.name)) {
      dbg.loadImage(f.name, new Uint8Array(await f.arrayBuffer()));
      continue;
    }
    const body = utf8.decode(await f.arrayBuffer());
    const at = files.findIndex((g) => g.name === f.name);
    if (at >= 0) {
      if (!confirm(`Replace the text of ${f.name} with the file from disk?`)) continue;
      selectFile(at, true);
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: body } });
    } else if (chosen.length === 1 && /\.asm$/i.test(f.name) && confirm(`Make ${f.name} the program? (Cancel adds it beside the program, for INCL)`)) {
      files[active].state = view.state;
      files.unshift({ name: f.name, state: newState(body) });
      active++;
      selectFile(0, true);
      changed();
    } else {
      const why = nameProblem(f.name, files.map((g) => g.name));
      if (why) flash(`Not opened: ${why}`);
      else addFile(f.name, body, false);
    }
  }
};

// ---------------------------------------------------------------- storage and sharing
function snapshot() {
  files[active].state = view.state;
  return {
    files: files.map((f, i) => ({ name: f.name, text: text(i) })),
    active,
    example,
    live: $('live').checked,
    opts: {
      u: $('opt-u').checked,
      mac: $('opt-mac').checked,
      m80: $('opt-m80').checked,
      s: $('opt-s').checked,
      symfmt: $('opt-symfmt').value,
      d: $('opt-d').value,
      fill: $('opt-fill').value,
      pad: $('opt-pad').value,
      cpu: $('opt-cpu').value,
      cpm: $('opt-cpm').checked,
      realtime: $('opt-realtime').checked,
    },
  };
}

function restore(ws, list) {
  setFiles(list, ws.active | 0);
  example = ws.example ?? null;
  if (typeof ws.live === 'boolean') $('live').checked = ws.live;
  if (ws.opts) {
    $('opt-u').checked = !!ws.opts.u;
    $('opt-mac').checked = !!ws.opts.mac;
    $('opt-m80').checked = !!ws.opts.m80 && !ws.opts.mac;
    $('opt-s').checked = !!ws.opts.s;
    $('opt-symfmt').value = ws.opts.symfmt === 'equ' ? 'equ' : 'sym';
    $('opt-symfmt').disabled = !$('opt-s').checked;
    $('opt-d').value = ws.opts.d || '';
    $('opt-fill').value = ws.opts.fill || '';
    $('opt-pad').value = ws.opts.pad || '';
    if (ws.opts.cpu === '8080' || ws.opts.cpu === '8085') $('opt-cpu').value = ws.opts.cpu;
    $('opt-realtime').checked = !!ws.opts.realtime;
    $('opt-cpm').checked = !!ws.opts.cpm;
  }
}

function saveNow() {
  if (!files.length) return;
  clearTimeout(saveTimer);
  if (store.foreign) return; // the notice asks which files to keep first
  const wasFull = store.full;
  if (!store.save(snapshot())) notice('Your edits are not saved: the browser’s storage is full. Use Save to keep them on disk.');
  else if (wasFull) hideNotice();
}

function scheduleSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(saveNow, 300);
}
// nothing typed in the last moment before leaving is lost
addEventListener('pagehide', saveNow);

// Another page of the playground saved its files: this page stops saving
// until its user says which files to keep.
function foreignSave(ws) {
  clearTimeout(saveTimer);
  notice('Another playground page has saved its files, and this page no longer saves over them.', [
    ['Load those files', () => {
      const { files: list } = checkWorkspace(ws);
      store.foreign = null;
      if (list.length) restore(ws, list);
      assembleNow();
    }],
    ['Keep these files', () => {
      store.foreign = null;
      saveNow();
    }],
  ]);
}

function notice(msg, actions = []) {
  const box = $('notice');
  box.replaceChildren(msg);
  for (const [label, act] of actions) {
    const b = document.createElement('button');
    b.textContent = label;
    b.onclick = () => {
      hideNotice();
      act();
    };
    box.append(' ', b);
  }
  box.hidden = false;
}
function hideNotice() {
  $('notice').hidden = true;
}

const b64url = (bytes) => {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
};
const unb64url = (s) => Uint8Array.from(atob(s.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));

async function pipe(bytes, stream) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
}

// "#z" + deflate-raw, or "#j" + the plain JSON where the browser cannot compress.
async function shareFragment() {
  const s = snapshot();
  const json = encoder.encode(JSON.stringify({ files: s.files, opts: s.opts }));
  if (typeof CompressionStream === 'function') return `z${b64url(await pipe(json, new CompressionStream('deflate-raw')))}`;
  return `j${b64url(json)}`;
}

async function fromFragment(frag) {
  const kind = frag[0];
  let bytes = unb64url(frag.slice(1));
  if (kind === 'z') bytes = await pipe(bytes, new DecompressionStream('deflate-raw'));
  else if (kind !== 'j') throw new Error('not a link of this page');
  return JSON.parse(utf8.decode(bytes));
}

$('share').onclick = async () => {
  const url = `${location.href.split('#')[0]}#${await shareFragment()}`;
  window.history.replaceState(null, '', url);
  let copied = false;
  try {
    await navigator.clipboard.writeText(url);
    copied = true;
  } catch {
    /* no clipboard here: the link is in the address bar */
  }
  flash(copied ? 'Link copied: it carries all the files' : 'The link in the address bar carries all the files');
};

function flash(msg) {
  const el = document.createElement('div');
  el.className = 'flash';
  el.setAttribute('role', 'status');
  el.textContent = msg;
  document.body.append(el);
  setTimeout(() => el.remove(), 4000);
}

// A link's files: checked as a rename checks a name, and opened in place
// of the saved files only when the visitor agrees; the saved ones are then
// kept aside, and "Examples" offers them back.
async function openLink(frag, saved) {
  let ws;
  try {
    ws = await fromFragment(frag);
  } catch {
    flash('That link could not be read');
    return false;
  }
  const { files: list, problems } = checkWorkspace(ws);
  if (problems.length) flash(`${list.length ? 'Some files of that link were left out' : 'That link was not opened'}: ${problems.join('; ')}`);
  if (!list.length) return false;
  const mine = saved && checkWorkspace(saved).files;
  if (mine?.length && !saved.example && !sameFiles(mine, list)) {
    const names = list.map((f) => f.name).join(', ');
    if (!confirm(`This link carries ${list.length} file${list.length > 1 ? 's' : ''} (${names}). Open them in place of your files? Yours are kept, and the Examples list brings them back.`)) {
      flash('The link was not opened: your files are as they were');
      return false;
    }
    store.save(saved, BEFORE_LINK);
  }
  restore(ws, list);
  return true;
}

// ---------------------------------------------------------------- examples
function fillExamples() {
  const sel = $('examples');
  sel.replaceChildren();
  const head = document.createElement('option');
  head.value = '';
  head.textContent = 'Examples…';
  sel.append(head);
  if (store.load(BEFORE_LINK)) {
    const o = document.createElement('option');
    o.value = BEFORE_LINK;
    o.textContent = 'Your files from before the last link';
    sel.append(o);
  }
  for (const ex of examples) {
    const o = document.createElement('option');
    o.value = ex.name;
    o.textContent = `${ex.name} — ${ex.title}`;
    sel.append(o);
  }
  sel.onchange = () => {
    const choice = sel.value;
    sel.value = '';
    if (choice === BEFORE_LINK) {
      const ws = store.load(BEFORE_LINK);
      const { files: list } = checkWorkspace(ws);
      if (!list.length || !confirm('Bring back your files from before the last link, in place of these?')) return;
      restore(ws, list);
      localStorage.removeItem(BEFORE_LINK);
      fillExamples();
      saveNow();
      assembleNow();
      return;
    }
    const ex = examples.find((e) => e.name === choice);
    if (!ex) return;
    if (example === null && !confirm(`Replace your files with the example ${ex.name}?`)) return;
    loadExample(ex);
    scheduleSave();
    assembleNow();
  };
}

function loadExample(ex) {
  setFiles(ex.files);
  example = ex.name;
}

// ---------------------------------------------------------------- help
$('help').onclick = () => {
  const open = $('help-panel').hidden;
  $('help-panel').hidden = !open;
  $('help').setAttribute('aria-expanded', String(open));
};

// ---------------------------------------------------------------- start
const dbg = new Debugger({ call, listeners, view, listing, files: () => files, active: () => active, goTo, showPane, $, flash });

$('assemble').onclick = () => {
  assembleNow(true);
  view.focus();
};
$('live').onchange = () => {
  scheduleSave();
  if ($('live').checked) assembleNow();
};
for (const id of ['opt-u', 'opt-mac', 'opt-m80', 'opt-s', 'opt-symfmt', 'opt-d', 'opt-fill', 'opt-pad']) $(id).addEventListener('input', changed);
// the format applies only to a symbol file
$('opt-s').addEventListener('change', () => ($('opt-symfmt').disabled = !$('opt-s').checked));
// one dialect at a time: ticking one clears the other
$('opt-mac').addEventListener('change', () => $('opt-mac').checked && ($('opt-m80').checked = false));
$('opt-m80').addEventListener('change', () => $('opt-m80').checked && ($('opt-mac').checked = false));
for (const id of ['opt-cpu', 'opt-realtime', 'opt-cpm']) $(id).addEventListener('change', scheduleSave);
document.addEventListener('keydown', (e) => {
  if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
    e.preventDefault();
    assembleNow(true);
  } else {
    dbg.key(e);
  }
});

async function start() {
  let loaded = false;
  const saved = store.load();
  if (location.hash.length > 2) {
    loaded = await openLink(location.hash.slice(1), saved);
    // from now on the files are this page's own, kept in local storage
    window.history.replaceState(null, '', location.href.split('#')[0]);
    if (loaded) saveNow();
  }
  if (!loaded) {
    const { files: list } = checkWorkspace(saved);
    if (list.length) {
      restore(saved, list);
      loaded = true;
    }
  }
  fillExamples();
  if (!loaded) loadExample(examples[0]);
  try {
    info = await call('info');
  } catch (e) {
    $('status').className = 'status bad';
    $('status').textContent = `The assembler did not load: ${e.message}`;
    return;
  }
  showOptions(info.options);
  dbg.enable(info.sim);
  await assembleNow();
  view.focus();
}

start();
// offline use once loaded (served over http(s) or from localhost)
if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('sw.js').catch(() => {});
