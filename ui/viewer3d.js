// Placeholder for the 3-D view: loads three.js and its orbit controls as the view will.
import './vendor/three.module.min.js';
import './vendor/OrbitControls.js';
