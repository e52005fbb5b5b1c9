// A pane of text lines of one height, of any length, that draws only the
// lines in sight: setting a text of 50,000 lines costs nothing until the
// pane is shown, and then only the screenful in view is turned into HTML
// (by `render(line, index)`). The element keeps the whole text in `text`.
export class TextView {
  constructor(el, render) {
    this.el = el;
    this.render = render;
    this.text = '';
    this.lines = null; // split on first sight
    this.marks = new Set(); // line indexes drawn with the "mark" class
    this.el.classList.add('virtual');
    el.textView = this; // the whole text, for whoever reads the pane
    this.spacer = document.createElement('div');
    this.spacer.className = 'v-spacer';
    this.body = document.createElement('pre');
    this.body.className = 'v-body';
    this.el.replaceChildren(this.spacer, this.body);
    this.height = 0;
    this.drawn = '';
    this.el.addEventListener('scroll', () => this.draw());
    new ResizeObserver(() => this.draw()).observe(this.el);
  }

  set(text) {
    this.text = text;
    this.lines = null;
    this.drawn = '';
    this.draw();
  }

  lineCount() {
    this.split();
    return this.lines.length;
  }

  split() {
    if (this.lines) return;
    this.lines = this.text === '' ? [] : this.text.replace(/\n$/, '').split('\n');
  }

  lineHeight() {
    if (!this.height) {
      const probe = document.createElement('pre');
      probe.className = 'v-body';
      probe.textContent = 'X';
      this.el.append(probe);
      this.height = probe.getBoundingClientRect().height || 19.5;
      probe.remove();
    }
    return this.height;
  }

  // Puts line `i` (from 0) in view, with `mark` lines highlighted.
  reveal(i, marks = this.marks) {
    this.marks = new Set(marks);
    this.drawn = '';
    if (i >= 0 && this.el.offsetParent) {
      const h = this.lineHeight();
      const top = i * h;
      if (top < this.el.scrollTop || top + h > this.el.scrollTop + this.el.clientHeight)
        this.el.scrollTop = Math.max(0, top - this.el.clientHeight / 3);
    }
    this.draw();
  }

  draw() {
    if (!this.el.offsetParent) return; // hidden: drawn when shown
    this.split();
    const h = this.lineHeight();
    this.spacer.style.height = `${this.lines.length * h + 20}px`;
    const first = Math.max(0, Math.floor(this.el.scrollTop / h) - 10);
    const last = Math.min(this.lines.length, first + Math.ceil(this.el.clientHeight / h) + 20);
    const key = `${first}:${last}`;
    if (key === this.drawn) return;
    this.drawn = key;
    let html = '';
    for (let i = first; i < last; i++) {
      const line = this.render(this.lines[i], i);
      html += this.marks.has(i) ? `<span class="v-mark">${line}</span>\n` : `${line}\n`;
    }
    this.body.style.transform = `translateY(${first * h}px)`;
    this.body.innerHTML = html;
  }
}
