// The help document: how Vessora works and where every number comes from.
// Every "?" link in the page and every check row's help key names one of
// its section ids. Headings, paragraphs, lists and three tables only: no
// script, image or link out of the document.

export const HELP_HTML = `
<h1>Vessora</h1>
<p>Vessora designs and checks the case of a solid motor: the tube, the forward closure, the aft closure that carries the nozzle, and the screws, snap rings or threads that hold them. It checks every part against the motor's pressure and heat, works out the case's rating and its proof test, and writes the parts for a machine shop.</p>
<p><b>Vessora gives engineering estimates for amateur and research motors. It is not a pressure-vessel code and does not replace a hydrostatic proof test. Check its results against your organisation's safety code (NFPA 1125/1127, Tripoli and NAR rules).</b></p>
<p>The usual way through:</p>
<ol>
<li><b>New…</b>: pick a size, from a 29 mm case to a 12 in case. You get the nearest catalog tube in 6061-T6, screw closures, a graphite nozzle in a 6061 carrier (or a 6061 nozzle with a graphite throat insert where a carrier does not fit; on cases above 5.5 in (140 mm) the aft closure is itself a 6061-T6 nozzle with a graphite throat insert), and typical hobby loads.</li>
<li><b>Link the motor</b>: take Granulon's loads for it (<a href="#help-link">Working with Granulon and Quellbank</a>).</li>
<li><b>Read the rating and the checks</b> (<a href="#help-checks">The checks</a>).</li>
<li><b>Save</b>: into <code>Documents/Kestrel Forge/Cases</code>, where Granulon and Quellbank find it.</li>
<li><b>Make it</b>: write the parts package (<a href="#help-export">The order package</a>) and the bill of materials (<a href="#help-bom">The bill of materials</a>).</li>
<li><b>Proof it</b> (<a href="#help-proof">The proof test</a>).</li>
</ol>

<h2 id="help-steps">Pages laid out as steps</h2>
<p>Pages that are done in an order are laid out as numbered steps: Kestrel Forge apps, Case request, EPDM liner and Proof. Result pages (Heat, Failure, Parts &amp; BOM) are laid out the same way, but their parts are numbered only so that you can find them: there is nothing to earn.</p>
<p>The bar at the top has one box per step. A green tick marks a step that is done, an orange box the next thing to do, and a dashed ring a step that is optional. The line under the bar says what to do next.</p>
<p>Click a step's heading to fold it to one line, or press <b>Next</b> at its foot to fold it and go on. A folded step keeps saying where it stands, so a page of folded steps still reads as a summary. Nothing folds by itself: only you fold or open a step. Click a box in the bar to open its step and bring it into view.</p>
<p>The EPDM liner page shows one step at a time: the box of the step on show is outlined. A case that was sent to Granulon and not yet answered still shows as sent after Vessora is restarted.</p>

<h2 id="help-composite">Filament-wound composite tubes</h2>
<p>A wound tube is laid up as ±α helical layers and then 90° hoop layers on a mandrel the size of the bore.</p>
<ul>
<li><b>Fibre burst</b> is found by netting theory, with the fibre strength knocked down to 0.75 × the measured unidirectional strength.</li>
<li><b>Weep</b> is first-ply failure by classical lamination theory and the Tsai-Wu criterion, with the yield factor. It sets the rating unless <b>Sealed liner</b> is ticked.</li>
<li>The wall temperature limit is the resin's wet T<sub>g</sub> less 28 °C (50 °F).</li>
<li>A wound tube takes no snap rings or threads. It takes radial pins, at least 3 hole diameters from the end and 4 hole diameters apart, with the composite's bearing estimated at 360 MPa (52.2 ksi) for carbon and 200 MPa (29.0 ksi) for glass; or a bonded joint.</li>
<li><b>Choose layers automatically</b> picks the helical and hoop layer counts that carry the pressure.</li>
</ul>
<p>Not modelled: the stress map of a wound tube (its netting, first-ply and bearing checks stand alone), fatigue, impact damage and moisture taken up by the resin.</p>

<h2 id="help-bonded">Bonded closures</h2>
<p>A bonded closure is glued into the tube; the adhesive also seals it, so it has no O-ring.</p>
<p>The check uses the adhesive's lap shear strength at temperature (ASTM D1002), taken as the average shear over the effective length, with the ultimate factor. Load goes into a bonded joint near its two ends only, each about 3/λ long, where λ² = (G<sub>a</sub>/t<sub>a</sub>)(1/E<sub>1</sub>t<sub>1</sub> + 1/E<sub>2</sub>t<sub>2</sub>): G<sub>a</sub> and t<sub>a</sub> are the adhesive's shear modulus and bondline, E and t the two adherends' moduli and walls. So the effective length is capped at 6/λ, and a longer joint carries no more.</p>
<p>When no length will do, a warning says so; usually the adhesive is too hot to keep its strength.</p>

<h2 id="help-references">Reference designs</h2>
<p><b>New…</b> also offers commercial cases, built from their makers' published drawings and data: Loki Research's 38, 54, 76 and 98 mm cases (the 38 and 76 mm cases with their drawn snap-ring grooves), and Animal Motor Works' 54, 75 and 98 mm cases, which are not rated because the maker never published the tube.</p>
<p>Their ratings are Vessora's own estimates under its design factors and its 150 °C (302 °F) wall limit, not the makers'. The snap ring is taken as the catalog ring nearest the bore, with the groove load scaled to the drawn groove depth.</p>

<h2 id="help-views">Side view and 3D</h2>
<ul>
<li><b>Side</b>: the case in section. With a linked or fitted motor it shows the grains: the top half cut through a star point or fin, the bottom half between them.</li>
<li><b>3D</b>: drag to turn, scroll to zoom, right-drag to pan.</li>
<li><b>Cutaway</b>: the case cut in half, solid sections hatched by material, O-rings black and propellant grey.</li>
</ul>

<h2 id="help-stress">The stress map</h2>
<p>The map colours each part by its stress as a share of the allowable: blue unloaded, green at half, yellow at three quarters, red at the allowable and magenta past it. For metals the stress is von Mises over the yield strength; for brittle materials such as graphite it is the largest principal stress over the ultimate strength.</p>
<p><b>At MEOP</b> and <b>At proof</b> choose the pressure; <b>Cut in half</b> shows the inside. Numbered markers point at the hot spots listed beside the map.</p>
<p>Three kinds of model are solved: the tube and each closure as bodies of revolution, and each row of screw or pin holes unrolled flat as a strip half a hole pitch wide.</p>
<ul>
<li><b>Yield at proof</b> estimates the local plastic strain from the elastic stress by Neuber's rule.</li>
<li><b>Set after proof</b> takes bearing yield as a 2% permanent set of the hole.</li>
<li><b>K<sub>t</sub> (net)</b> is the peak stress at a hole over the net-section stress.</li>
</ul>
<p>Not modelled: a filament-wound tube; a closure's screw holes one by one (they are smeared round it); and contact between the parts, each of which is solved on its own. The rating stays with the checks, not the map.</p>

<h2 id="help-failure">Failure prediction</h2>
<p>Every check that scales with pressure is run again with a factor of 1. The lowest pressure at which something breaks is the predicted failure.</p>
<ul>
<li><b>Cold</b> is 20 °C (68 °F): a proof test, or early in a firing. <b>Hot</b> is the hottest each part gets while under pressure (up to burnout), paired with the peak pressure.</li>
<li>A temperature past the end of a material's derating table holds the table's last strength and marks the row unverified.</li>
<li>Each row gives its failure pressure cold, hot and at the wall limit, and its allowable: the last over the design factor. The least allowable sets the rating ("sets rated").</li>
<li>6061-T6 tube is rated by its form: extruded Ftu 37 ksi (255 MPa) and Fty 33 ksi (228 MPa), drawn 42 ksi (290 MPa) and 35 ksi (241 MPa), and the lower of the two when the form is unknown.</li>
<li>There is one MEOP: the highest peak of any run, or the request's target.</li>
</ul>
<p>The page's parts: what fails first; the failure ladder, each way the case can fail, lowest first; each check with its formula and inputs; the ramp of strength used as the pressure rises, and the hole stretch; and the stress map at a chosen pressure. The O-ring extrusion limit (set for 100,000 pressure cycles at 160 °F (71.1 °C) with no back-up ring) is shown as a warning, not a break.</p>

<h2 id="help-overlap">Liner overlap</h2>
<p>The closures' spigots slip inside the liner and overlap it: by 0.25 in (6.35 mm) on small motors, 0.5 in (12.7 mm) on the 75 mm cases and up, and 1 in (25.4 mm) on the 6 in cases and up. The overlap can be set per closure. The liner is cut to the propellant length plus both overlaps.</p>

<h2 id="help-units">Units</h2>
<p>The side bar switches every page between two unit systems: in, psi and °F, or mm, MPa and °C. Screw hardware (imperial or metric) is chosen apart from the units. Files are always in SI units.</p>
<p>Every pressure Vessora shows or writes is gauge pressure; the sibling programs work in absolute pressure.</p>

<h2 id="help-tube">The tube</h2>
<p>The standard sizes (the 29 mm to 4.5 in cases) are tube that can be bought: cold-drawn tube (ASTM B210 / AMS 4082), else seamless extruded tube (ASTM B241), never pipe. A tube is used as bought or turned to size.</p>
<ul>
<li>The checks rate the tube on its worst wall. A turned tube allows an eccentricity of ±10% of the stock wall, at least ±0.010 in (±0.25 mm).</li>
<li>The O-ring gland checks at the smallest and the largest stock bore are advisory. Tick <b>bored seal zones</b> to have the seal zones bored +0.002/−0 in (+0.05/−0 mm) with a 16 to 32 µin (0.41 to 0.81 µm) Ra finish, to the largest stock bore plus 0.004 in (0.10 mm) rounded up to the next 0.005 in (0.13 mm), and never narrower than the bore a tube bored out wider than its stock is machined to; those checks are then judged, as they are for any tube bored out from its stock.</li>
<li>The tube alloys' strengths come from MIL-HDBK-5J.</li>
<li>The diameter growth under pressure is ΔD = 2 p (D<sub>o</sub>/2)² / (E t) × (1 − ν/2).</li>
</ul>

<h2 id="help-liner">The liner</h2>
<p>The liner protects the wall once the flame reaches it. <b>Size from heat</b> picks the thinnest liner that keeps the wall under its temperature limit. The bore is the tube's ID less two liner walls.</p>
<p>An EPDM liner has its own page (<a href="#help-epdm">EPDM case-bonded liner</a>).</p>

<h2 id="help-nozzle-designs">Nozzle designs</h2>
<p>The layouts that suit the aft retention are drawn as half-sections: graphite dark, aluminium light blue-grey, steel grey, liner and insulation tan, O-rings black. <b>Use this design</b> takes one.</p>
<ul>
<li>Graphite through a 6061 carrier.</li>
<li>Graphite flush in a carrier.</li>
<li>A 6061 nozzle with a graphite throat insert.</li>
<li>One-piece graphite, with a snap ring or a threaded retainer only.</li>
</ul>
<p>Through the carrier is tried before flush. An option that breaks the graphite fit rules (at least 5/64 in (2.0 mm) of seat bearing) is still offered, marked "Fit rules not met".</p>

<h2 id="help-epdm">EPDM case-bonded liner</h2>
<p>EPDM is always bonded to the case, and the grain is cast and bonded to it. Both bonds are recorded and turned into a build checklist. The thermal analysis runs at stations 5 mm (0.20 in) apart along the case and feeds the checks F1 to F8.</p>
<p>Every number that matters to safety wears a badge saying where it came from: <span class="badge prov prov-literature">Literature</span> <span class="badge prov prov-measured">Measured</span> <span class="badge prov prov-user_entered">User entered</span> <span class="badge prov prov-placeholder">PLACEHOLDER</span>. A placeholder is an engineering-judgement default; the liner report lists every one used.</p>

<h3 id="help-epdm-material">Material</h3>
<p>The material affected rate is MAR = (thickness before − thickness after, char removed) ÷ exposure time: erosion and char together, the depth down to virgin rubber.</p>
<ul>
<li><b>Kevlar-filled EPDM</b>: 0.092 mm/s (3.62 mils/s) from the literature.</li>
<li><b>Commercial sheet</b> of unknown compound: blocked until a rate is entered or measured; opt in to a substitute of 2 × the Kevlar-filled rate.</li>
<li><b>Measured</b> on Quellbank.</li>
</ul>
<p>The thermal properties are placeholders until replaced: k 0.30 W/m·K (0.173 Btu/h·ft·°F), ρ 1000 kg/m³ (62.43 lb/ft³), c<sub>p</sub> 1700 J/kg·K (0.4060 Btu/lb·°F), pyrolysis at 450 °C (842 °F). The mass-flux law MAR = MAR<sub>ref</sub> × (G/G<sub>ref</sub>)<sup>m</sup>, with m 0.8 by default, is for measured data only.</p>

<h3 id="help-epdm-measured">Measuring the liner on Quellbank</h3>
<p>Measure the liner at stations about 25 mm (0.98 in) apart before the firing, and again after it with the char removed. Each station's rate is taken over its own exposure time from Granulon. Per zone the design rate is the mean + 2σ from three tests up (a placeholder rule); with fewer tests the highest measured rate is used. A measured zone drops its rate multiplier.</p>

<h3 id="help-epdm-thickness">Thickness and zones</h3>
<p>The thickness that counts is the minimum installed thickness: the nominal less its tolerance. The case is split into four zones, each with a rate multiplier:</p>
<table class="checks">
<thead><tr><th>Zone</th><th>Where</th><th class="num">Rate multiplier</th></tr></thead>
<tbody>
<tr><td>Forward closure</td><td>the forward closure's face</td><td class="num">1.0</td></tr>
<tr><td>Case wall</td><td>the wall forward of the aft zone</td><td class="num">1.0</td></tr>
<tr><td>Aft case wall</td><td>from 2 × the case ID forward of the grain's aft face</td><td class="num">1.5</td></tr>
<tr><td>Aft closure / nozzle entry</td><td>the aft closure and the nozzle's entry</td><td class="num">2.0</td></tr>
</tbody>
</table>
<p>The least thickness that passes C1 to C3 is found by bisection at each zone's longest-exposed station, then rounded up to the next stock sheet. The stock sheets are 1/32 in (0.8 mm), 1/16 in (1.6 mm), 3/32 in (2.4 mm), 1/8 in (3.2 mm), 3/16 in (4.8 mm) and 1/4 in (6.4 mm).</p>
<p>A seam in the aft zones is an F7 warning. A termination must overlap the closure or end in a sealing fillet, else F5.</p>

<h3 id="help-epdm-case-bond">Case ↔ EPDM bond</h3>
<p>The surface preparations depend on the case material; a ✓ marks those that apply. There are two bond methods: vulcanise in place, or a pre-cured sheet and an adhesive.</p>
<p>The bondline limit is criterion C2: the adhesive's T<sub>g</sub> or maximum service temperature. Left blank, 60 °C (140 °F) is used as a placeholder. The confidence levels are Verified, Documented and Unverified; a coupon passes when it fails cohesively, in the rubber and not at the bond.</p>

<h3 id="help-epdm-prop-bond">EPDM ↔ propellant bond</h3>
<p>Two methods: P1, a barrier liner (the default), and P2, isocyanate penetration. The process controls are listed with them. A warning shows for a binder other than isocyanate-cured HTPB, and for EPDM over propellant, whose interface should stay under 93 °C (199 °F; C4) and is not modelled.</p>

<h3 id="help-epdm-thermal">Thermal results</h3>
<ul>
<li>Exposure = the end of the burn (pressure under 5% of its peak) − the time Granulon's burnback uncovers the station; the whole burn with no linked motor.</li>
<li>Affected depth = MAR × zone multiplier × exposure.</li>
<li>1-D conduction through the virgin EPDM and the wall, with the front held at the pyrolysis temperature, held 10 s past burnout, then both faces adiabatic until the wall stops rising. Backward Euler with a tridiagonal solve, at least 20 cells and at most 0.1 mm (0.004 in) per cell in the rubber. With both faces adiabatic the stack keeps its heat: where the wall takes it up as it comes (a metal wall behind the sheet), the bondline rises to the stack's energy-mean temperature and settles there, which is its peak; a slower wall lets it run past that and fall back, and the cool-down is followed past its peak.</li>
<li><b>C1</b>: nominal − tolerance ≥ SF × affected depth, with SF 1.5 for a measured rate, 2.0 for a literature rate and 2.5 for a placeholder or typed-in rate.</li>
<li><b>C2</b>: the bondline stays under its limit.</li>
<li><b>C3</b>: the wall stays under its temperature limit.</li>
</ul>

<h3 id="help-epdm-failure">Failure checks</h3>
<table class="checks">
<thead><tr><th>Check</th><th>What it finds</th><th>Result</th></tr></thead>
<tbody>
<tr><td>F1</td><td>Burn-through</td><td>FAIL</td></tr>
<tr><td>F2</td><td>Ablation margin</td><td>WARN, FAIL aft</td></tr>
<tr><td>F3</td><td>Case weakened by heat</td><td>FAIL</td></tr>
<tr><td>F4</td><td>Bondline over its limit</td><td>WARN, FAIL aft</td></tr>
<tr><td>F5</td><td>Termination gas path</td><td>FAIL aft, WARN forward</td></tr>
<tr><td>F6</td><td>Debond: P′ = P (Kn′/Kn)<sup>1/(1−n)</sup> at 1, 5 and 10% debonded</td><td>FAIL unless coupon-verified</td></tr>
<tr><td>F7</td><td>Process risk</td><td>WARN</td></tr>
<tr><td>F8</td><td>Reusable case over 150 °C (302 °F) for 6061-T6 or 120 °C (248 °F) for 7075-T6</td><td>WARN</td></tr>
</tbody>
</table>
<p>F6's placeholders are n 0.5 and Kn 200 until the motor's own are linked. The order package carries the liner report, <code>EPDM-LINER.md</code>.</p>
<p>Sources, in short:</p>
<ol>
<li>S1: NASA SP-8093, Solid Motor Internal Insulation (1976).</li>
<li>S2: US 7,410,607, insulating the case of a solid propellant motor.</li>
<li>S3: NASA MSFC, plasma-torch tests of EPDM insulation.</li>
<li>S4: US 7,070,705, fibre-reinforced motor insulation (its MAR values).</li>
<li>S5: US 7,012,107, elastomeric motor insulation.</li>
<li>S6: AIAA 2004-3896, real-time measurement of aft dome insulation erosion.</li>
<li>S7: asbestos-free insulation development for a large segmented motor.</li>
<li>S8: IAC-16-C2.4.7, ablation of EPDM insulation under a dense particle stream.</li>
<li>S9: IAC-18-C4.2, reactions of EPDM insulation under slag deposition.</li>
<li>S10: AFRPL-TR-71-89, evaluation of an aft closure insulation.</li>
<li>S11: a study of EPDM/OMMT ablative composites.</li>
<li>S12: plasma functionalization for EPDM–HTPB interfacial bonding.</li>
<li>S13: US 5,273,785, bonding propellants within motors.</li>
<li>S14: NASA, char line recession of propellant inhibitors (a 200 °F (93.3 °C) interface limit).</li>
<li>S15: notes on cast-in liners from a university team.</li>
<li>S16: an EPDM–CSE blend containing HTPB, Polym. Adv. Technol. (2007).</li>
<li>S17: US 4,552,706, liner-propellant bond tests.</li>
<li>S18: US 5,767,221 and US 5,985,361, a robust propellant liner.</li>
<li>S19: accelerated aging and primer on propellant–liner interfaces (2025).</li>
<li>S20: EPDM as an elastomer for the insulation of solid motors, DSJ 56(3) (2006).</li>
</ol>

<h2 id="help-factors">Design factors</h2>
<ul>
<li>On ultimate 2.0 and on yield 1.5 by default.</li>
<li>The proof factor is 1.5 by default, or proof to the motor's MEOP.</li>
<li>The wall temperature limit is by default 150 °C (302 °F) for 6061-T6, 120 °C (248 °F) for 7075-T6, and 150 °C (302 °F) for 7075-T73 and 7050-T7451.</li>
<li>Retaining-ring ratings already include their maker's factors: 4 on ring shear for HO rings, 3 for KG spiral rings, and 2 on groove yield.</li>
</ul>

<h2 id="help-loads">Motor loads</h2>
<p>Typed loads stand for a generic APCP motor. With Granulon's loads, the MEOP is the highest peak of any run, and the heat comes from the erosive run when there is one.</p>
<p><b>Liner exposed</b> is how long before burnout the flame reaches the liner at the worst place, usually the nozzle end; the liner and the wall heat from then on. The <b>mass flux</b> is the gas flow past the exposed liner per unit of port area: the faster the gas, the more heat goes into the wall.</p>

<h2 id="help-rating">The rating</h2>
<p>The rated MEOP is the highest chamber pressure at which every check passes with both design factors and every part at the wall temperature limit. It is published to the sibling programs as <code>meop</code>.</p>
<p>The governing check is the one that sets it. A case passes when its rating is at least the motor's MEOP and every check passes. <b>Burst (room temp.)</b> has no factor in it.</p>

<h2 id="help-fixes">Suggested fixes</h2>
<p>When the rating is under the motor's MEOP, Vessora tries changes:</p>
<ul>
<li>more or larger fasteners, no closer than 3 holes apart and no larger than 2.5 tube walls; a second row; more edge distance;</li>
<li>pins for screws, or screws for pins;</li>
<li>a thicker catalog wall in the same alloy;</li>
<li>a snap ring, or a threaded retainer with at least 0.050 in (1.27 mm) of wall under the thread root;</li>
<li>two changes together;</li>
<li>7075-T6 closures, as the "Last option".</li>
</ul>
<p>They are ranked by: all checks passing, 6061-T6, stocked tube, the smallest kind of change, fewer changes, then less mass. <b>Apply</b> makes the change; <b>Undo</b> lasts until the next edit. "Still short" marks a change that helps but does not reach the MEOP; "Heat still fails" one that leaves a heat check failing.</p>

<h2 id="help-checks">The checks</h2>
<ul>
<li><b>Load</b> includes the design factor.</li>
<li><b>Allowed</b> is the strength at temperature.</li>
<li><b>Margin</b> is how much more the part can take: +25% means 25% more load.</li>
<li><b>Capacity</b> is the MEOP at which the margin runs out.</li>
<li>Hover a row for the basis of the check.</li>
<li><b>Tight</b> shows the failures and the checks under 25% margin.</li>
</ul>

<h2 id="help-tube-checks">Tube stress</h2>
<p>Hoop burst uses the mean-diameter Barlow formula P = 2·Ftu·t / D<sub>mean</sub>. Yield at the bore uses the Lamé stresses combined by von Mises. Where a groove or a thread cuts the wall, the tube is checked again at the reduced wall.</p>

<h2 id="help-screws">Radial screws and dowel pins</h2>
<p>Automatic sizing picks the fewest screws that hold, at least 4 per row, one row before two, and the smaller size, at most about 2.5 tube walls across. Dowel pins can take the screws' place; their strengths are UNVERIFIED.</p>
<ul>
<li><b>Shear</b> through the root at 0.60 × Ftu: 170 ksi (1172 MPa) socket head, 145 ksi (1000 MPa) button and flat head, and 70 ksi (483 MPa) 18-8 stainless screws.</li>
<li><b>Tube bearing</b> at e/D = 2.0, reduced linearly below.</li>
<li><b>Tear-out</b> on two planes, 2·t·(e − d/2) each.</li>
<li><b>Net section</b> of the tube through the hole row.</li>
<li><b>Closure thread bearing</b>.</li>
<li><b>Spacing</b> at least 3 and <b>edge distance</b> at least 1.5 hole diameters.</li>
<li><b>Engagement</b> at least 1 diameter.</li>
</ul>

<h2 id="help-ring">Snap rings</h2>
<p>The groove sits 10% of the case OD from the end, at least 0.100 in (2.54 mm), and is half the wall deep. The ring's rating is its maker's published one (HO rings up to a 10 in (254 mm) bore, KG spiral rings up to 12 in (305 mm)). The groove rating is scaled by the groove's depth and by the tube's yield strength against the 45 ksi (310 MPa) groove material it was published for.</p>
<p>Also checked: shear-out of the tube end behind the groove, and the wall left under the groove. At the aft end a steel washer (304 stainless by default) spreads the nozzle's load onto the ring.</p>

<h2 id="help-thread">Threaded closures</h2>
<p>The tube end has an internal UN-2B or 6H thread with a 45° lead-in and a relief. A separate threaded cap closes the forward end and a nozzle retainer the aft end, each with a knurled flange.</p>
<ul>
<li><b>Series</b>: 16 TPI to a 5 in (127 mm) bore, 12 TPI to 8 in (203 mm), 8 TPI above; metric 1.5 mm (0.059 in) to M80, 2 mm (0.08 in) to M160, 3 mm (0.12 in) above.</li>
<li><b>Size</b>: the minor diameter 0.005 in (0.13 mm) over the seal bore; the major diameter on the 1/16 in (1.6 mm) grid, unless that is more than 0.020 in (0.51 mm) over the next 0.005 in (0.13 mm) size, which is then used.</li>
<li><b>Checks</b>: thread shear, at least six full threads, the engagement rounded up to 1/16 in (1.6 mm), at least 0.050 in (1.27 mm) of wall under the root, flange and ledge bearing, and retainer bending.</li>
</ul>
<p>Threaded is offered only where 0.050 in (1.27 mm) of wall remains under the root. The drawings call up the knurl as "DIAMOND KNURL 30°, 96 DP".</p>

<h2 id="help-well">Smoke/delay grain well</h2>
<p>An optional well in the forward closure's gas face, with an optional port through it. At least 1/8 in (3.2 mm) of bulkhead must remain under the well, and 1/16 in (1.6 mm) to the nearest groove root.</p>

<h2 id="help-seal">O-ring glands</h2>
<p>One O-ring on 29 and 38 mm cases, two on larger ones. The groove is cut from the largest bore less twice the deepest gland; the bore is held +0.002/−0 in (+0.05/−0 mm) and the groove +0/−0.002 in (+0/−0.05 mm).</p>
<ul>
<li><b>Squeeze</b> at least 13% and 0.007 in (0.18 mm) with the loosest fit, at most 30% with the tightest.</li>
<li><b>Stretch</b> 1 to 5% (up to 7% for the rings a commercial maker recommends for its own bores).</li>
<li><b>Fill</b> at most 85% at nominal sizes and 90% at the tolerance extremes.</li>
<li>Tandem rings are a land of one groove width apart.</li>
</ul>

<h2 id="help-plate">Bulkheads and the nozzle lip</h2>
<p>The forward bulkhead is checked as a solid plate simply supported at its rim, the aft lip as an annular plate under the nozzle's thrust. A blank thickness is sized for you. The lip is thickened for screw rows; screws never go into graphite (<a href="#help-graphite">Screws and pins never go into graphite</a>).</p>

<h2 id="help-thrust">The thrust ring</h2>
<p>By default there is none: the motor mount bears on the tube end, at Fty over the wall's annulus. The optional flange stands 1/8 in (3.2 mm) past the case OD, or 4% of the OD on larger cases, and is at least 1/8 in (3.2 mm) thick.</p>
<p>Its load is Granulon's peak thrust, the typed one, or the ideal vacuum thrust coefficient × throat area × chamber pressure. The flange is checked in shear, bearing and bending. With a forward snap ring it becomes a boss 0.6 × the bore across, standing 1/8 in (3.2 mm) proud.</p>

<h2 id="help-nozzle">The nozzle</h2>
<ul>
<li><b>Carried</b> (the presets' default on the 54 mm to 5 in cases): the nozzle sits in a carrier with at least 3/32 in (2.4 mm) of carrier wall under its grooves; flush when the ledge would be too narrow.</li>
<li><b>Integral</b>: the aft closure is the nozzle, a metal body held by radial screws; above 5.5 in (140 mm) a 6061-T6 body with a graphite throat insert.</li>
<li>The gas side: entry half-angle 45°, a throat land of half the throat radius, exit half-angle 15° with a divergence loss of (1 + cos α)/2, 1.7%.</li>
<li>Graphite allowables: half the minimum compressive strength in bearing and half the tensile strength in shear (UNVERIFIED).</li>
<li>The throat insert sits on a seat in the body.</li>
<li>The largest throat the closure allows is sent to Granulon as <code>nozzle_throat_max_d</code>.</li>
</ul>
<p>See also <a href="#help-graphite">Screws and pins never go into graphite</a>.</p>

<h2 id="help-graphite">Screws and pins never go into graphite</h2>
<p>Graphite is brittle and weak in bearing and tear-out round a hole, so a screw or pin in graphite cracks it. Two layouts put the screws into aluminium:</p>
<ul>
<li>a 6061 carrier (the default): the graphite nozzle sits in its bore, its shoulder on the carrier's ledge, so chamber pressure holds it there;</li>
<li>a 6061 nozzle with a graphite throat insert seated on a shoulder.</li>
</ul>
<p>The failing check "Radial screws into graphite" offers both as fixes. A snap ring on graphite is fine behind a full-face washer.</p>
<p>Each layout checks its seat bearing and minimum walls: 1/16 in (1.6 mm) for the ledge, the carrier wall and the seat; 1/8 in (3.2 mm) at the throat; 3/32 in (2.4 mm) at the liner spigot as sized. A request with screws gets both layouts, the carrier recommended.</p>

<h2 id="help-graphite-fit">Graphite fit: groove setback, fillets and clearance</h2>
<p>Four rules for every graphite part:</p>
<ol>
<li>Groove setback: an O-ring groove stays the edge factor (1.0 by default) × the groove width from an edge.</li>
<li>Fillets: inside corners get a fillet of a fifth of the step, 0.015 to 0.050 in (0.38 to 1.27 mm); groove roots get the inside corner radius, 0.010 in (0.25 mm) by default.</li>
<li>Edges get 45° chamfers.</li>
<li>A relief keeps a clearance of 0.005 in (0.13 mm) by default, with a seat contact of at least 1/16 in (1.6 mm).</li>
</ol>
<p>Their checks are preliminary, not a verified structural margin. Older files are laid out again by these rules when opened.</p>

<h2 id="help-fit">Fitting the case to a Granulon motor</h2>
<p>Vessora picks the smallest standard 6061-T6 case whose bore takes the grain:</p>
<table class="checks">
<thead><tr><th>Size</th><th>Tube</th><th class="num">Wall (in)</th><th class="num">Liner (in)</th><th class="num">Bore (in)</th></tr></thead>
<tbody>
<tr><td>29 mm</td><td>1.125 in drawn tube, as bought</td><td class="num">0.125</td><td class="num">1/16</td><td class="num">0.750</td></tr>
<tr><td>38 mm</td><td>1.500 in drawn tube, as bought</td><td class="num">0.120</td><td class="num">1/16</td><td class="num">1.135</td></tr>
<tr><td>54 mm</td><td>2.250 × 0.250 extruded tube turned to 2.126 in (54.00 mm)</td><td class="num">0.188</td><td class="num">1/16</td><td class="num">1.625</td></tr>
<tr><td>54 mm</td><td>2.126 × 0.125 drawn tube, special order</td><td class="num">0.125</td><td class="num">1/16</td><td class="num">1.751</td></tr>
<tr><td>75 mm</td><td>3.000 × 0.125 extruded tube turned to 2.953 in (75.01 mm)</td><td class="num">0.1015</td><td class="num">1/8</td><td class="num">2.500</td></tr>
<tr><td>98 mm</td><td>4.000 × 0.250 seamless extruded tube turned to 3.858 in (97.99 mm)</td><td class="num">0.179</td><td class="num">1/8</td><td class="num">3.250</td></tr>
<tr><td>4.0 in</td><td>4.000 in extruded tube, as bought</td><td class="num">0.125</td><td class="num">1/8</td><td class="num">3.500</td></tr>
<tr><td>4.5 in</td><td>4.500 in seamless extruded tube, as bought</td><td class="num">0.25</td><td class="num">1/8</td><td class="num">3.750</td></tr>
</tbody>
</table>
<p>The liner is 1/16 in (1.6 mm) below 60 mm (2.36 in) OD and 1/8 in (3.2 mm) above; the bore is the OD less two walls and two liners. A grain wider than the largest bore is refused.</p>
<p>The length comes from the grain stack, the spacer allowance and the closures. The throat and exit diameters come from Granulon.</p>

<h2 id="help-requests">Case requests from Granulon</h2>
<p>In Granulon, <b>Export → Design a case in Vessora…</b> sends a request: the grains, the nozzle, the pressure and the liner exposure, and what kind of case to design. Requests show in step 1 of the Kestrel Forge apps page, with a count on its side-bar button; Vessora looks for them at start and whenever its window comes to the front.</p>
<ul>
<li>Each retention's case is designed as in Fit (<a href="#help-fit">Fitting the case to a Granulon motor</a>). There is no snap-ring case where no catalog ring fits the bore, as for the 29 and 75 mm cases.</li>
<li>The nozzle is Granulon's, with a 15° exit where Granulon modelled an ideal bell, and a 45° entry. With screws both graphite layouts are designed (<a href="#help-graphite">Screws and pins never go into graphite</a>); a forward snap ring with a thrust ring makes a boss (<a href="#help-thrust">The thrust ring</a>).</li>
<li>The recommendation order: reaches the target, the carrier before the insert nozzle, lighter, then fewer machining operations.</li>
</ul>
<p><b>Use this case</b> opens a case on the Design page as a new case. <b>Revise</b> makes the design the next revision of a case the library already holds for the motor, keeping its id, name, notes and proof records; the revised case needs its own proof test. <b>Dismiss</b> files the request away. Handled requests are moved to <code>Inbox/Vessora/done/</code>.</p>

<h2 id="help-heat">Heat</h2>
<ul>
<li>The gas-side heat flow is found by Dittus–Boelter (Nu = 0.023 Re<sup>0.8</sup> Pr<sup>0.4</sup>) with Bartz's viscosity, a Prandtl number of 4γ/(9γ−5), and radiation from the particles in the gas.</li>
<li>Conduction through the liner and the wall is solved implicitly at every station, and continued after burnout.</li>
<li>The closures are treated as plates; each O-ring is checked at its groove's depth until burnout.</li>
<li>A closure of any material, graphite and phenolic too, heats the tube where they meet: at its O-ring groove's depth, or a bonded one at its bond's end nearest the gas. The tube's end, its thread or ring groove and a retainer threaded into it are taken that hot, and a bond at its hottest through the soak after burnout.</li>
<li>With typed loads the heat flux rises linearly from a quarter at the head end to the full value at the aft end.</li>
<li>Charring liners use placeholder char temperatures and rates: paper 350 °C (662 °F) and 0.40 mm/s (15.7 mils/s), paper phenolic 450 °C (842 °F) and 0.20 mm/s (7.9 mils/s), linen phenolic 450 °C (842 °F) and 0.15 mm/s (5.9 mils/s), silica phenolic 500 °C (932 °F) and 0.10 mm/s (3.9 mils/s).</li>
</ul>

<h2 id="help-strength">Strength against temperature</h2>
<p>The strength at temperature is the handbook's strength after half an hour at that temperature, digitized to about ±0.5%. 6061-T6 loses strength for good past about 190 °C (374 °F), which is warned. The 150 °C (302 °F) default wall limit keeps about 83% of 6061-T6's yield strength.</p>

<h2 id="help-proof">The proof test</h2>
<p>The proof test is hydrostatic, with water. The procedure carries the case's own numbers and the predicted margins at the proof pressure, where every yield check must pass.</p>
<p>A proof at room temperature covers the hot case only when the proof factor is at least 1 ÷ the share of yield kept at the wall limit: 1.21 for 6061-T6 at 150 °C (302 °F).</p>
<p><b>Use water, never air.</b></p>
<p>A passed test of the current revision marks the case <code>proof_tested</code>. A change of hardware makes a new revision, which needs its own proof.</p>

<h2 id="help-firings">Firings</h2>
<p>Quellbank's firings of the case are listed with their gauge peak pressure and the case-wall thermocouple's peak. A firing belongs to the case when it was recorded against the case's id.</p>
<ul>
<li>Simulated records are labelled and never graded.</li>
<li>A firing over the rating of the revision it fired is marked. None is graded against an assumed rating or against another revision's.</li>
<li>Quellbank's own caution shows in amber beside "not graded".</li>
<li>Records that cannot be read are listed.</li>
</ul>

<h2 id="help-export">The order package</h2>
<p>The package is one folder for online machining services, with a <code>README.txt</code>. Part numbers read <code>&lt;case&gt;-NN-KEY</code>, NN being the part's balloon on the assembly sheet; a part's STEP file, drawing, title block, BOM line and order sheet share it.</p>
<ul>
<li><code>cnc/</code>: the machined parts.</li>
<li><code>graphite/</code>: the graphite parts.</li>
<li><code>bought-or-cut/</code>: parts bought or cut to length.</li>
<li><code>order/</code>: an order sheet per part and a summary.</li>
<li><code>stl/</code>: meshes of the parts.</li>
</ul>
<p>The order sheets give the finish and what to mask. Threads are not modelled in the STEP files; the drawings call them up. The package also holds the drawings, DXF and STL files, the BOM and the proof procedure.</p>

<h2 id="help-bom">The bill of materials</h2>
<p>Each kind of line links to a supplier: liners and nozzles to Vezera Motor Parts when one of theirs fits. A part number is shown only where it was checked against the supplier's own listing (badge "checked"); otherwise the line links to a search on the supplier's site (badge "search"), and the description gives the exact size.</p>

<h2 id="help-rmp">Vezera Motor Parts cases</h2>
<p>That seller's 29 to 98 mm filament-wound cases are listed for reference and not rated: the seller gives no ratings or material strengths, and the closures are bonded. Its liners and nozzles are in the catalog.</p>

<h2 id="help-link">Working with Granulon and Quellbank</h2>
<p>The four Kestrel Forge apps share <code>Documents/Kestrel Forge/</code>. Each file there has one owner, and every write is atomic, so a reader never sees half a file.</p>
<ul>
<li><code>Cases</code>: the case library, written by Vessora.</li>
<li><code>CaseLoads</code>: Granulon's loads for each motor design, written by Granulon.</li>
<li><code>Firings</code>: Quellbank's firing records, written by Quellbank.</li>
</ul>
<p><b>Send to Granulon</b> offers the bore as the grain OD limit, the rating as the pressure limit (Granulon adds its ambient pressure), and the propellant length as the stack limit.</p>
<p>When the linked motor changes, the Design page says "The motor is now revision N; this case was checked against revision M", with one button to check it again. Lists show the last six characters of each id. A case's id never changes; its revision rises only when the saved hardware differs.</p>

<h2 id="help-limits">What Vessora does not do</h2>
<ul>
<li>Fatigue over many firings, stress corrosion, and buckling under flight loads.</li>
<li>Rating the case from the stress map: the rating stays with the checks (<a href="#help-stress">The stress map</a>).</li>
<li>Composite tubes have their own list (<a href="#help-composite">Filament-wound composite tubes</a>).</li>
<li>The bought cases are listed for reference only.</li>
</ul>
`;
