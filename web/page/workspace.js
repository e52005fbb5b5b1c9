// The files of the workspace as they are kept and passed on: the rule for
// a file name (the same for a rename, a link and a file opened from disk),
// the check of a workspace read from a link or from storage, and the saved
// copy in localStorage, which knows which page wrote it last so that two
// open pages do not overwrite each other's files unnoticed.
export const STORE = 'morvik.workspace.v1';
export const BEFORE_LINK = 'morvik.workspace.v1.before-link';

// Why `name` cannot be a file name beside `others`, or '' when it can.
export function nameProblem(name, others) {
  if (typeof name !== 'string') return 'a file name is not text';
  if (!name.trim()) return name ? 'a file name is blank' : 'a file name is empty';
  if (name !== name.trim()) return `the file name '${name}' starts or ends with a blank`;
  if (others.includes(name)) return `the file name '${name}' is there twice`;
  return '';
}

// The files of a workspace object, each checked: {files, problems}. A file
// with a bad name or without text is left out, and the problem says why.
export function checkWorkspace(ws) {
  const problems = [];
  if (!ws || typeof ws !== 'object' || !Array.isArray(ws.files)) return { files: [], problems: ['it holds no files'] };
  const files = [];
  for (const f of ws.files) {
    const why = f && typeof f === 'object' ? nameProblem(f.name, files.map((g) => g.name)) : 'an entry is not a file';
    if (why) problems.push(why);
    else if (typeof f.text !== 'string') problems.push(`the file '${f.name}' has no text`);
    else files.push({ name: f.name, text: f.text });
  }
  if (!files.length && !problems.length) problems.push('it holds no files');
  return { files, problems };
}

// The same files in the same order: nothing would be lost by replacing one
// with the other.
export function sameFiles(a, b) {
  return a.length === b.length && a.every((f, i) => f.name === b[i].name && f.text === b[i].text);
}

// The saved workspace with the page that wrote it: each page has its own
// id, and a save from another page shows in `storage` events.
export class Store {
  constructor(onForeign) {
    this.page = Math.random().toString(36).slice(2);
    this.foreign = null; // a workspace another page saved since this one last did
    this.full = false;
    addEventListener('storage', (e) => {
      if (e.key !== STORE || e.newValue === null) return;
      try {
        const ws = JSON.parse(e.newValue);
        if (ws.page !== this.page) {
          this.foreign = ws;
          onForeign(ws);
        }
      } catch {
        /* not ours to read */
      }
    });
  }

  load(key = STORE) {
    try {
      return JSON.parse(localStorage.getItem(key));
    } catch {
      return null;
    }
  }

  // Saves `ws`; false when the browser would not take it (storage full or off).
  save(ws, key = STORE) {
    try {
      localStorage.setItem(key, JSON.stringify({ ...ws, page: this.page }));
      if (key === STORE) this.foreign = null;
      this.full = false;
      return true;
    } catch {
      this.full = true;
      return false;
    }
  }
}
