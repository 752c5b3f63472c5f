// What one view does for the others and for the frame, each entry given by
// the view that owns the work (its `provides` export) when the entry hands the
// registry to the frame. A view or the frame calls another view's work
// through this record, never by importing the view. The record is sealed:
// a name not declared here cannot be given or called.

const unset = (name) => () => {
  throw new Error('No view does ' + name + ' yet');
};

export const work = Object.seal({
  // the linked motor's notices
  checkLink: unset('checkLink'), // reads the motor link's loads again; gives whether new ones were taken
  renderMotorNotices: unset('renderMotorNotices'),
  // the Design view
  renderFixes: unset('renderFixes'),
  // the Closures view
  renderClosureCards: unset('renderClosureCards'),
  // the stress map
  requestStress: unset('requestStress'), // (refit) asks for the map of the answer on screen
  retryStress: unset('retryStress'),
  setStressAt: unset('setStressAt'), // (kind, p, hot)
  stressFailure: unset('stressFailure'), // the sentence of the map that failed for the answer on screen, or null
  stressPMax: unset('stressPMax'),
  // the Failure page
  renderFailureHoles: unset('renderFailureHoles'),
  // the Kestrel Forge apps view
  checkRequests: unset('checkRequests'),
  renderLinkSteps: unset('renderLinkSteps'),
  // the Case request view
  openRequest: unset('openRequest'), // (id, wants, file)
});

// Takes each view's work; two views giving the same work is a fault.
export function takeWork(views) {
  const given = new Map();
  for (const view of views) {
    for (const [name, fn] of Object.entries(view.provides || {})) {
      if (!(name in work)) throw new Error('No work is named ' + name);
      if (given.has(name)) throw new Error(name + ' is given by two views');
      if (typeof fn !== 'function') throw new Error(name + ' is not a function');
      given.set(name, view);
      work[name] = fn;
    }
  }
}
