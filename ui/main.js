// The page's one entry: the frame starts once the document is read, with the
// views' registry handed to it (the frame imports no view). In test
// mode (a harness set window.__vessoraTestMode before the page loaded) the
// page's test interface is installed first, as window.vessora.

import { init } from './frame/start.js';
import { installTestInterface } from './testing.js';
import { VIEWS } from './views/index.js';

if (window.__vessoraTestMode === true) installTestInterface();
document.addEventListener('DOMContentLoaded', () => init(VIEWS));
