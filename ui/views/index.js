// Every view of the page, in the order the frame runs them. A view is a
// module that exports what the frame asks of it, each part optional:
//
//   id         the page it is (its nav button's data-view and #view-{id}), or
//              null for a part of another page (the stress map, the notices)
//   title      how the error line names it ("The Heat page could not be drawn: …")
//   steps      its step bar: {bar, prefix, label, open, words, facts, onopen}
//   bind()     wires its controls, once at start; a throw ends start-up
//   inputs()   fills its fields from the design, after every edit
//   render()   draws from the analysis answer on screen (only while one is held)
//   shown()    its page came into view
//   focus()    the window got the focus back
//   fresh()    another case came on screen: forget what belonged to the last
//   dirtied()  the case was marked changed or saved
//   saved()    the case was saved: the words to add to the save's message
//   units()    the units were switched (after every view drew again)
//   started()  start-up has put its first case on screen
//   provides   what it does for the other views and the frame, by the names
//              frame/work.js declares; they call it there, never importing
//              the view
//
// The entry hands this list to the frame, which calls the views through
// frame/page.js and sends what a view throws to the error line.

import * as apps from './apps.js';
import * as closures from './closures.js';
import * as design from './design.js';
import * as epdm from './epdm.js';
import * as failure from './failure.js';
import * as heat from './heat.js';
import * as notices from './notices.js';
import * as parts from './parts.js';
import * as proof from './proof.js';
import * as request from './request.js';
import * as stress from './stress.js';

export const VIEWS = [design, stress, notices, closures, epdm, heat, failure, proof, parts, apps, request];
