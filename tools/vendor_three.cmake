# Build-time step: the orbit-controls add-on of three.js as the page loads it.
# Its one import of the bare name 'three' is pointed at the file beside it
# (an import map would be an inline script, which the page's policy refuses),
# and three.js's licence notice goes on top, as the library file carries it.
#   cmake -DIN=node_modules/three/examples/jsm/controls/OrbitControls.js -DOUT=... -P vendor_three.cmake
file(READ "${IN}" text)
string(REGEX MATCHALL "from 'three'" imports "${text}")
list(LENGTH imports count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${IN}: expected one import from 'three', found ${count}")
endif()
string(REPLACE "from 'three'" "from './three.module.min.js'" text "${text}")
set(notice "/**\n * @license\n * Copyright 2010-2023 Three.js Authors\n * SPDX-License-Identifier: MIT\n */\n")
file(WRITE "${OUT}" "${notice}${text}")
