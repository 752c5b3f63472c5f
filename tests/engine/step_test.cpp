/*
 * Checks the writer that turns a part's outline (radius and height, in metres) and its rows of
 * radial holes into STEP text, the ISO 10303-21 exchange format. The tests climb from single
 * records, through the faces of a solid, to a whole file with header, units and product records. A
 * StepWriter carries the state between calls: the text so far, the next free id and the scale from
 * metres to file units, so the order of calls decides the ids and literal text can be compared.
 * write_part_faces returns either face ids or a fault worded for the user, and write_step_file
 * wraps its result in a complete file.
 */
#include "engine/step.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/solids.hpp"

namespace vessora {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using parts_fixture::fixed_clock;

// Splits text whose last line ends in a newline. The newlines are dropped and the final one adds
// no empty entry, so the tests can index lines directly and nine records give exactly nine
// entries.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Counts the places where a record name starts. Callers include the opening bracket, so that
// "PLANE(" does not also count PLANE_ANGLE_UNIT.
std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(StepEntities, NumbersAndStrings) {
    // Reals are fixed-point with nine decimals, trailing zeros dropped but the point kept, as STEP
    // wants one in a real. 4e-10 rounds to "0." and 6e-10 up to the last decimal. A negative that
    // rounds to nothing, such as -1e-10, must lose its sign too, and 1e20 must not turn to an
    // exponent.
    const std::vector<std::pair<double, std::string>> reals = {
        {1.5, "1.5"},        {2, "2."},           {0, "0."},           {-0.0, "0."},
        {-1e-10, "0."},      {-2.25, "-2.25"},    {25.4, "25.4"},      {1.0 / 3, "0.333333333"},
        {4e-10, "0."},       {6e-10, "0.000000001"}, {-6e-10, "-0.000000001"}, {1e20, "100000000000000000000."},
    };
    for (const auto& [x, text] : reals) {
        SCOPED_TRACE(text);
        EXPECT_EQ(step_real(x), text);
    }
    // Apostrophes and backslashes are doubled because both are special inside a STEP string. The
    // two bytes of the accented letter become a single underscore, so replacement goes by
    // character and not by byte.
    EXPECT_EQ(step_string("a'b\\\xC3\xA9"), "'a''b\\\\_'");
    EXPECT_EQ(step_string(""), "''");
    // The line break at the end also becomes an underscore, which keeps a name from splitting its
    // record over two lines.
    EXPECT_EQ(step_string("Nozzle's \xC3\x98 insert\n"), "'Nozzle''s _ insert_'");
}

TEST(StepEntities, ConsecutiveIdsAndScaledLengths) {
    // The fields are the text, the next id and the units per metre: ids start at 10 and lengths
    // come out in millimetres.
    StepWriter mm{"", 10, 1000};
    const StepVertex a{1, 0, 0, 0};
    const StepVertex b{2, 0, 0, 0.0254};
    // The edge takes five ids, 10 to 14, and returns the last, its EDGE_CURVE, while #1 and #2 are
    // the vertices' own ids. The 0.0254 m between them becomes the vector's length of 25.4; the
    // direction is a unit vector and is not scaled.
    EXPECT_EQ(write_line_edge(mm, a, b), 14u);
    EXPECT_EQ(mm.next_id, 15u);
    EXPECT_EQ(mm.data,
              "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=DIRECTION('',(0.,0.,1.));\n#12=VECTOR('',#11,25.4);\n"
              "#13=LINE('',#10,#12);\n#14=EDGE_CURVE('',#1,#2,#13,.T.);\n");

    // At 39.37 inches to the metre, 0.001 m rounds to 0.039370079 and -0.0254 m is exactly -1. The
    // millimetre writer above carries on at #15, since each writer numbers its own records.
    StepWriter inch{"", 1, 39.37007874015748};
    write_cartesian_point(inch, {0.001, 0, -0.0254});
    write_cartesian_point(mm, {0.001, 0, -0.0254});
    EXPECT_EQ(inch.data, "#1=CARTESIAN_POINT('',(0.039370079,0.,-1.));\n");
    EXPECT_THAT(mm.data, HasSubstr("#15=CARTESIAN_POINT('',(1.,0.,-25.4));\n"));

    // A default writer starts at id 1, so the ids below can be read off directly.
    StepWriter w;
    const std::vector<OrientedEdge> edges = {{7, true}, {8, false}};
    // Each edge is wrapped in an ORIENTED_EDGE that carries its direction flag, then come the loop
    // and the bound, whose id 4 is returned. The last argument picks FACE_BOUND here; the .T. at
    // the end of that record does not come from it.
    EXPECT_EQ(write_face_bound(w, edges, false), 4u);
    EXPECT_EQ(w.data,
              "#1=ORIENTED_EDGE('',*,*,#7,.T.);\n#2=ORIENTED_EDGE('',*,*,#8,.F.);\n#3=EDGE_LOOP('',(#1,#2));\n"
              "#4=FACE_BOUND('',#3,.T.);\n");
    const std::vector<std::uint64_t> bounds = {4, 9};
    // The face lists its bounds in the order given, then the surface #3, and the false turns into
    // the .F. that sets the face's normal against the surface's.
    write_advanced_face(w, bounds, 3, false);
    EXPECT_THAT(w.data, HasSubstr("#5=ADVANCED_FACE('',(#4,#9),#3,.F.);\n"));
}

TEST(StepEntities, ClosedSplinePassesThroughItsPoints) {
    // Four points round a square: the spline's knots must land on them.
    const std::vector<Point3> p = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    StepWriter w{"", 1, 1};
    // Four points give 4 + 3 = 7 control points, then the curve is #8 and the edge #9. The edge
    // names vertex #99 at both ends because the loop is closed.
    EXPECT_EQ(write_bspline_edge(w, p, 99), 9u);
    const std::vector<std::string> lines = lines_of(w.data);
    ASSERT_EQ(lines.size(), 9u);
    // A cubic with 7 control points needs 7 + 3 + 1 = 11 knots, here 0 to 10, each used once. The
    // curve runs only between knots 3 and 7, which is why three control points must repeat for it
    // to close smoothly.
    EXPECT_EQ(lines[7],
              "#8=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4,#5,#6,#7),.UNSPECIFIED.,.T.,.F.,(1,1,1,1,1,1,1,1,1,1,1),"
              "(0.,1.,2.,3.,4.,5.,6.,7.,8.,9.,10.),.UNSPECIFIED.);");
    EXPECT_EQ(lines[8], "#9=EDGE_CURVE('',#99,#99,#8,.T.);");
    // Control points 1.5 times out: (Q0 + 4 Q1 + Q2) / 6 = P1, and the last three repeat the first.
    EXPECT_EQ(lines[0], "#1=CARTESIAN_POINT('',(1.5,0.,0.));");
    // By symmetry the control points are the points times some c. At (0, 1) the outer two cancel
    // and 4c / 6 = 1 gives c = 1.5.
    EXPECT_EQ(lines[1], "#2=CARTESIAN_POINT('',(0.,1.5,0.));");
    // Dropping the first three characters removes the "#1=" part, so only the coordinates are
    // compared. This works while ids have one digit.
    EXPECT_EQ(lines[4].substr(3), lines[0].substr(3));
    EXPECT_EQ(lines[6].substr(3), lines[2].substr(3));
}

// The tube's data section, written out by hand from the entity forms.
constexpr std::string_view tube_data = R"(#10=CARTESIAN_POINT('',(20.,0.,0.));
#11=VERTEX_POINT('',#10);
#12=CARTESIAN_POINT('',(0.,0.,0.));
#13=DIRECTION('',(0.,0.,1.));
#14=DIRECTION('',(1.,0.,0.));
#15=AXIS2_PLACEMENT_3D('',#12,#13,#14);
#16=CIRCLE('',#15,20.);
#17=EDGE_CURVE('',#11,#11,#16,.T.);
#18=CARTESIAN_POINT('',(25.,0.,0.));
#19=VERTEX_POINT('',#18);
#20=CARTESIAN_POINT('',(0.,0.,0.));
#21=DIRECTION('',(0.,0.,1.));
#22=DIRECTION('',(1.,0.,0.));
#23=AXIS2_PLACEMENT_3D('',#20,#21,#22);
#24=CIRCLE('',#23,25.);
#25=EDGE_CURVE('',#19,#19,#24,.T.);
#26=CARTESIAN_POINT('',(25.,0.,100.));
#27=VERTEX_POINT('',#26);
#28=CARTESIAN_POINT('',(0.,0.,100.));
#29=DIRECTION('',(0.,0.,1.));
#30=DIRECTION('',(1.,0.,0.));
#31=AXIS2_PLACEMENT_3D('',#28,#29,#30);
#32=CIRCLE('',#31,25.);
#33=EDGE_CURVE('',#27,#27,#32,.T.);
#34=CARTESIAN_POINT('',(20.,0.,100.));
#35=VERTEX_POINT('',#34);
#36=CARTESIAN_POINT('',(0.,0.,100.));
#37=DIRECTION('',(0.,0.,1.));
#38=DIRECTION('',(1.,0.,0.));
#39=AXIS2_PLACEMENT_3D('',#36,#37,#38);
#40=CIRCLE('',#39,20.);
#41=EDGE_CURVE('',#35,#35,#40,.T.);
#42=CARTESIAN_POINT('',(0.,0.,0.));
#43=DIRECTION('',(0.,0.,1.));
#44=DIRECTION('',(1.,0.,0.));
#45=AXIS2_PLACEMENT_3D('',#42,#43,#44);
#46=PLANE('',#45);
#47=ORIENTED_EDGE('',*,*,#17,.T.);
#48=EDGE_LOOP('',(#47));
#49=FACE_BOUND('',#48,.T.);
#50=ORIENTED_EDGE('',*,*,#25,.F.);
#51=EDGE_LOOP('',(#50));
#52=FACE_BOUND('',#51,.T.);
#53=ADVANCED_FACE('',(#49,#52),#46,.F.);
#54=CARTESIAN_POINT('',(0.,0.,0.));
#55=DIRECTION('',(0.,0.,1.));
#56=DIRECTION('',(1.,0.,0.));
#57=AXIS2_PLACEMENT_3D('',#54,#55,#56);
#58=CYLINDRICAL_SURFACE('',#57,25.);
#59=CARTESIAN_POINT('',(25.,0.,0.));
#60=DIRECTION('',(0.,0.,1.));
#61=VECTOR('',#60,100.);
#62=LINE('',#59,#61);
#63=EDGE_CURVE('',#19,#27,#62,.T.);
#64=ORIENTED_EDGE('',*,*,#25,.T.);
#65=ORIENTED_EDGE('',*,*,#63,.T.);
#66=ORIENTED_EDGE('',*,*,#33,.F.);
#67=ORIENTED_EDGE('',*,*,#63,.F.);
#68=EDGE_LOOP('',(#64,#65,#66,#67));
#69=FACE_OUTER_BOUND('',#68,.T.);
#70=ADVANCED_FACE('',(#69),#58,.T.);
#71=CARTESIAN_POINT('',(0.,0.,100.));
#72=DIRECTION('',(0.,0.,1.));
#73=DIRECTION('',(1.,0.,0.));
#74=AXIS2_PLACEMENT_3D('',#71,#72,#73);
#75=PLANE('',#74);
#76=ORIENTED_EDGE('',*,*,#33,.T.);
#77=EDGE_LOOP('',(#76));
#78=FACE_BOUND('',#77,.T.);
#79=ORIENTED_EDGE('',*,*,#41,.F.);
#80=EDGE_LOOP('',(#79));
#81=FACE_BOUND('',#80,.T.);
#82=ADVANCED_FACE('',(#78,#81),#75,.T.);
#83=CARTESIAN_POINT('',(0.,0.,0.));
#84=DIRECTION('',(0.,0.,1.));
#85=DIRECTION('',(1.,0.,0.));
#86=AXIS2_PLACEMENT_3D('',#83,#84,#85);
#87=CYLINDRICAL_SURFACE('',#86,20.);
#88=CARTESIAN_POINT('',(20.,0.,100.));
#89=DIRECTION('',(0.,0.,-1.));
#90=VECTOR('',#89,100.);
#91=LINE('',#88,#90);
#92=EDGE_CURVE('',#35,#11,#91,.T.);
#93=ORIENTED_EDGE('',*,*,#41,.T.);
#94=ORIENTED_EDGE('',*,*,#92,.T.);
#95=ORIENTED_EDGE('',*,*,#17,.F.);
#96=ORIENTED_EDGE('',*,*,#92,.F.);
#97=EDGE_LOOP('',(#93,#94,#95,#96));
#98=FACE_OUTER_BOUND('',#97,.T.);
#99=ADVANCED_FACE('',(#98),#87,.F.);
#100=CLOSED_SHELL('',(#53,#70,#82,#99));
#101=MANIFOLD_SOLID_BREP('X-01-TUBE',#100);
#102=CARTESIAN_POINT('',(0.,0.,0.));
#103=DIRECTION('',(0.,0.,1.));
#104=DIRECTION('',(1.,0.,0.));
#105=AXIS2_PLACEMENT_3D('',#102,#103,#104);
#106=ADVANCED_BREP_SHAPE_REPRESENTATION('X-01-TUBE',(#101,#105),#9);
#107=PRODUCT('X-01-TUBE','X-01-TUBE','Tube',(#3));
#108=PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#107));
#109=PRODUCT_DEFINITION_FORMATION('','',#107);
#110=PRODUCT_DEFINITION('design','',#109,#4);
#111=PRODUCT_DEFINITION_SHAPE('','',#110);
#112=SHAPE_DEFINITION_REPRESENTATION(#111,#106);
ENDSEC;
END-ISO-10303-21;
)";

TEST(StepFile, TubeLineForLine) {
    // Bore radius 20 mm, outer radius 25 mm and length 100 mm, which are the numbers to look for
    // in the expected text. The fixed clock pins the time stamp in FILE_NAME.
    const MadePart tube = solids::tube_part(0.02, 0.025, 0.1);
    const StepFile file = write_step_file(tube, false, "Case rev 0: Tube (X-01-TUBE)", "X-01-TUBE", fixed_clock);
    EXPECT_EQ(file.fault, std::nullopt);
    EXPECT_TRUE(file.text.starts_with(
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('Case rev 0: Tube (X-01-TUBE)'),'2;1');\n"
        "FILE_NAME('X-01-TUBE.stp','2025-01-15T00:00:00',('Vessora user'),('Kestrel Forge'),'Vessora','Vessora','');\n"
        "FILE_SCHEMA(('AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }'));\nENDSEC;\nDATA;\n"
        "#1=APPLICATION_CONTEXT('managed model based 3d engineering');\n"
        "#2=APPLICATION_PROTOCOL_DEFINITION('international standard','ap242_managed_model_based_3d_engineering',2011,"
        "#1);\n#3=PRODUCT_CONTEXT('',#1,'mechanical');\n#4=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
        "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
        "#6=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#7=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
        "#8=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-05),#5,'distance_accuracy_value','confusion accuracy');\n"
        "#9=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#8))GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,"
        "#6,#7))REPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY'));\n"));
    // In millimetres the shared context and unit records take ids 1 to 9, so geometry starts at
    // #10. Everything from there to the end of the file must match exactly, which also pins the
    // order: corner circles first, then faces, then the product.
    const std::size_t at = file.text.find("#10=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(file.text.substr(at), tube_data);
    EXPECT_EQ(file.text.find('\r'), std::string::npos);

    // A point repeating its predecessor changes nothing.
    MadePart repeated = tube;
    // The extra point sits 1e-13 m beyond the corner that follows it, which is 1e-10 mm and
    // vanishes at nine decimals. The second change repeats the first point at the end, as outlines
    // closed by hand do. Had either made an extra edge, the later ids would shift and the texts
    // differ.
    repeated.profile.insert(repeated.profile.begin() + 2, {0.025, 0.1 + 1e-13});
    repeated.profile.push_back(repeated.profile.front());
    EXPECT_EQ(write_step_file(repeated, false, "Case rev 0: Tube (X-01-TUBE)", "X-01-TUBE", fixed_clock).text,
              file.text);
}

// The header's strings hold 256 characters at most, as the standard has
// them (a 30,000-character name is more than readers take); a character
// outside ASCII counts once, and an apostrophe is still doubled.
TEST(StepFile, HeaderStringsCutTo256Characters) {
    const MadePart tube = solids::tube_part(0.02, 0.025, 0.1);
    // The sign, 254 letters and the apostrophe make 256 characters, so the cut falls right after
    // the apostrophe and drops all of the b's.
    const std::string name = "×" + std::string(254, 'a') + "'" + std::string(30000, 'b');
    const StepFile file = write_step_file(tube, false, name, "X-01-TUBE", fixed_clock);
    // Of the three apostrophes after the letters, two are the doubled one and the third closes the
    // string. Doubling comes after the cut, so the text between the quotes may be longer than 256
    // and a pair is not split.
    EXPECT_EQ(lines_of(file.text)[2], "FILE_DESCRIPTION(('_" + std::string(254, 'a') + "'''),'2;1');");
    EXPECT_EQ(step_header_string(std::string(300, 'c')), "'" + std::string(256, 'c') + "'");
    EXPECT_EQ(step_header_string("short"), "'short'");
}

TEST(StepFile, InchUnitsAndEmptyPart) {
    MadePart part;
    part.name = "Nozzle's insert";
    // The part has no outline at all, yet the file is still written with its full frame; the fault
    // is how a caller learns that there is no shape in it.
    const StepFile file = write_step_file(part, true, "", "P'1", fixed_clock);
    EXPECT_EQ(file.fault, "its outline has fewer than three corners");
    const std::vector<std::string> lines = lines_of(file.text);
    EXPECT_EQ(lines[2], "FILE_DESCRIPTION((''),'2;1');");
    EXPECT_THAT(lines[3], HasSubstr("FILE_NAME('P''1.stp',"));
    // Seven lines come before #1, so lines[n] holds record n - 6 and this is #6. An inch is
    // defined by conversion from the millimetre.
    EXPECT_EQ(lines[12], "#6=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#5);");
    EXPECT_EQ(lines[14], "#8=(CONVERSION_BASED_UNIT('INCH',#6)LENGTH_UNIT()NAMED_UNIT(#7));");
    // The accuracy is the millimetre file's 1.E-05 mm put into inches: 1e-5 / 25.4 is about
    // 3.9e-7, given as 4.E-07.
    EXPECT_EQ(lines[17],
              "#11=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(4.E-07),#8,'distance_accuracy_value','confusion "
              "accuracy');");
    EXPECT_THAT(lines[18], HasSubstr("GLOBAL_UNIT_ASSIGNED_CONTEXT((#8,#9,#10))"));
    // The inch definition needs three more records than millimetres, so the context is #12 and the
    // shell #13, here with an empty face list.
    EXPECT_EQ(lines[19], "#13=CLOSED_SHELL('',());");
    EXPECT_THAT(file.text, HasSubstr("PRODUCT('P''1','P''1','Nozzle''s insert',(#3));"));
    // The shape representation #19 must point at context #12 and not at the millimetre file's #9,
    // and the product follows it at once.
    EXPECT_THAT(file.text, HasSubstr(",#12);\n#20=PRODUCT("));
    EXPECT_TRUE(file.text.ends_with("ENDSEC;\nEND-ISO-10303-21;\n"));
}

// The features of a part's solid, counted from its data section.
struct Counts {
    std::size_t splines, cylinders, planes, faces, vertices;
};

// Writes the part into a fresh writer and also checks that the face ids returned are as many as
// the face records in the text. These checks do not stop the test, so the counts come back even
// after a failure.
Counts counts_of(const MadePart& part) {
    StepWriter w;
    const PartFaces solid = write_part_faces(w, part);
    EXPECT_EQ(count_of(w.data, "ADVANCED_FACE("), solid.faces.size());
    EXPECT_EQ(solid.fault, std::nullopt);
    return {count_of(w.data, "B_SPLINE_CURVE_WITH_KNOTS("), count_of(w.data, "CYLINDRICAL_SURFACE("),
            count_of(w.data, "PLANE("), solid.faces.size(), count_of(w.data, "VERTEX_POINT(")};
}

TEST(StepSolid, HoleRows) {
    // A tube of bore 40 mm and wall 5 mm, 100 mm long; rows of three 4 mm holes at z 50 mm.
    const double z = 0.05;
    struct Case {
        std::string what;
        std::vector<PartHole> holes;
        Counts want;
    };
    // Counts run splines, cylinders, planes, faces, vertices. The bare tube has two cylinders, two
    // flat ends and one vertex on each of its four circles. Three through holes add a spline at
    // each end, so 6 splines, 3 cylinders and 6 vertices. Blind ones have a flat bottom instead of
    // a second spline: 3 splines, 3 more planes, and still 6 vertices. For 48 holes, 96 splines
    // and 4 + 96 vertices leave 4 more for the cuts, and 48 + 4 cylinders make the 52.
    const std::vector<Case> cases = {
        {"no holes", {}, {0, 2, 2, 4, 4}},
        {"through", {solids::hole(z, 0.004, 3)}, {6, 5, 2, 7, 10}},
        {"blind", {solids::hole(z, 0.004, 3, 0.003)}, {3, 5, 5, 10, 10}},
        {"blind as deep as the wall goes through", {solids::hole(z, 0.004, 3, 0.005)}, {6, 5, 2, 7, 10}},
        {"blind deeper than the wall", {solids::hole(z, 0.004, 3, 0.009)}, {6, 5, 2, 7, 10}},
        {"count 0", {solids::hole(z, 0.004, 0)}, {0, 2, 2, 4, 4}},
        // Two staggered rows of 24, each hole wider than the gap its
        // neighbours leave: no seam along the tube misses them all, so the
        // outer wall and the bore are each cut in two between the rows.
        {"two staggered rows round every angle",
         {solids::hole(0.04, 0.004, 24), solids::hole(0.048, 0.004, 24, std::nullopt, std::numbers::pi / 24)},
         {96, 52, 2, 54, 104}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tube for each case, so holes from one do not carry into the next.
        MadePart tube = solids::tube_part(0.02, 0.025, 0.1);
        tube.holes = c.holes;
        const Counts got = counts_of(tube);
        EXPECT_EQ(got.splines, c.want.splines);
        EXPECT_EQ(got.cylinders, c.want.cylinders);
        EXPECT_EQ(got.planes, c.want.planes);
        EXPECT_EQ(got.faces, c.want.faces);
        EXPECT_EQ(got.vertices, c.want.vertices);
    }
}

// Holes that meet one another, or break into another surface of the part,
// make a part no one can make, and a row that cannot be cut whole makes no
// model rather than one without it: no faces, and a clause saying what to
// change.
TEST(StepSolid, HolesThatMakeNoPart) {
    const double z = 0.05;
    const MadePart tube = solids::tube_part(0.02, 0.025, 0.1);
    // A tube whose bore steps down 1 mm at z 50 mm.
    const MadePart stepped =
        solids::named("tube", {{0.02, 0}, {0.025, 0}, {0.025, 0.1}, {0.02, 0.1}, {0.02, 0.05}, {0.019, 0.05}});
    // A bulkhead 40 mm across and 30 mm long, with an ejection port 6 mm
    // across up to a well 10 mm across, 20 mm deep.
    const MadePart bulkhead = solids::named("fwd", {{0, 0}, {0.02, 0}, {0.02, 0.03}, {0, 0.03}});
    // A 4 mm hole centred at z 10 mm spans 8 to 12 mm, so it faces both the port of radius 3 mm
    // and the well of radius 5 mm. At 16 mm deep its bottom is 4 mm from the axis, inside the
    // well; at 14 mm it stops 6 mm out and clears both.
    const MadePart ported =
        solids::named("fwd", {{0.003, 0}, {0.02, 0}, {0.02, 0.03}, {0.005, 0.03}, {0.005, 0.01}, {0.003, 0.01}});
    const std::string four_mm = "its 0.157 in (4.00 mm) holes";
    const std::string off_the_face = four_mm + ", 3 a row, do not lie whole on one face of its outside: the row moved "
                                               "clear of the end, step or groove it runs into would let them be cut";
    struct Case {
        std::string what;
        MadePart part;
        std::vector<PartHole> holes;
        // Empty means that the part can be made and faces must come out.
        std::optional<std::string> fault;
    };
    // At the 20 mm bore a 4 mm hole takes 2 asin(2/20) = 11.48°. Forty a row leave 9° each and
    // meet, while 31 leave 11.61° and do not. Flat bottoms 5 mm from the axis take 2 atan(2/5) =
    // 43.6°, so nine at 40° meet and eight at 45° do not. The shallowest depth follows from the
    // curve of the wall: 25 - sqrt(25² - 2²) = 0.0801 mm, just over the 0.0800 mm tried.
    const std::vector<Case> cases = {
        {"forty 4 mm holes round a 40 mm bore", tube, {solids::hole(z, 0.004, 40)},
         four_mm + ", 40 a row, meet one another at the bore: fewer or smaller screws or pins a row would part them"},
        {"thirty-one leave a gap", tube, {solids::hole(z, 0.004, 31)}, std::nullopt},
        {"a second row across the first", tube, {solids::hole(z, 0.004, 3), solids::hole(z + 0.003, 0.004, 3)},
         four_mm + " of two rows meet one another: rows farther apart, or fewer or smaller screws or pins a row, "
                   "would part them"},
        // Staggered, these miss one another, but rows closer than a hole is
        // wide leave no line along the tube clear of them for the seam.
        {"two staggered rows of 24 3.2 mm apart", tube,
         {solids::hole(z, 0.004, 24), solids::hole(z + 0.0032, 0.004, 24, std::nullopt, std::numbers::pi / 24)},
         "two of its hole rows lie closer along the axis than a hole is wide and leave no line along it clear of "
         "their holes: rows a hole's width apart would"},
        {"nine blind holes 15 mm deep meet near the axis", bulkhead, {solids::hole(0.015, 0.004, 9, 0.015)},
         four_mm + ", 9 a row, meet one another at their bottoms: fewer or smaller screws or pins a row, or less "
                   "engagement, would part them"},
        {"eight part", bulkhead, {solids::hole(0.015, 0.004, 8, 0.015)}, std::nullopt},
        {"holes at the port's end reaching past the well's wall", ported, {solids::hole(0.01, 0.004, 4, 0.016)},
         four_mm + " break into another of its surfaces (a bore, well or groove): less engagement, a smaller screw "
                   "or pin, or that surface moved clear, would part them"},
        {"shallower ones stop clear of it", ported, {solids::hole(0.01, 0.004, 4, 0.014)}, std::nullopt},
        // The sides of a 4 mm hole leave the 25 mm wall 0.08 mm in.
        {"blind bottom outside the wall", tube, {solids::hole(z, 0.004, 3, 0.00008)},
         four_mm + " are 0.003150 in (0.0800 mm) deep, too shallow to enter its outside whole (they need at least "
                   "0.003159 in (0.0802 mm)): fewer or smaller screws or pins a row, or the bore or well behind them "
                   "moved clear, would let them go deeper"},
        {"span past the tube's end", tube, {solids::hole(0.099, 0.004, 3)}, off_the_face},
        {"station beyond the part", tube, {solids::hole(0.2, 0.004, 3)}, off_the_face},
        {"one row cut, one not", tube, {solids::hole(z, 0.004, 2), solids::hole(0.2, 0.004, 3)}, off_the_face},
        // A hole whose edge comes within a reader's tolerance of a face's end
        // would leave no valid solid.
        {"span a picometre short of the tube's end", tube, {solids::hole(0.098 - 1e-12, 0.004, 3)}, off_the_face},
        {"across a step in the bore", stepped, {solids::hole(z, 0.004, 3)},
         four_mm + ", 3 a row, do not come out whole on one face of its bore: the row moved clear of the step or "
                   "groove there would let them be cut"},
        {"no diameter", tube, {solids::hole(z, 0, 3)}, "a row of 3 holes has no diameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadePart part = c.part;
        part.holes = c.holes;
        StepWriter w;
        const PartFaces solid = write_part_faces(w, part);
        EXPECT_EQ(solid.fault, c.fault);
        // Faces and a fault exclude each other, so one row that cannot be cut empties the whole
        // list, even if another row could be.
        EXPECT_EQ(solid.faces.empty(), c.fault.has_value());
        // solid_fault takes no writer, and must give the same wording as the writing call so that
        // a part can be checked beforehand.
        EXPECT_EQ(solid_fault(part), c.fault);
    }
}

// Where neighbouring holes start to meet, the writer refuses them as a
// plain search finds them meeting: a row round a bore, blind holes near
// the axis, a second row closing up on the first along it.
TEST(StepSolid, HolesMeetWhereASearchFindsThemMeeting) {
    const double pi = std::numbers::pi;
    struct Case {
        std::string what;
        bool blind;
        std::uint32_t count;
        double second_row;  // the stagger's distance along the axis; 0 for one row
    };
    // The cases come in pairs either side of touching: 31 and 32 holes against the 11.48° one
    // takes at the bore, 8 and 9 blind ones, and rows 4.1 and 3.9 mm apart for holes 4 mm wide.
    const std::vector<Case> cases = {
        {"31 round a 40 mm bore", false, 31, 0},      {"32 round it", false, 32, 0},
        {"8 blind to 5 mm from the axis", true, 8, 0}, {"9 of them", true, 9, 0},
        {"two rows of 24, 4.1 mm apart", false, 24, 0.0041}, {"3.9 mm apart", false, 24, 0.0039},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 4 mm holes: through a 20–25 mm wall, or 15 mm into a 20 mm bulkhead.
        MadePart part = c.blind ? solids::named("fwd", {{0, 0}, {0.02, 0}, {0.02, 0.03}, {0, 0.03}})
                                : solids::tube_part(0.02, 0.025, 0.1);
        const double z = c.blind ? 0.015 : 0.05;
        const std::optional<double> depth = c.blind ? std::optional(0.015) : std::nullopt;
        part.holes = {solids::hole(z, 0.004, c.count, depth)};
        if (c.second_row > 0) part.holes.push_back(solids::hole(z + c.second_row, 0.004, c.count, depth));
        // A blind hole ends 20 - 15 = 5 mm from the axis. For a through hole 0 lies inside the
        // bore, so the bottom plays no part in the search.
        const double bottom = c.blind ? 0.005 : 0;
        const double r_in = c.blind ? 0 : 0.02, r_out = c.blind ? 0.02 : 0.025;
        const solids::RadialHole first{0, z, 0.002, bottom};
        // The holes of a row are evenly spaced, so the first and its neighbour one pitch away
        // stand for the whole row. The result is below zero where the two overlap.
        double least = solids::deepest_into(first, {2 * pi / c.count, z, 0.002, bottom}, r_in, r_out);
        // The second row starts at the same angle as the first, so its nearest hole is the one
        // straight along the axis, at angle 0.
        if (c.second_row > 0) least = std::fmin(least, solids::deepest_into(first, {0, z + c.second_row, 0.002, bottom}, r_in, r_out));
        // The search is numerical, so a result within a micrometre of touching would not settle
        // which answer is right. This tests the chosen case, not the writer.
        ASSERT_GT(std::fabs(least), 1e-6) << "a case too near touching for the search";
        EXPECT_EQ(solid_fault(part).has_value(), least < 0) << least;
    }
}

// Outlines no model holds: a circle or an edge next to nothing, an outline
// that crosses itself. They give no faces, and say why.
TEST(StepSolid, OutlinesThatMakeNoSolid) {
    struct Case {
        std::string what;
        std::vector<RzPoint> profile;
        std::optional<std::string> fault;
    };
    // The bow tie's slanted edges cross at radius 15 mm, height 5 mm. The folded lip's last edge
    // runs inwards at height 10 mm and cuts the outer wall at radius 20 mm. The last case keeps
    // the size limit honest: a radius of 1e-7 m is tiny but still makes a solid.
    const std::vector<Case> cases = {
        {"a disc with a 3 pm hole", {{3e-12, 0}, {0.02, 0}, {0.02, 0.01}, {3e-12, 0.01}},
         "a circle of its outline is next to nothing across"},
        {"a step 20 pm high",
         {{0.01, 0}, {0.02, 0}, {0.02, 0.01}, {0.015, 0.01}, {0.015, 0.01 + 2e-11}, {0.01, 0.01 + 2e-11}},
         "an edge of its outline is next to nothing long"},
        {"a bow tie", {{0.01, 0}, {0.02, 0.01}, {0.02, 0}, {0.01, 0.01}}, "its outline touches itself"},
        {"a lip folded back over the wall",
         {{0.01, 0}, {0.02, 0}, {0.02, 0.02}, {0.015, 0.02}, {0.015, 0.03}, {0.025, 0.03}, {0.025, 0.01}, {0.01, 0.01}},
         "its outline touches itself"},
        {"a disc with a 0.2 µm hole", {{1e-7, 0}, {0.02, 0}, {0.02, 0.01}, {1e-7, 0.01}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepWriter w;
        const PartFaces solid = write_part_faces(w, solids::named("part", c.profile));
        EXPECT_EQ(solid.fault, c.fault);
        EXPECT_EQ(solid.faces.empty(), c.fault.has_value());
    }
}

TEST(StepSolid, HoleSamplesFollowTheRadius) {
    // These fit 64 samples for each millimetre of hole radius, held between 128 and 640: 2.5 mm
    // gives 160, while 1 mm would give 64 and is raised, and 12 mm would give 768 and is cut.
    const std::vector<std::pair<double, std::size_t>> cases = {
        {0.001, 128}, {0.0025, 160}, {0.005, 320}, {0.01, 640}, {0.012, 640}};
    for (const auto& [rh, n] : cases) {
        SCOPED_TRACE(rh);
        MadePart tube = solids::tube_part(0.05, 0.06, 0.2);
        tube.holes = {solids::hole(0.1, 2 * rh, 1)};
        StepWriter w;
        write_part_faces(w, tube);
        const std::size_t at = w.data.find("B_SPLINE_CURVE_WITH_KNOTS(");
        ASSERT_NE(at, std::string::npos);
        // The text is taken from the record's name on, past its own id, so the only # signs left
        // are the control points.
        const std::string line = w.data.substr(at, w.data.find('\n', at) - at);
        // Three control points repeat to close the curve, hence n + 3, and the n + 7 knots count
        // from 0, so the last is n + 6.
        EXPECT_EQ(count_of(line, "#"), n + 3);
        EXPECT_THAT(line, HasSubstr(fmt::format(",{}.),.UNSPECIFIED.)", n + 6)));
    }
}

TEST(StepSolid, SeamClearOfTheHoles) {
    MadePart tube = solids::tube_part(0.016, 0.019, 0.1);
    StepWriter plain;
    write_part_faces(plain, tube);
    // With no holes the seam stays at angle 0, and the first point written is the bore's corner on
    // it.
    EXPECT_THAT(plain.data, HasSubstr("#1=CARTESIAN_POINT('',(16.,0.,0.));"));
    // Nine 1/4 in holes a quarter pitch (10°) from 0 in a 32 mm bore reach
    // 11.4° either side, across 0: the seam goes half-way to the next, 30°.
    tube.holes = {solids::hole(0.05, 0.00635, 9)};
    // π/18 is 10°, so the holes stand at 10°, 50° and so on. The first covers -1.4° to 21.4° and
    // the next begins at 38.6°, which puts the middle of the gap at 30°.
    tube.holes[0].start = std::numbers::pi / 18;
    StepWriter moved;
    EXPECT_EQ(write_part_faces(moved, tube).fault, std::nullopt);
    // 16 cos 30° = 13.856 and 16 sin 30° = 8. The placement's reference direction must turn by the
    // same angle, or the circles would not start at their vertices.
    EXPECT_THAT(moved.data, HasSubstr("#1=CARTESIAN_POINT('',(13.856406461,8.,0.));"));
    EXPECT_THAT(moved.data, HasSubstr("DIRECTION('',(0.866025404,0.5,0.));"));
}

TEST(StepSolid, ApexesCloseConesAndDomes) {
    // A cone to a point, and a dome whose arc ends on the axis.
    for (const MadePart& part : {solids::cone_part(), solids::dome_part()}) {
        SCOPED_TRACE(part.key);
        StepWriter w;
        // An outline corner on the axis has no circle, so these shapes must close at a point
        // without the next-to-nothing circle fault that a tiny radius brings.
        const PartFaces solid = write_part_faces(w, part);
        EXPECT_EQ(solid.fault, std::nullopt);
        EXPECT_THAT(w.data, HasSubstr("VERTEX_POINT"));
    }
    StepWriter w;
    write_part_faces(w, solids::dome_part());
    // The dome's arc must come out as a true sphere surface, not as a run of cones or a spline.
    EXPECT_THAT(w.data, HasSubstr("SPHERICAL_SURFACE("));
}

}  // namespace
}  // namespace vessora
