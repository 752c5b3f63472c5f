// The step layout: a view laid out as numbered steps under a bar of chips,
// each step a card that folds to one line, and the toast at the foot of the
// window. settle, stateWords, columns, chipTitle and headTitle touch no
// document, so they also run under Node.

const STATE_WORDS = {
  done: 'done',
  next: 'the next thing to do',
  todo: 'still to do',
  optional: 'optional',
  plain: 'a part of this page',
};
const DISC_CLASSES = ['done', 'next', 'optional', 'plain'];

function stateWords(state) {
  return Object.prototype.hasOwnProperty.call(STATE_WORDS, state) ? STATE_WORDS[state] : STATE_WORDS.todo;
}

// Numbers the steps, finds the next one and picks the line under the bar.
function settle(entries, words) {
  const w = words || {};
  const steps = [];
  let shown = 0;
  let next = null;
  (entries || []).forEach(function (e, i) {
    let state;
    if (e.plain) state = 'plain';
    else if (e.done) state = 'done';
    else if (e.optional) state = 'optional';
    else if (!e.hidden && !next) state = 'next';
    else state = 'todo';
    const step = {
      id: i + 1,
      n: e.hidden ? 0 : ++shown,
      title: e.title,
      summary: e.summary == null ? '' : e.summary,
      state: state,
      hidden: !!e.hidden,
    };
    if (state === 'next') next = step;
    steps.push(step);
  });
  const must = steps.filter(function (s) {
    return !s.hidden && s.state !== 'optional' && s.state !== 'plain';
  });
  const allDone = must.length > 0 && must.every(function (s) {
    return s.state === 'done';
  });
  let nextText;
  let tone;
  if (next) {
    nextText = (typeof w.next === 'function' && w.next(next)) || '';
    tone = 'next';
  } else if (w.look) {
    nextText = w.look;
    tone = 'next';
  } else if (allDone && w.done) {
    nextText = w.done;
    tone = 'done';
  } else {
    nextText = w.quiet || '';
    tone = 'quiet';
  }
  return { steps: steps, next: next, allDone: allDone, nextText: nextText, tone: tone };
}

// More than six chips go in two rows so that their names fit.
function columns(count) {
  const n = Number(count) || 0;
  return Math.max(1, n > 6 ? Math.ceil(n / 2) : n);
}

function chipTitle(step, hint) {
  const sum = step.summary ? step.summary + '. ' : '';
  const click = hint || 'Click to open it.';
  if (step.state === 'plain') return step.title + ': ' + sum + click;
  return 'Step ' + step.n + ', ' + step.title + ': ' + stateWords(step.state) + '. ' + sum + click;
}

function headTitle(step, open) {
  const plain = step.state === 'plain';
  if (open) {
    return plain
      ? 'Fold "' + step.title + '" away; this line keeps saying what is in it'
      : 'Fold step ' + step.n + ' away; this line keeps saying where it stands';
  }
  return plain
    ? 'Open "' + step.title + '"'
    : 'Open step ' + step.n + ': ' + step.title + ' (' + stateWords(step.state) + ')';
}

// Writes only what differs, so a refresh after every answer leaves the
// document alone where nothing changed.
function setText(node, text) {
  const t = text == null ? '' : String(text);
  if (node.textContent !== t) node.textContent = t;
}
function setAttr(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}
function setHidden(node, hidden) {
  if (node.hidden !== hidden) node.hidden = hidden;
}
function span(cls, text) {
  const s = document.createElement('span');
  s.className = cls;
  if (text) s.textContent = text;
  return s;
}
function disc() {
  const d = span('step-n');
  d.setAttribute('aria-hidden', 'true');
  return d;
}
function paintDisc(d, step) {
  DISC_CLASSES.forEach(function (c) {
    const on = c === step.state;
    if (d.classList.contains(c) !== on) d.classList.toggle(c, on);
  });
  setText(d, step.state === 'done' ? '✓' : String(step.n));
}

function page(opts) {
  const o = opts || {};
  const bar = typeof o.bar === 'string' ? document.getElementById(o.bar) : o.bar;
  const open = new Map();
  (o.open || []).forEach(function (id) {
    open.set(id, true);
  });
  let record = { steps: [], next: null, allDone: false, nextText: '', tone: 'quiet' };
  let chipsFor = null;
  let chipEls = [];
  const handle = {};

  bar.setAttribute('aria-label', o.label || 'The steps of this page');
  const chips = document.createElement('div');
  chips.className = 'chips';
  const nextLine = document.createElement('p');
  nextLine.className = 'nextline';
  nextLine.hidden = true;
  bar.replaceChildren(chips, nextLine);

  // Cards 1, 2, … until the first number with no element.
  const cards = [];
  for (let i = 1; ; i++) {
    const card = document.getElementById(o.prefix + '-' + i);
    if (!card) break;
    cards.push(makeCard(card, i));
  }

  function makeCard(card, id) {
    let body = null;
    for (const c of card.children) {
      if (c.classList.contains('stepbody')) {
        body = c;
        break;
      }
    }
    if (!body) {
      body = document.createElement('div');
      body.className = 'stepbody';
      while (card.firstChild) body.appendChild(card.firstChild);
      card.appendChild(body);
    }
    body.id = card.id + '-body';
    const head = document.createElement('h2');
    head.className = 'stephead';
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('aria-controls', body.id);
    const d = disc();
    const t = span('step-t');
    const s = span('step-sum');
    const chev = span('step-chev');
    chev.setAttribute('aria-hidden', 'true');
    button.append(d, t, s, chev);
    head.appendChild(button);
    card.insertBefore(head, body);
    button.addEventListener('click', function () {
      handle.toggle(id);
    });
    card.querySelectorAll('[data-step-next]').forEach(function (b) {
      b.addEventListener('click', function () {
        handle.next(id);
      });
    });
    return { card: card, body: body, button: button, disc: d, title: t, sum: s, chev: chev };
  }

  function buildChips(shown) {
    chips.replaceChildren();
    chipEls = shown.map(function (step) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'stepchip';
      const top = span('step-top');
      const d = disc();
      const t = span('step-t');
      top.append(d, t);
      const s = span('step-sum');
      b.append(top, s);
      const id = step.id;
      b.addEventListener('click', function () {
        if (typeof o.onchip === 'function') o.onchip(id);
        else handle.goto(id);
      });
      chips.appendChild(b);
      return { button: b, disc: d, title: t, sum: s };
    });
    chips.style.gridTemplateColumns = 'repeat(' + columns(shown.length) + ', minmax(0, 1fr))';
  }

  function paint() {
    const shown = record.steps.filter(function (s) {
      return !s.hidden;
    });
    const key = shown
      .map(function (s) {
        return s.id;
      })
      .join(',');
    if (key !== chipsFor) {
      buildChips(shown);
      chipsFor = key;
    }
    shown.forEach(function (step, i) {
      const c = chipEls[i];
      if (c.button.classList.contains('next') !== (step.state === 'next')) {
        c.button.classList.toggle('next', step.state === 'next');
      }
      setAttr(c.button, 'title', chipTitle(step, o.chipHint));
      paintDisc(c.disc, step);
      setText(c.title, step.title);
      setText(c.sum, step.summary);
    });
    cards.forEach(function (c, i) {
      const step = record.steps.find(function (s) {
        return s.id === i + 1;
      });
      const gone = !step || step.hidden;
      setHidden(c.card, gone);
      if (gone) return;
      const isOpen = !!open.get(step.id);
      setHidden(c.body, !isOpen);
      setAttr(c.button, 'aria-expanded', isOpen ? 'true' : 'false');
      setAttr(c.button, 'title', headTitle(step, isOpen));
      paintDisc(c.disc, step);
      setText(c.title, step.title);
      setText(c.sum, step.summary);
      setText(c.chev, isOpen ? '▾' : '▸');
    });
    const text = record.nextText || '';
    setHidden(nextLine, !text);
    setText(nextLine, text);
    if (nextLine.classList.contains('alldone') !== (record.tone === 'done')) {
      nextLine.classList.toggle('alldone', record.tone === 'done');
    }
    if (nextLine.classList.contains('quiet') !== (record.tone === 'quiet')) {
      nextLine.classList.toggle('quiet', record.tone === 'quiet');
    }
  }

  handle.openFor = null;
  handle.refresh = function () {
    record = o.read();
    paint();
  };
  handle.isOpen = function (id) {
    return !!open.get(id);
  };
  handle.setOpen = function (id, flag) {
    const was = !!open.get(id);
    open.set(id, !!flag);
    paint();
    // A chart drawn while its card was folded had no width: the view draws it again.
    if (!was && flag && typeof o.onopen === 'function') o.onopen(id);
  };
  handle.toggle = function (id) {
    handle.setOpen(id, !open.get(id));
  };
  handle.goto = function (id) {
    const c = cards[id - 1];
    if (!c) return;
    handle.setOpen(id, true);
    // The bar may be two rows high: the card comes to rest just under it.
    const h = bar.offsetHeight;
    if (h > 0) c.card.style.scrollMarginTop = h + 6 + 'px';
    c.card.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };
  handle.next = function (id) {
    handle.setOpen(id, false);
    const after = record.steps.find(function (s) {
      return s.id > id && !s.hidden;
    });
    if (after) handle.goto(after.id);
  };
  handle.info = function () {
    return record;
  };
  return handle;
}

// One toast element and one timer serve the whole page: a new message
// replaces the old one and gets the full time.
let toastTimer = null;
function toast(text, ms) {
  let t = document.getElementById('kf-toast');
  if (!t) {
    t = document.createElement('div');
    t.className = 'kf-toast';
    t.id = 'kf-toast';
    t.setAttribute('role', 'status');
    t.title = 'Click to put this message away.';
    t.hidden = true;
    t.addEventListener('click', function () {
      t.hidden = true;
      if (toastTimer !== null) clearTimeout(toastTimer);
      toastTimer = null;
    });
    document.body.appendChild(t);
  }
  const s = text == null ? '' : String(text);
  t.textContent = s;
  t.hidden = !s;
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = null;
  if (s) {
    toastTimer = setTimeout(function () {
      toastTimer = null;
      t.hidden = true;
    }, ms || 12000);
  }
}

export const KfSteps = {
  page: page,
  settle: settle,
  stateWords: stateWords,
  columns: columns,
  chipTitle: chipTitle,
  headTitle: headTitle,
  toast: toast,
};
