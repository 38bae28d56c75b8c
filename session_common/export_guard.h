// The wrapper of every exported function of both engines: the call formats
// and parses in the "C" locale for its duration (a host may have set a
// decimal comma) and no exception leaves the library.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "platform/number_text.h"

// Runs `call` (returning i32) under the "C" locale. An exception becomes a
// failure code with its reason in the last-error text: -2 for memory, -4
// for anything else.
template <typename Call>
std::int32_t GuardedExport(Call call) {
  try {
    platform::CLocaleScope locale;
    return call();
  } catch (const std::bad_alloc&) {
    SetLastErrorText("Error: out of memory");
    return TALVO_ERR_ALLOC;
  } catch (const std::exception& e) {
    SetLastError("Error: internal failure: %s", e.what());
  } catch (...) {
    SetLastErrorText("Error: internal failure");
  }
  return TALVO_ERR_STATE;
}
