// The page's state: one record with every field declared, and the named
// actions that change the case. The design is held and sent in SI units.
//
// The record is sealed: a field that is not declared here cannot be set, so
// a misspelt name fails where it is written instead of reading back empty.
// Every change of the case (replaced, edited, its loads linked, a fix applied
// or undone) goes through an action here and counts in `revision`; a loop
// that asks the back end about the case marks what it asked for (`asked`)
// and takes the answer only while that still stands (`stands`).

export const S = Object.seal({
  // The case on screen.
  design: null, // the CaseDesign being edited
  loads: null, // the linked motor's case loads, replaced whole, or null
  path: null, // the file it was opened from or last saved to
  dirty: false, // changed since it was opened or saved
  caseNumber: 0, // counts the cases put on screen (new, opened, from a request)
  revision: 0, // counts every change of the case on screen, the case replaced too

  // The analysis answer on screen: kept when a later pass fails.
  answer: null,
  answerDesign: null, // the design copy it was asked for
  answerLoads: null, // the loads it was asked for
  answerBasis: null, // {design, revision, loads} held when it was asked for

  // The built-in tables, read once at start.
  cat: null, // the hardware catalog
  materials: [],
  pins: [],
  standard: [],
  presets: [],

  // What belongs to the case on screen besides its design.
  undo: null, // the design a one-step load replaced: {design, label, dirty, stamp}
  applyingFix: false, // a one-step load is being made (keeps `undo`)
  fixes: null, // the suggested fixes of the answer on screen: {design, loading | data | error}
  link: null, // the last link_check answer of the design's motor link
  fromRequest: null, // the Granulon request the case was designed for: {id, motor, saved}
  request: null, // the Case request view's request: {id, file, data}

  // The stress map, held with the very answer it was asked for.
  stress: null, // {answer, map}
  stressFailed: null, // {answer, text}
  stressAskedFor: null, // the answer the Failure page last asked a map for
  stressAt: { kind: 'meop', p: null, hot: true }, // what the colours show

  // How the views are set.
  caseMode: 'side', // the case card: "side", "3d", "cut" or "stress"
  checksFilter: 'all', // the Checks panel: "all" or "tight"
  failHot: false, // the Failure page at the hottest temperatures
  failAll: false, // the Failure page's ladder with every mode
  cardsStale: false, // the closure cards wait for the typing in them to end
  graphiteOpen: false, // the aft card's graphite fit opened
  epdmTab: 'material', // the EPDM liner page's step
});

// ------------------------------------------------------------------ the built-in tables

export function mat(key) {
  return S.materials.find((m) => m.key === key) || null;
}

export function matName(key) {
  const m = mat(key);
  return (m && m.name) || key;
}

// The family the library gives a material ("metal", "steel", "composite",
// "graphite", "insulation", "seal", "adhesive"), or null for a key it does
// not hold.
export function familyOf(key) {
  const m = mat(key);
  return (m && m.family) || null;
}

export function materialsOf(category) {
  return S.materials.filter((m) => m.category === category).map((m) => [m.key, m.name]);
}

// The analysis record on screen, or none.
export function analysis() {
  return S.answer && S.answer.analysis ? S.answer.analysis : null;
}

// ------------------------------------------------------------------ what an answer was asked for

// A mark of the state a call is made for: the case on screen, its revision
// and the analysis answer on screen.
export function asked() {
  return { caseNumber: S.caseNumber, revision: S.revision, answer: S.answer };
}

// Whether what the mark was taken for still stands: the same case unchanged
// ("revision", the default), the same case ("case"), or the same analysis
// answer on screen ("answer"). A late answer whose mark no longer stands is
// dropped rather than shown over a newer state.
export function stands(mark, what = 'revision') {
  if (what === 'answer') return mark.answer === S.answer;
  if (what === 'case') return mark.caseNumber === S.caseNumber;
  return mark.caseNumber === S.caseNumber && mark.revision === S.revision;
}

// ------------------------------------------------------------------ actions

// Replace the case: another case on screen, with its loads and file, and
// nothing kept of the one before.
export function replaceCase(design, { loads = null, path = null } = {}) {
  S.design = design;
  S.loads = loads;
  S.path = path;
  S.caseNumber += 1;
  S.revision += 1;
  S.undo = null;
  S.fixes = null;
  S.link = null;
  S.fromRequest = null;
}

// Edit the design: the design changed in place, or a new one of the same
// case (a fit, a refit). A plain edit drops the one-step undo.
export function editDesign(design = S.design) {
  S.design = design;
  S.revision += 1;
  if (!S.applyingFix) S.undo = null;
}

// Link loads: the loads the checks use (null: the typed ones), and the link
// answer they came with.
export function linkLoads(loads, link = S.link) {
  S.loads = loads;
  S.link = link;
  S.revision += 1;
}

// Take an answer: the analysis of `basis`, drawn from now on.
export function takeAnswer(answer, design, loads, basis) {
  S.answer = answer;
  S.answerDesign = design;
  S.answerLoads = loads;
  S.answerBasis = basis;
}

// Whether the answer on screen is of the design and loads as they are now.
export function answerIsCurrent() {
  const b = S.answerBasis;
  return S.answer != null && b != null && b.design === S.design && b.revision === S.revision && b.loads === S.loads;
}

// The identity a save stamps on the design.
export function designStamp(d) {
  return [d.id == null ? null : d.id, d.revision == null ? null : d.revision, d.content_sha256 == null ? null : d.content_sha256];
}

// Apply a fix: a design loaded in one step, keeping the one-level undo record
// the Rating card shows. The case keeps its own identity. `edited` is the
// frame's change notice, run while the undo record is held.
export function applyFix(design, label, edited) {
  const keep = { design: structuredClone(S.design), label, dirty: S.dirty, stamp: designStamp(S.design) };
  const next = structuredClone(design);
  [next.id, next.revision, next.content_sha256] = keep.stamp;
  S.applyingFix = true;
  try {
    edited(next);
  } finally {
    S.applyingFix = false;
  }
  S.undo = keep;
}

// Undo: the design kept by the last one-step load `u` put back, with the
// identity the case has now, through the frame's change notice `edited`.
// Gives whether the case is to stay dirty: a save since that load wrote the
// loaded design to the file, so the case put back differs from the file.
export function undo(u, edited) {
  const now = designStamp(S.design);
  const back = structuredClone(u.design);
  [back.id, back.revision, back.content_sha256] = now;
  // Other views keep the same record without the stamp: the design they kept
  // carries the identity it had then.
  const then = u.stamp || designStamp(u.design);
  const savedSince = now.some((x, i) => x !== then[i]);
  edited(back);
  S.fixes = null;
  return savedSince ? true : u.dirty;
}
