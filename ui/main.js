// The page's one entry: the frame starts once the document is read. In test
// mode (a harness set window.__vessoraTestMode before the page loaded) the
// page's test interface is installed first, as window.vessora.

import { init } from './frame/start.js';
import { installTestInterface } from './testing.js';

if (window.__vessoraTestMode === true) installTestInterface();
document.addEventListener('DOMContentLoaded', init);
