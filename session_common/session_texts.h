// Texts that both engines give, defined once.
#pragma once

// Refusals of the lifecycle.
inline constexpr const char* kUseCloseFirst = "Use CloseGPS() first";
inline constexpr const char* kUseInitFirst = "Use InitializeGps() first";

// A message log or summary file that could not be written (its name).
inline constexpr const char* kCannotWriteOutput = "Error: Unable to write %s (disk probably full)";
