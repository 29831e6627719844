// The one JSON layer of the core: a strict pull reader with positions, a value type, typed
// reading of records with fixed error texts, and compact and indented writers.
//
// Records are described once by a field list and then read and written generically:
//
//     struct VaultInfo { std::string root; std::uint32_t note_count = 0; };
//     KORVANE_JSON_RECORD(VaultInfo, json::record<VaultInfo>("VaultInfo",
//         json::field("root", &VaultInfo::root),
//         json::field("noteCount", &VaultInfo::note_count)));
//
//     auto info = json::read_text<VaultInfo>(text);   // errors end in " at line L column C"
//     auto same = json::read_value<VaultInfo>(value); // errors without a position
//     std::string out = json::to_string(*info);       // {"root":..,"noteCount":..}
//
// Reading starts from a default-constructed record, so a field marked `json::defaulted` (or
// every field, with `.with_defaults()`) keeps its member initialiser when its key is missing.
// A std::optional field reads null as absent and may always be missing.
#pragma once

#include "base/json/codecs.hpp"
#include "base/json/error.hpp"
#include "base/json/error_texts.hpp"
#include "base/json/reader.hpp"
#include "base/json/record.hpp"
#include "base/json/sources.hpp"
#include "base/json/typed.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
