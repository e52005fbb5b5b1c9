// The playground page: files in tabs, each an editor state; every change
// (debounced) or Ctrl+Enter assembles all the files in memory through the
// WebAssembly build of the assembler, and the listing, the HEX file, the
// console and the errors come back into their panes. The workspace lives in
// localStorage; "Share" packs it into the link's fragment.
import { EditorState } from '@codemirror/state';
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
import createMorvik from './morvik_wasm.js';
import { asm8085 } from './asm.js';

/* global MORVIK_EXAMPLES */
const examples = MORVIK_EXAMPLES;
const STORE = 'morvik.workspace.v1';
const $ = (id) => document.getElementById(id);
const utf8 = new TextDecoder();
const encoder = new TextEncoder();

// ---------------------------------------------------------------- state
// files: [{name, state}], the first one is the program the others serve.
let files = [];
let active = 0;
let example = null; // the example the files came from, until edited
let morvik = null;
let last = null; // the last run: {args, result, ms, base}
let timer = 0;
let saveTimer = 0;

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

const keys = [
  { key: 'Mod-Enter', run: () => (assembleNow(), true) },
  { key: 'Tab', run: insertTab, shift: indentLess },
];

function newState(text) {
  return EditorState.create({
    doc: text,
    extensions: [
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      EditorState.tabSize.of(8),
      indentUnit.of('\t'), // a new line keeps the tabs of the one above
      asm8085,
      syntaxHighlighting(highlight),
      lintGutter(),
      keymap.of([...keys, ...historyKeymap, ...defaultKeymap]),
      theme,
      EditorView.updateListener.of((u) => {
        if (!u.docChanged) return;
        files[active].state = u.state;
        changed();
      }),
    ],
  });
}

const view = new EditorView({ parent: $('editor'), state: newState('') });
view.contentDOM.setAttribute('aria-label', 'Source');

function text(i) {
  return files[i].state.doc.toString();
}

// ---------------------------------------------------------------- files
function setFiles(list, activeIndex = 0) {
  files = list.map((f) => ({ name: f.name, state: newState(f.text) }));
  active = Math.min(activeIndex, files.length - 1);
  view.setState(files[active].state);
  renderTabs();
}

function selectFile(i) {
  files[active].state = view.state;
  active = i;
  view.setState(files[i].state);
  renderTabs();
}

function renderTabs() {
  const nav = $('files');
  nav.replaceChildren();
  files.forEach((f, i) => {
    const tab = document.createElement('div');
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(i === active));
    const b = document.createElement('button');
    b.className = 'tab-name';
    b.textContent = f.name;
    b.title = i === 0 ? 'The program (assembled); the other files are for INCL. Double-click to rename.' : 'Double-click or F2 to rename';
    if (i === 0) b.classList.add('main');
    b.onclick = () => (i === active ? view.focus() : selectFile(i));
    b.ondblclick = () => rename(i, tab);
    b.onkeydown = (e) => e.key === 'F2' && rename(i, tab);
    tab.append(b);
    if (files.length > 1) {
      const x = document.createElement('button');
      x.className = 'tab-close';
      x.textContent = '×';
      x.title = `Remove ${f.name}`;
      x.setAttribute('aria-label', `Remove ${f.name}`);
      x.onclick = () => removeFile(i);
      tab.append(x);
    }
    nav.append(tab);
  });
  const add = document.createElement('button');
  add.className = 'tab-add';
  add.textContent = '+';
  add.title = 'Add a file (for INCL)';
  add.setAttribute('aria-label', 'Add a file');
  add.onclick = addFile;
  nav.append(add);
}

function uniqueName(base) {
  let name = base;
  for (let n = 2; files.some((f) => f.name === name); n++) name = base.replace(/(\.\w+)?$/, `${n}$1`);
  return name;
}

function addFile() {
  files[active].state = view.state;
  files.push({ name: uniqueName('file.inc'), state: newState('') });
  selectFile(files.length - 1);
  changed();
  rename(files.length - 1, $('files').children[files.length - 1]);
}

function removeFile(i) {
  if (files[i].state.doc.length && !confirm(`Remove ${files[i].name} and its text?`)) return;
  files[active].state = view.state;
  files.splice(i, 1);
  active = Math.min(active > i ? active - 1 : active, files.length - 1);
  view.setState(files[active].state);
  renderTabs();
  changed();
}

function rename(i, tab) {
  const input = document.createElement('input');
  input.className = 'tab-rename';
  input.value = files[i].name;
  input.setAttribute('aria-label', 'File name');
  input.size = Math.max(8, input.value.length);
  tab.replaceChildren(input);
  input.focus();
  input.select();
  let done = false;
  const finish = (keep) => {
    if (done) return;
    done = true;
    const name = input.value.trim();
    if (keep && name && !files.some((f, k) => k !== i && f.name === name)) {
      files[i].name = name;
      changed();
    }
    renderTabs();
    view.focus();
  };
  input.onkeydown = (e) => {
    if (e.key === 'Enter') finish(true);
    if (e.key === 'Escape') finish(false);
  };
  input.onblur = () => finish(true);
}

function changed() {
  example = null;
  scheduleSave();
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
  if (known.has('-D')) for (const d of $('opt-d').value.split(/\s+/).filter(Boolean)) args.push('-D', d);
  if (known.has('--fill') && $('opt-fill').value.trim()) args.push(`--fill=${$('opt-fill').value.trim()}`);
  return args;
}

function showOptions(rows) {
  for (const r of rows) {
    if (r.letter) known.add(`-${r.letter}`);
    known.add(`--${r.name}`);
  }
  let any = false;
  for (const el of document.querySelectorAll('[data-option]')) {
    el.hidden = !known.has(el.dataset.option);
    any ||= !el.hidden;
  }
  $('options').hidden = !any;
  $('dl-bin').hidden = !known.has('-b');
}

// ---------------------------------------------------------------- assembling
function scheduleAssemble() {
  clearTimeout(timer);
  timer = setTimeout(assembleNow, 150);
}

function assembleNow() {
  clearTimeout(timer);
  if (!morvik) return;
  files[active].state = view.state;
  const main = files[0].name;
  const base = main.replace(/\.[^./]*$/, '') || main;
  const args = ['-l', `${base}.lst`, '-o', `${base}.hex`];
  if (known.has('-b')) args.push('-b', `${base}.bin`);
  args.push(...optionArgs(), main);
  const input = {};
  files.forEach((f, i) => (input[f.name] = text(i)));
  const t0 = performance.now();
  const result = morvik.assemble(input, args);
  const ms = performance.now() - t0;
  last = { args, result, ms, base };
  show(last);
}

const esc = (s) => s.replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c]);

// The listing with its error lines marked (a letter in the first column),
// the address and object bytes set apart, and page breaks drawn. The text
// of the pane stays the listing's own, form feeds included.
function renderListing(lst) {
  let html = '';
  for (const line of lst.split('\n')) {
    const ff = /^\f*/.exec(line)[0];
    if (ff) html += `<span class="page-break">${ff}</span>`;
    const rest = line.slice(ff.length);
    const m = /^(.)(  )([ 0-9a-f]{4})(   )([ 0-9a-f]{11})(.*)$/.exec(rest);
    let body = esc(rest);
    if (m) body = `${esc(m[1])}${m[2]}<span class="l-addr">${m[3]}</span>${m[4]}<span class="l-obj">${m[5]}</span>${esc(m[6])}`;
    html += (/^[^ \f] {2}/.test(rest) ? `<span class="err-line">${body}</span>` : body) + '\n';
  }
  return html.replace(/\n$/, '');
}

// Intel HEX records with their fields told apart.
function renderHex(hex) {
  return hex
    .split('\n')
    .map((r) => {
      const m = /^:([0-9A-F]{2})([0-9A-F]{4})([0-9A-F]{2})([0-9A-F]*)([0-9A-F]{2})$/i.exec(r);
      if (!m) return esc(r);
      return `<span class="h-mark">:</span><span class="h-len">${m[1]}</span><span class="h-addr">${m[2]}</span><span class="h-type">${m[3]}</span><span class="h-data">${m[4]}</span><span class="h-sum">${m[5]}</span>`;
    })
    .join('\n');
}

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
  $('out-lst').innerHTML = renderListing(lst);
  $('out-hex').innerHTML = renderHex(hex);
  $('out-console').textContent = `$ morvik ${args.join(' ')}\n${consoleText}[status ${result.status}]`;
  for (const k of ['hex', 'lst', 'bin']) $(`dl-${k}`).disabled = !out(`${base}.${k}`);

  const lines = consoleText.trimEnd().split('\n');
  const verdict = lines[lines.length - 1] || '';
  const ok = result.status === 0;
  const status = $('status');
  status.className = `status ${ok ? 'ok' : 'bad'}`;
  status.replaceChildren();
  const v = document.createElement('strong');
  v.textContent = verdict;
  status.append(v);
  const info = [];
  if (hex) info.push(`${dataBytes(hex)} bytes`);
  info.push(`assembled in ${ms < 1 ? ms.toFixed(2) : ms.toFixed(1)} ms`);
  const warnings = lines.filter((l) => l.startsWith('Warning -- ')).length;
  if (warnings) info.push(`${warnings} warning${warnings > 1 ? 's' : ''} (see Console)`);
  const s = document.createElement('span');
  s.textContent = info.join(' · ');
  const keys = document.createElement('span');
  keys.className = 'keys';
  keys.textContent = 'Ctrl+Enter assemble · Ctrl+/ comment · Esc then Tab leaves the editor';
  status.append(s, keys);
  showProblems(result.diagnostics);
}

// The structured errors, when the assembler reports them: a list to click
// and marks in each file's gutter.
function showProblems(diags) {
  const box = $('problems');
  box.hidden = !diags;
  if (!diags) return;
  const list = $('problem-list');
  list.replaceChildren();
  $('problem-count').textContent = diags.length ? `(${diags.length})` : '— none';
  box.classList.toggle('clean', !diags.length);
  for (const d of diags) {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.innerHTML = `<span class="where">${esc(d.file)}:${d.line}${d.column ? `:${d.column}` : ''}</span><span class="letter" title="${d.letter ? 'the listing\'s error letter' : 'a fatal error: the run stopped here'}">${esc(d.letter || '!')}</span><span class="msg">${esc(d.message)}</span>`;
    const via = (d.context || []).map((c) => `${c.kind === 'expansion' ? c.name : 'from'} ${c.file}:${c.line}`);
    if (via.length) b.insertAdjacentHTML('beforeend', `<span class="via">${esc(via.join(', '))}</span>`);
    b.onclick = () => goTo(d.file, d.line, d.column);
    li.append(b);
    list.append(li);
  }
  files[active].state = view.state;
  files.forEach((f, i) => {
    const doc = f.state.doc;
    const marks = diags
      .filter((d) => d.file === f.name && d.line >= 1 && d.line <= doc.lines)
      .map((d) => {
        const line = doc.line(d.line);
        const from = Math.min(line.from + Math.max(0, (d.column || 1) - 1), line.to);
        return { from, to: line.to, severity: 'error', message: `${d.letter}: ${d.message}` };
      });
    if (i === active) view.dispatch(setDiagnostics(view.state, marks));
    else f.state = f.state.update(setDiagnostics(f.state, marks)).state;
  });
  files[active].state = view.state;
}

function goTo(file, line, column) {
  const i = files.findIndex((f) => f.name === file);
  if (i < 0) return;
  if (i !== active) selectFile(i);
  const doc = view.state.doc;
  const l = doc.line(Math.min(Math.max(line, 1), doc.lines));
  const pos = Math.min(l.from + Math.max(0, (column || 1) - 1), l.to);
  view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
  view.focus();
}

// ---------------------------------------------------------------- panes
for (const tab of document.querySelectorAll('.out-pane [role=tab]')) {
  tab.onclick = () => {
    for (const o of document.querySelectorAll('.out-pane [role=tab]'))
      o.setAttribute('aria-selected', String(o === tab));
    for (const p of document.querySelectorAll('.outputs .out')) p.hidden = p.dataset.pane !== tab.dataset.pane;
  };
}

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

for (const k of ['hex', 'lst', 'bin']) {
  $(`dl-${k}`).onclick = () => {
    if (!last) return;
    const name = `${last.base}.${k}`;
    const bytes = last.result.outputs[name];
    if (bytes) download(name.split('/').pop(), bytes, k === 'bin' ? 'application/octet-stream' : 'text/plain');
  };
}

// ---------------------------------------------------------------- storage and sharing
function snapshot() {
  files[active].state = view.state;
  return {
    files: files.map((f, i) => ({ name: f.name, text: text(i) })),
    active,
    example,
    live: $('live').checked,
    opts: { u: $('opt-u').checked, mac: $('opt-mac').checked, d: $('opt-d').value, fill: $('opt-fill').value },
  };
}

function restore(ws) {
  if (!ws || !Array.isArray(ws.files) || !ws.files.length) return false;
  const list = ws.files.filter((f) => typeof f.name === 'string' && typeof f.text === 'string');
  if (!list.length) return false;
  setFiles(list, ws.active | 0);
  example = ws.example ?? null;
  if (typeof ws.live === 'boolean') $('live').checked = ws.live;
  if (ws.opts) {
    $('opt-u').checked = !!ws.opts.u;
    $('opt-mac').checked = !!ws.opts.mac;
    $('opt-d').value = ws.opts.d || '';
    $('opt-fill').value = ws.opts.fill || '';
  }
  return true;
}

function saveNow() {
  if (!files.length) return;
  clearTimeout(saveTimer);
  try {
    localStorage.setItem(STORE, JSON.stringify(snapshot()));
  } catch {
    /* storage full or off: the page still works */
  }
}

function scheduleSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(saveNow, 300);
}
// nothing typed in the last moment before leaving is lost
addEventListener('pagehide', saveNow);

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
  else if (kind !== 'j') return null;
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
  setTimeout(() => el.remove(), 2500);
}

// ---------------------------------------------------------------- examples
function fillExamples() {
  const sel = $('examples');
  const head = document.createElement('option');
  head.value = '';
  head.textContent = 'Examples…';
  sel.append(head);
  for (const ex of examples) {
    const o = document.createElement('option');
    o.value = ex.name;
    o.textContent = `${ex.name} — ${ex.title}`;
    sel.append(o);
  }
  sel.onchange = () => {
    const ex = examples.find((e) => e.name === sel.value);
    sel.value = '';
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

// ---------------------------------------------------------------- start
$('assemble').onclick = () => {
  assembleNow();
  view.focus();
};
$('live').onchange = () => {
  scheduleSave();
  if ($('live').checked) assembleNow();
};
for (const id of ['opt-u', 'opt-mac', 'opt-d', 'opt-fill']) $(id).addEventListener('input', changed);
document.addEventListener('keydown', (e) => {
  if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
    e.preventDefault();
    assembleNow();
  }
});

async function start() {
  fillExamples();
  let loaded = false;
  if (location.hash.length > 2) {
    try {
      loaded = restore(await fromFragment(location.hash.slice(1)));
    } catch {
      flash('That link could not be read');
    }
    // from now on the files are this page's own, kept in local storage
    window.history.replaceState(null, '', location.href.split('#')[0]);
    if (loaded) saveNow();
  }
  if (!loaded) {
    try {
      loaded = restore(JSON.parse(localStorage.getItem(STORE)));
    } catch {
      loaded = false;
    }
  }
  if (!loaded) loadExample(examples[0]);
  try {
    morvik = await createMorvik();
  } catch (e) {
    $('status').className = 'status bad';
    $('status').textContent = `The assembler did not load: ${e}`;
    return;
  }
  showOptions(morvik.options ? morvik.options() : []);
  assembleNow();
  view.focus();
}

start();
// offline use once loaded (served over http(s) or from localhost)
if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('sw.js').catch(() => {});
