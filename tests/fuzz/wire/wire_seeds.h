// Well-formed inputs for the wire fuzz targets, made with the project's own encoders where the
// service has one and with the shared wire-byte helpers for what it only receives, so that the
// fuzzers start from frames the decoders accept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The seeds of a target named as in fuzz_targets.h without "fuzz_" (e.g. "monitor_frames").
std::vector<std::vector<std::uint8_t>> wire_seeds(const std::string& target);

// The names of every target.
std::vector<std::string> wire_fuzz_targets();
