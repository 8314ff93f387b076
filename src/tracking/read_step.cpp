/*
 * Takes one page read through the notices and the club record. before_apply clears old sticky
 * notices and shows the early notices, returning a ProgressShown. The caller passes that value
 * into apply_read, which applies the read under the store lock, writes the log line, announces the
 * result and hides the progress notice if nothing replaced it. The caller's ReadNoticeState is
 * passed through both calls.
 */
#include "tracking/read_step.hpp"

#include "base/tracking_log.hpp"
#include "tracking/apply.hpp"

namespace kv::tracking {

namespace {

namespace r = scan::reads;

// Set pages and pack or purchase grids keep the current sticky notices; every other read clears
// them.
bool keeps_notices(const scan::ScreenRead& read) {
  if (std::holds_alternative<r::Set>(read)) return true;
  const auto* cards = std::get_if<r::Cards>(&read);
  return cards && (cards->source == "pack" || cards->source == "bought");
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

ProgressShown before_apply(const ReadStepEnv& env, ReadNoticeState& state, const scan::ScreenRead& read,
                           const ReadView& view) {
  // A new page ends the sticky notices of the one before.
  if (!keeps_notices(read)) env.app.hide_toast_unless_timed();
  // The callback is called only for the auto-complete question and only when it is set; otherwise
  // the name is empty.
  const std::string set_name = std::holds_alternative<r::AutoCompleteQuestion>(read) && env.current_set_name
                                   ? env.current_set_name()
                                   : std::string();
  return notices_before_apply(env.app, state, read, view, set_name, mono_now());
}

std::string read_log_line(std::string_view read_text, const std::optional<gallery::PageChanged>& report) {
  std::string line(read_text);
  // The line is the read text, an arrow, then the report's set name, kind and counts, or a note
  // that the page is not known.
  if (!report) return line + " \u2192 not a known Gallery page";
  return line + " \u2192 " + report->set_name + " (" + report->kind + ") verified=" + bool_text(report->verified) +
         " cards=" + std::to_string(report->cards_read) + " identified=" + std::to_string(report->identified) +
         " ambiguous=" + std::to_string(report->ambiguous) + " facts=" + std::to_string(report->facts_changed);
}

AppliedRead apply_read(const ReadStepEnv& env, ReadNoticeState& state, scan::ScreenRead read, const ReadView& view,
                       const ProgressShown& progress, std::optional<u32> balance) {
  AppliedRead out;
  // These reads never reach the store: applied stays false and no log line is written.
  if (std::holds_alternative<r::AutoCompleteQuestion>(read) || std::holds_alternative<r::Other>(read) ||
      !view.auto_scan)
    return out;
  out.applied = true;
  const std::string read_text = scan::describe_screen_read(read);
  const auto& data_dir = env.app.data_dir();

  std::optional<gallery::PageChanged> purchase;
  {
    // Purchase confirmation and applying share one lock scope, which closes before any log line,
    // notice or event.
    auto s = env.store.lock();
    if (balance) purchase = confirm_purchase_by_coins(*s, *balance);
    out.report = apply_screen_read(*s, std::move(read));
  }

  // The purchase is announced before the read's own log line and report.
  if (purchase) {
    state.last_purchase_notice_at = mono_now();
    std::string impacts;
    for (const auto& impact : purchase->impacts) {
      if (!impacts.empty()) impacts += ", ";
      // For example, two impacts give "Set A +2, Set B +1".
      impacts += impact.set + " +" + std::to_string(impact.gain);
    }
    append_tracking_log(data_dir, "purchase confirmed by the coins \u2192 " + purchase->set_name + " " + impacts);
    purchase_notice(env.app, *purchase);
    gallery::emit_page_changed(env.app, *purchase);
  }

  append_tracking_log(data_dir, read_log_line(read_text, out.report));
  if (!out.report) return out;
  const gallery::PageChanged& report = *out.report;
  const MonoTime now = mono_now();
  // Runs even with the game out of view, so the remembered impacts stay current.
  out.repeat = impacts_repeat(state, report, now);
  // Only reports with a set key are handed to keep_report.
  if (!report.set_key.empty() && env.keep_report) env.keep_report(report);
  if (view.in_view) notices_after_apply(env.app, state, report, view, out.repeat, now);
  // The progress notice has done its work unless another notice took its place.
  if (progress.shown && env.app.notice_counter() == progress.counter) env.app.hide_toast_unless_timed();
  // The page-changed event is emitted whether or not the game is in view.
  gallery::emit_page_changed(env.app, report);
  return out;
}

}  // namespace kv::tracking
