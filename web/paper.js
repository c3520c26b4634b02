// The paper pane: the roll as the window model wraps it (40 columns), only
// the rows on screen drawn, the rest read from the simulator when they come
// into view, as the Win32 pane paints only what it shows. The view follows
// new rows while it is at the end; scrolled back, it holds its place.

// Browsers cap an element's height (Firefox near 18 million pixels): past
// this the scroll bar stands for the roll at a scale.
const CAP = 4000000;
// Rows are read in blocks of this many.
const BLOCK = 100;
// Rows kept once read; those far from the view are let go.
const KEEP = 20000;

export class Paper {
  constructor(section, api) {
    this.section = section;
    this.scroller = section.querySelector(".scroller");
    this.layer = section.querySelector(".layer");
    this.spacer = section.querySelector(".spacer");
    this.followButton = section.querySelector("#follow");
    this.api = api;
    this.total = 0;
    this.rows = new Map(); // row number -> [line, column, text]
    this.loading = new Set(); // blocks asked for
    this.top = 0; // the first row in view, with a fraction while scrolling
    this.following = true;
    this.match = null; // {from: [line, column], to: [line, column]}
    this.pool = [];
    this.placed = null; // the scrollTop this pane set last
    this.generation = 0; // rows read before a reset are dropped
    this.rowHeight = this.measure();

    this.scroller.addEventListener("scroll", () => this.scrolled());
    this.followButton.addEventListener("click", () => this.toEnd());
    new ResizeObserver(() => this.resized()).observe(this.scroller);
  }

  measure() {
    const probe = document.createElement("div");
    probe.className = "row";
    probe.textContent = "M";
    this.layer.append(probe);
    const height = probe.getBoundingClientRect().height || 18;
    probe.remove();
    return height;
  }

  get visible() {
    return Math.max(1, Math.floor(this.scroller.clientHeight / this.rowHeight));
  }

  maxTop() {
    return Math.max(0, this.total - this.visible);
  }

  layout() {
    const full = this.total * this.rowHeight;
    const height = Math.min(full, CAP);
    this.scaled = full > CAP;
    this.spacer.style.height = `${Math.max(0, height - this.scroller.clientHeight)}px`;
  }

  maxScroll() {
    return Math.max(0, this.scroller.scrollHeight - this.scroller.clientHeight);
  }

  scrollFor(top) {
    if (!this.scaled) return top * this.rowHeight;
    const last = this.maxTop();
    return last === 0 ? 0 : (top / last) * this.maxScroll();
  }

  topFor(scroll) {
    if (!this.scaled) return scroll / this.rowHeight;
    const range = this.maxScroll();
    return range === 0 ? 0 : (scroll / range) * this.maxTop();
  }

  place() {
    const scroll = this.scrollFor(this.top);
    this.placed = scroll;
    this.scroller.scrollTop = scroll;
    // What the scroller could take (it rounds): the view starts there.
    this.placed = this.scroller.scrollTop;
  }

  scrolled() {
    const scroll = this.scroller.scrollTop;
    if (this.placed !== null && Math.abs(scroll - this.placed) < 1) return; // our own move
    this.placed = null;
    this.top = Math.min(this.topFor(scroll), this.maxTop());
    // Back at the last row, by any means, it follows again.
    this.following = scroll >= this.maxScroll() - 1;
    this.showFollow();
    this.render();
  }

  resized() {
    this.layout();
    this.top = this.following ? this.maxTop() : Math.min(this.top, this.maxTop());
    this.place();
    this.render();
  }

  showFollow() {
    this.followButton.hidden = this.following || this.total <= this.visible;
  }

  toEnd() {
    this.following = true;
    this.top = this.maxTop();
    this.place();
    this.showFollow();
    this.render();
  }

  // The roll has `total` rows now.
  setTotal(total) {
    this.total = total;
    this.layout();
    this.top = this.following ? this.maxTop() : Math.min(this.top, this.maxTop());
    this.place();
    this.showFollow();
    this.render();
  }

  // New rows as an event brings them: [line, column, text] from `from` on.
  append(from, rows, total) {
    rows.forEach((row, i) => this.rows.set(from + i, row));
    this.setTotal(total);
  }

  // Everything read so far may be out of date (the page fell behind).
  reset(total) {
    this.generation += 1;
    this.rows.clear();
    this.loading.clear();
    this.setTotal(total);
  }

  render() {
    const first = Math.floor(this.top);
    const shift = (this.top - first) * this.rowHeight;
    const count = this.visible + 2;
    while (this.pool.length < count) {
      const div = document.createElement("div");
      div.className = "row";
      this.layer.append(div);
      this.pool.push(div);
    }
    for (let i = 0; i < this.pool.length; i++) {
      const div = this.pool[i];
      const n = first + i;
      if (i >= count || n >= this.total) {
        div.hidden = true;
        continue;
      }
      div.hidden = false;
      div.style.top = `${i * this.rowHeight - shift}px`;
      const row = this.rows.get(n);
      this.paintRow(div, row);
      if (!row) this.want(n);
    }
  }

  paintRow(div, row) {
    if (!row) {
      div.replaceChildren();
      return;
    }
    const [line, column, text] = row;
    const mark = this.markIn(line, column, text.length);
    if (!mark) {
      if (div.firstChild?.nodeType !== Node.TEXT_NODE || div.childNodes.length !== 1 || div.textContent !== text) {
        div.textContent = text;
      }
      return;
    }
    const chars = Array.from(text);
    const m = document.createElement("mark");
    m.textContent = chars.slice(mark[0], mark[1]).join("");
    div.replaceChildren(chars.slice(0, mark[0]).join(""), m, chars.slice(mark[1]).join(""));
  }

  // The part of a row [column, column + length) of `line` that the match
  // covers, as columns within the row; null when none.
  markIn(line, column, length) {
    if (!this.match) return null;
    const [fl, fc] = this.match.from;
    const [tl, tc] = this.match.to;
    if (line < fl || line > tl) return null;
    const start = line === fl ? Math.max(fc - column, 0) : 0;
    const end = line === tl ? Math.min(tc - column, length) : length;
    return start < end ? [start, end] : null;
  }

  want(n) {
    const block = Math.floor(n / BLOCK);
    if (this.loading.has(block)) return;
    this.loading.add(block);
    const generation = this.generation;
    this.api
      .json(`view/rows?from=${block * BLOCK}&count=${BLOCK}`)
      .then(({ body }) => {
        if (generation !== this.generation || !body.ok) return;
        body.rows.forEach((row, i) => this.rows.set(body.from + i, row));
        this.forget();
        if (body.total > this.total) this.setTotal(body.total);
        else this.render();
      })
      .catch(() => {})
      .finally(() => this.loading.delete(block));
  }

  forget() {
    if (this.rows.size <= KEEP) return;
    const near = Math.floor(this.top);
    for (const n of this.rows.keys()) {
      if (Math.abs(n - near) > KEEP / 2) this.rows.delete(n);
    }
  }

  // Finds `needle` as the windows do: from the match (or the selection)
  // when there is one, else forward from the line at the top, backward
  // from the end; the match shown a third of the way down when it is out
  // of view. True when it is printed somewhere.
  async find(needle, backwards) {
    const query = new URLSearchParams({ text: needle, back: backwards ? "1" : "0", top: String(Math.floor(this.top)) });
    if (this.match) {
      const [line, column] = backwards ? this.match.from : this.match.to;
      query.set("line", String(line));
      query.set("column", String(column));
    }
    const { body } = await this.api.json(`view/find?${query}`);
    if (!body.ok || !body.found) return false;
    this.match = { from: body.from, to: body.to };
    if (body.row < this.top || body.toRow >= this.top + this.visible) {
      this.top = Math.min(this.maxTop(), Math.max(0, body.row - Math.floor(this.visible / 3)));
      this.following = this.top >= this.maxTop();
      this.place();
      this.showFollow();
    }
    this.render();
    return true;
  }

  clearMatch() {
    this.match = null;
    this.render();
  }

  // What is selected on the paper, as shown.
  selectedText() {
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed || !this.layer.contains(selection.anchorNode)) return "";
    return selection.toString();
  }
}
