// The closure layout records' JSON, made once for every module that reads or
// writes a layout.
#include "engine/closure_layout.hpp"

namespace vessora {

template struct OutOfLine<ClosureLayout>;
template struct json::RecordCodec<ThrustRingLayout>;
template struct json::RecordCodec<CarriedNozzle>;
template struct json::RecordCodec<RetainerLayout>;
template struct json::RecordCodec<GraphiteLayout>;
template struct json::RecordCodec<ClosureGeometry>;
template struct json::RecordCodec<ScrewLayout>;
template struct json::RecordCodec<ThreadLayout>;
template struct json::RecordCodec<ClosureLayout>;

}  // namespace vessora
