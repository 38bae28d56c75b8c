#include "engine/context/fixed_static_ops.h"

#include "engine/context/engine_context.h"

namespace {

// Texts of the operations this build does not have yet.
constexpr char kNoStaticScan[] =
    "Fixed static processing is not available yet: this build cannot scan for static sessions";
constexpr char kNoFixed[] =
    "Fixed static processing is not available yet: this build cannot solve static sessions";

// One stand-in per text: the text into the run's failure record.
template <const char* Text>
std::int32_t NotAvailable(EngineContext& ctx) {
  ctx.failure.SetText(Text);
  return kOperationNotAvailable;
}

}  // namespace

FixedStaticOperations DefaultFixedStaticOperations() {
  FixedStaticOperations ops{};
  ops.StaticScan = NotAvailable<kNoStaticScan>;
  ops.FixedProcessAll = NotAvailable<kNoFixed>;
  ops.FixedKinematicEpochs = NotAvailable<kNoFixed>;
  ops.FixedUpdatePosition = NotAvailable<kNoFixed>;
  return ops;
}
