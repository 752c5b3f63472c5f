// Reads STEP files with OpenCASCADE and prints, one line per file, what an
// outside CAD kernel makes of them:
//   FILE solids=N shells=N closed=0|1 free_edges=N valid=0|1 volume=V
// V in cubic millimetres (the reader converts inch files). A file that does
// not read prints "FILE unreadable". With --no-volume first, the volume is
// left out of every line. Used by the STEP tests.
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include <string_view>

#include <fmt/format.h>

int main(int argc, char** argv) {
    const bool volume = !(argc > 1 && std::string_view(argv[1]) == "--no-volume");
    for (int i = volume ? 1 : 2; i < argc; ++i) {
        STEPControl_Reader reader;
        if (reader.ReadFile(argv[i]) != IFSelect_RetDone || reader.TransferRoots() == 0) {
            fmt::print("{} unreadable\n", argv[i]);
            continue;
        }
        const TopoDS_Shape shape = reader.OneShape();
        int solids = 0;
        for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
        int shells = 0;
        bool closed = true;
        for (TopExp_Explorer e(shape, TopAbs_SHELL); e.More(); e.Next()) {
            ++shells;
            closed = closed && BRep_Tool::IsClosed(e.Current());
        }
        // An edge that bounds one face only, seams and degenerate edges aside.
        TopTools_IndexedDataMapOfShapeListOfShape faces_of;
        TopExp::MapShapesAndUniqueAncestors(shape, TopAbs_EDGE, TopAbs_FACE, faces_of);
        int free_edges = 0;
        for (int k = 1; k <= faces_of.Extent(); ++k) {
            const TopoDS_Edge& edge = TopoDS::Edge(faces_of.FindKey(k));
            if (faces_of.FindFromIndex(k).Extent() < 2 && !BRep_Tool::Degenerated(edge) &&
                !BRep_Tool::IsClosed(edge, TopoDS::Face(faces_of.FindFromIndex(k).First()))) {
                ++free_edges;
            }
        }
        const bool valid = BRepCheck_Analyzer(shape).IsValid();
        fmt::print("{} solids={} shells={} closed={} free_edges={} valid={}", argv[i], solids, shells, closed ? 1 : 0,
                   free_edges, valid ? 1 : 0);
        if (volume) {
            // Gauss points on each face: within 1e-8 of the adaptive
            // integration on every preset's parts, and a fortieth of its time
            // on a tube with holes.
            GProp_GProps props;
            BRepGProp::VolumeProperties(shape, props, true);
            fmt::print(" volume={}", props.Mass());
        }
        fmt::print("\n");
    }
    return 0;
}
