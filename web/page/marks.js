// The editor's marks of the running program: breakpoints in a gutter of
// their own (a click or F9 sets and clears one; they move with the text
// when lines are added or removed above them), and the line the CPU stops
// at, drawn across the line.
import { RangeSet, StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, GutterMarker, gutter } from '@codemirror/view';

export const toggleBreakpoint = StateEffect.define({ map: (pos, m) => m.mapPos(pos) });
export const setBreakpoints = StateEffect.define(); // [line start positions]
export const setCurrent = StateEffect.define(); // a line start position, or -1

// kind: 'bp' (stops), 'bp bp-off' (its line has no code), 'bp-spacer'
// (the gutter's width)
class Dot extends GutterMarker {
  constructor(kind) {
    super();
    this.kind = kind;
  }
  eq(o) {
    return o.kind === this.kind;
  }
  toDOM() {
    const s = document.createElement('span');
    s.className = this.kind;
    if (this.kind === 'bp') s.title = 'Breakpoint (click or F9 to clear)';
    if (this.kind === 'bp bp-off') s.title = 'Breakpoint on a line with no code: it does not stop';
    return s;
  }
}
const dot = new Dot('bp');
const dotOff = new Dot('bp bp-off');

// The positions of the breakpoints' lines; `off` the ones that hold no code.
export const breakpoints = StateField.define({
  create: () => RangeSet.empty,
  update(set, tr) {
    set = set.map(tr.changes);
    for (const e of tr.effects) {
      if (e.is(toggleBreakpoint)) {
        let had = false;
        set.between(e.value, e.value, () => (had = true));
        set = had ? set.update({ filter: (from) => from !== e.value }) : set.update({ add: [dot.range(e.value)] });
      } else if (e.is(setBreakpoints)) {
        set = RangeSet.of(e.value.map(({ pos, live }) => (live ? dot : dotOff).range(pos)), true);
      }
    }
    return set;
  },
});

// The lines (from 1) that hold a breakpoint.
export function breakpointLines(state) {
  const lines = [];
  const it = state.field(breakpoints).iter();
  for (; it.value; it.next()) lines.push(state.doc.lineAt(it.from).number);
  return [...new Set(lines)];
}

const currentLine = Decoration.line({ class: 'cm-current' });
const current = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects)
      if (e.is(setCurrent)) deco = e.value < 0 ? Decoration.none : Decoration.set([currentLine.range(e.value)]);
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export function toggleAt(view, pos) {
  view.dispatch({ effects: toggleBreakpoint.of(view.state.doc.lineAt(pos).from) });
}

export const runMarks = [
  breakpoints,
  current,
  gutter({
    class: 'cm-bp-gutter',
    markers: (v) => v.state.field(breakpoints),
    initialSpacer: () => new Dot('bp-spacer'),
    domEventHandlers: {
      mousedown(view, line) {
        toggleAt(view, line.from);
        return true;
      },
    },
  }),
];
