// The 3-D viewer (viewer3d.js, on three.js): its module loads beside the
// page's start, and the views draw with it once it is there.

// The viewer, or null until its module has loaded.
export let caseViewer = null;

// Settles once the module has loaded: with null, or with what its loading
// failed with.
export const viewerReady = import('./viewer3d.js').then((m) => {
  caseViewer = m.CaseViewer;
  return null;
}, (e) => e);
