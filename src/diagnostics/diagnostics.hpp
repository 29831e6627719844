// Panic capture with crash.log, the diagnostics report, and the redaction of log lines that
// leave the core inside that report.
#pragma once

#include "diagnostics/panic.hpp"
#include "diagnostics/redact.hpp"
#include "diagnostics/report.hpp"
