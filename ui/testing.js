// The page's test interface: what the page tests, the benchmarks and the
// program's tests may reach, installed as window.vessora only in test mode.
// Nothing else of the page is reachable from outside it.

import { caseCaption, caseSvg } from './case-drawing.js';
import { chartOptions, lineChart } from './chart.js';
import { alertBox, closeDialog } from './frame/dialogs.js';
import { $, el } from './frame/dom.js';
import { fillOpenList, loadTemplate, save, showCase } from './frame/files.js';
import { refreshBound } from './frame/fields.js';
import { bindNum, commitOnChange } from './frame/inputs.js';
import { analysing, changed, run, settled } from './frame/loop.js';
import { currentView, redrawInputs, renderAll, setDirty, showView, stepBar } from './frame/page.js';
import { interceptCalls, invoke } from './frame/shell.js';
import { say, showError } from './frame/status.js';
import { fmt, fmtQty, fq, fqu, inputNum, labelUnits, marksOf, rememberMarks, userText, setUnitSystem, unitSystem } from './frame/units.js';
import { HELP_HTML } from './help.js';
import { matName, S } from './state.js';
import { StepWords } from './step-words.js';
import { KfSteps } from './steps.js';
import { caseViewer, viewerReady } from './viewer.js';
import { exchangeState, fitTo, renderLink, renderRequests } from './views/apps.js';
import { renderClosureCards } from './views/closures.js';
import { setConstruction, undoFix } from './views/design.js';
import { renderEpdm } from './views/epdm.js';
import { renderFailure, renderFailureHoles } from './views/failure.js';
import { renderHeat } from './views/heat.js';
import { checkLink, renderMotorNotices, useMotorNozzle } from './views/notices.js';
import { nozzleList } from './views/nozzle-designs.js';
import { partsStepFacts, renderBom } from './views/parts.js';
import { addProofRecord, firingsKnown, knowFirings, proofStepFacts, renderFirings, renderProof } from './views/proof.js';
import { followLink, openRequest, renderRequest, requestState } from './views/request.js';
import { setStressAt, stressPMax } from './views/stress.js';
import { checkRows, md } from './widgets.js';

// The interface, one entry per name: a value, a function, or a getter for
// what changes while the page runs.
function testInterface() {
  return {
    // the state and its actions
    S,
    showCase,
    changed,
    run,
    settled,
    setDirty,
    save,
    loadTemplate,
    get analysing() {
      return analysing();
    },
    // the frame
    $,
    el,
    invoke,
    interceptCalls,
    fmt,
    fq,
    fqu,
    fmtQty,
    inputNum,
    userText,
    rememberMarks,
    marksOf,
    labelUnits,
    get unitSystem() {
      return unitSystem;
    },
    // The units switched for what follows, not kept for the next start.
    useUnits: (system) => setUnitSystem(system, false),
    bindNum,
    commitOnChange,
    refreshBound,
    redrawInputs,
    renderAll,
    showView,
    currentView,
    say,
    showError,
    alertBox,
    closeDialog,
    fillOpenList,
    stepBar,
    matName,
    checkRows,
    md,
    lineChart,
    chartOptions,
    caseSvg,
    caseCaption,
    KfSteps,
    StepWords,
    HELP_HTML,
    get CaseViewer() {
      return caseViewer;
    },
    viewerReady,
    // the views' own
    design: { setConstruction, undoFix },
    stress: { setStressAt, stressPMax },
    closures: { renderClosureCards, nozzleList },
    notices: { checkLink, renderMotorNotices, useMotorNozzle },
    epdm: { renderEpdm },
    heat: { renderHeat },
    failure: { renderFailure, renderFailureHoles },
    proof: { renderProof, renderFirings, addProofRecord, proofStepFacts, firingsKnown, knowFirings },
    parts: { renderBom, partsStepFacts },
    apps: { renderLink, renderRequests, fitTo, exchangeState },
    request: { openRequest, renderRequest, followLink, requestState },
  };
}

export function installTestInterface() {
  Object.defineProperty(window, 'vessora', { value: Object.freeze(testInterface()), enumerable: false });
}
