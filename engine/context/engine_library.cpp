/*
 * Holds the one engine library object and hands out a reference to it.
 */
#include "engine/context/engine_library.h"

namespace {

EngineLibrary g_library;

}  // namespace

EngineLibrary& TheEngineLibrary() { return g_library; }
