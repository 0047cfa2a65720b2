#pragma once

// What a user hands to the organisation's support, and the log lines the
// device sends with its diagnostics: the tail of the service's log files and
// the report text, with every secret masked.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/doctor_check.h"
#include "diagnostics/secret_mask.h"

namespace bm::diagnostics {

// Bytes read from the end of each log file, at most.
inline constexpr size_t kLogTailBytes = 262144;
// Log lines both callers take.
inline constexpr size_t kLogTailLines = 500;

// The last `max_lines` non-blank lines of the files with the extension "log"
// directly inside `dir`, oldest first, each passed through redact_secrets.
// Files go oldest first by modification time (equal times by path); of each
// only its last 256 KiB are read, without the partial line they begin with.
// Lines split at line feeds (a carriage return before one is dropped);
// invalid UTF-8 becomes U+FFFD. Only regular files are read, never through a
// link, and none past the size it had when opened. Every failure gives fewer
// lines: a folder, link, device, pipe or file that cannot be read gives none.
// Blocks on file input.
// The lines between a PEM block's BEGIN and END lines become "<скрыто>".
// `known`'s secrets are masked in every line before its shapes are.
std::vector<std::string> log_tail(const std::filesystem::path& dir, size_t max_lines,
                                  const SecretMask& known = {});

// One (caption, value) line of the report's head.
using ReportHeader = std::pair<std::string, std::string>;

// The report: its title, the header lines, the self-check with each message
// redacted, and the log lines as given. Every line ends in a line feed.
// `known`'s secrets are masked in the whole text, header values and log
// lines included, each check message's before its shapes are.
std::string support_report_text(const std::vector<ReportHeader>& headers, const CheckList& checks,
                                const std::vector<std::string>& log_lines,
                                const SecretMask& known = {});

}  // namespace bm::diagnostics
