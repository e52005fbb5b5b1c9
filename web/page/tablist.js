// Keyboard rules of a tab list: one tab in the Tab order (the selected
// one), Left/Right and Home/End move between tabs, Enter and Space select
// the tab that has the focus; `keys` adds keys of the caller's (Delete, F2).
// The keys pass over a hidden tab; the callbacks get indexes among all tabs.
export function tablist(nav, { select, keys = {} }) {
  nav.addEventListener('keydown', (e) => {
    const all = [...nav.querySelectorAll('[role=tab]')];
    const list = all.filter((t) => !t.hidden);
    const i = list.indexOf(document.activeElement);
    if (i < 0) return;
    const move = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: list.length - 1 }[e.key];
    if (move !== undefined) {
      e.preventDefault();
      const j = (move + list.length) % list.length;
      list[j].focus();
      if (nav.dataset.follow === 'focus') select(all.indexOf(list[j]), false);
      return;
    }
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      select(all.indexOf(list[i]), true);
      return;
    }
    if (keys[e.key]) {
      e.preventDefault();
      keys[e.key](all.indexOf(list[i]));
    }
  });
}

// Marks tab `i` selected and the only one in the Tab order.
export function markSelected(nav, i) {
  [...nav.querySelectorAll('[role=tab]')].forEach((t, k) => {
    t.setAttribute('aria-selected', String(k === i));
    t.tabIndex = k === i ? 0 : -1;
  });
}
