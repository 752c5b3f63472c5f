// STEP AP242 models of the made parts: the entity writers of the data
// section, the exact solid of a revolved part with its radial hole rows,
// and the whole file around it.
//
// A part is a closed (r, z) profile swept about the z axis. Each segment
// becomes a plane, cylinder, cone, torus or sphere face; each profile vertex
// sweeps a full circle; each hole gets a cylinder wall (and a plane bottom
// when blind) bounded by closed cubic B-splines where it meets the walls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/geometry.hpp"
#include "engine/util.hpp"

namespace vessora {

struct NumberedPart;

// ---------------------------------------------------------------- entity writers

// The data section being written. Every length given in metres is
// multiplied by `scale` on writing; directions and parameters are not.
struct StepWriter {
    std::string data;          // "#{id}={entity};\n" lines so far
    std::uint64_t next_id = 1;
    double scale = 1000;       // 1000: millimetres; 39.37007874015748: inches
};

// A vertex whose VERTEX_POINT is written, with its point in metres.
struct StepVertex {
    std::uint64_t id = 0;
    double x = 0, y = 0, z = 0;
};

// One edge of a loop and whether the loop runs along it.
struct OrientedEdge {
    std::uint64_t edge = 0;
    bool forward = true;
};

struct Point3 {
    double x = 0, y = 0, z = 0;
};

// A STEP string: between apostrophes, apostrophes and backslashes doubled,
// every character outside U+0020..U+007E one "_".
std::string step_string(std::string_view text);
// A string of the file's header: the first 256 characters of `text`, the
// most the header's attributes hold (STRING(256)), as `step_string`.
std::string step_header_string(std::string_view text);
// A STEP real: fixed with nine decimals, trailing zeros cut, the point kept
// ("12.", "0.5"); a zero from below is "0.".
std::string step_real(double x);

// Appends "#{id}={entity};" and gives the id.
std::uint64_t write_entity(StepWriter& w, std::string_view entity);

std::uint64_t write_cartesian_point(StepWriter& w, Point3 p);
// The unit vector along `v`.
std::uint64_t write_direction(StepWriter& w, Point3 v);
// A placement at `at` (scaled) with its axis and reference directions.
std::uint64_t write_placement(StepWriter& w, Point3 at, Point3 axis, Point3 ref);
// The straight edge from `a` to `b`; gives the edge.
std::uint64_t write_line_edge(StepWriter& w, const StepVertex& a, const StepVertex& b);
// A full circle starting and ending at `vertex`, which the caller put at
// centre + radius × ref; gives the edge.
std::uint64_t write_circle_edge(StepWriter& w, Point3 centre, Point3 axis, Point3 ref, double radius,
                                std::uint64_t vertex);
// The closed uniform cubic B-spline through the closed list `points`,
// starting and ending at `vertex` (which lies at points[1]); gives the edge.
std::uint64_t write_bspline_edge(StepWriter& w, std::span<const Point3> points, std::uint64_t vertex);
// ORIENTED_EDGEs, their EDGE_LOOP and a FACE_OUTER_BOUND or FACE_BOUND;
// gives the bound.
std::uint64_t write_face_bound(StepWriter& w, std::span<const OrientedEdge> edges, bool outer);
std::uint64_t write_advanced_face(StepWriter& w, std::span<const std::uint64_t> bounds, std::uint64_t surface,
                                  bool same_sense);

// ---------------------------------------------------------------- the solid

// The profile as the models take it: a point within 1e-12 m of the one
// before it (the last compared with the first too) is dropped, so that no
// edge has zero length.
std::vector<RzPoint> distinct_profile_points(std::span<const RzPoint> profile);

// The faces of one part's solid, in the order the shell lists them, every
// hole row among them. A part that makes no valid solid (an outline with a
// circle, an edge or a gap next to nothing, a hole row that cannot be cut
// whole, holes that meet one another or break into another of its
// surfaces, or faces that do not close) has no faces and says why in
// `fault`, a clause for a sentence that names what to change ("its outline
// touches itself").
struct PartFaces {
    std::vector<std::uint64_t> faces;
    std::optional<std::string> fault;
};

// Writes the part's solid into the data section: the profile's vertices
// and circles, the hole rows, then the faces of the profile.
//
// A hole row is cut only where its wall is a cylinder segment with a face
// of its own that holds the whole hole, 1e-7 m clear of the face's ends; a
// blind hole as deep as the wall goes through it, and one too shallow to
// enter the outer wall whole is a fault, as is any row that cannot be cut:
// no model leaves a row out. Holes closer than 1e-7 m to one another make
// no solid. Every swept face has its seam
// at the part's angle, clear of every hole (0 when no hole crosses it);
// a face whose holes leave no such angle (two staggered rows, say) is cut
// into bands between its rows, each with its seam between its own holes.
PartFaces write_part_faces(StepWriter& w, const MadePart& part);

// Why the part makes no valid solid, as `fault` says it; none when it makes one.
std::optional<std::string> solid_fault(const MadePart& part);

// The sentence that refuses every export of parts one cannot make (the
// package, the drawings, the models, meshes and profiles): "{name} ({part
// number}) makes no valid STEP solid: {fault}. Nothing was written; change
// the sizes that shape that part."
std::string unmade_part_sentence(const NumberedPart& part, std::string_view fault);

// That sentence for the first of the numbered parts with a model that makes
// no valid solid; none when every one makes one.
std::optional<std::string> unmade_part_refusal(std::span<const NumberedPart> numbered);

// ---------------------------------------------------------------- the file

// The author written into STEP headers; empty gives the default below.
inline constexpr std::string_view STEP_AUTHOR = "";
inline constexpr std::string_view STEP_DEFAULT_AUTHOR = "Vessora user";

struct StepFile {
    std::string text;
    std::optional<std::string> fault;  // as PartFaces: the text holds no solid then
};

// The whole ISO 10303-21 file of one part in millimetres or inches, stamped
// with the clock's UTC time. Plain ASCII with LF line ends.
StepFile write_step_file(const MadePart& part, bool inch, std::string_view description,
                         std::string_view part_number, Clock clock = system_nanos);

}  // namespace vessora
