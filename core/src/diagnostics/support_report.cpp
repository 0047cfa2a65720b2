/*
 * Assembles the report as one string in reading order: title, header lines, self-check, log.
 */
#include "diagnostics/support_report.h"

#include "diagnostics/redact.h"

namespace bm::diagnostics {

std::string support_report_text(const std::vector<ReportHeader>& headers, const CheckList& checks,
                                const std::vector<std::string>& log_lines,
                                const SecretMask& known) {
  std::string out = "Отчёт Brimsel для поддержки\n\n";
  for (const auto& [caption, value] : headers) out += caption + ": " + known.apply(value) + "\n";
  out += "\nСамопроверка\n";
  for (const auto& check : checks) {
    // A check without a message still gets its line, ending after the status.
    out += "- " + check.id + " [" + std::string(check_status_text(check.status)) + "] " +
           (check.message ? redact_secrets(*check.message, known) : std::string()) + "\n";
  }
  out += "\nЖурнал службы, последние " + std::to_string(log_lines.size()) + " строк\n";
  // Only known values are masked here; log_tail already applies the shape rules to the lines it
  // returns.
  for (const auto& line : log_lines) out += known.apply(line) + "\n";
  return out;
}

}  // namespace bm::diagnostics
