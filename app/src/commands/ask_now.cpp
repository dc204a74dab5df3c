// The ask pipeline: one request checked, read by the interpreter (or handed to the model), carried out and
// recorded on the tab it was asked on. The tabs mutex is held only in short spells until the general path, and
// never while the model or a query runs.
#include <chrono>
#include <mutex>
#include <utility>

#include "commands/apply.hpp"
#include "commands/ask.hpp"
#include "commands/ask_families.hpp"
#include "commands/ask_facts.hpp"
#include "commands/assistant.hpp"
#include "commands/cancels.hpp"
#include "commands/duplicates.hpp"
#include "commands/fetch.hpp"
#include "commands/sql_answers.hpp"
#include "commands/tidy.hpp"
#include "commands/view.hpp"
#include "engine/memory.hpp"
#include "hints/classify.hpp"
#include "hints/extract.hpp"
#include "hints/percent.hpp"
#include "interpret/followup.hpp"
#include "interpret/interpret.hpp"
#include "interpret/steps.hpp"
#include "llm/sql_text.hpp"
#include "nl/answer.hpp"
#include "replies/wording.hpp"
#include "state/op.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"

namespace zarnu::commands {

namespace {

// Called for each tagged outcome; null is never stored here, since the setter below puts the
// default back in its place.
TraceSink sink = &trace::record;

std::unexpected<Failure> cancelled() {
  return std::unexpected(cancelled_failure());
}

// The model while this request borrows it: back in the workspace after each use and on every way out.
class Loan {
 public:
  explicit Loan(AppState& st) : st_(st) {}
  ~Loan() { give(); }
  Loan(const Loan&) = delete;
  Loan& operator=(const Loan&) = delete;

  // Loads the model when the workspace has none; a model that cannot be had leaves the request without one.
  void borrow(const Flag& flag) {
    if (auto model = take_llm(st_)) model_.emplace(std::move(*model));
    arm(flag);
  }
  void take(const Flag& flag) {
    model_ = take_loaded(st_);
    arm(flag);
  }
  void give() {
    // Does nothing when no model is held, so the destructor may follow an explicit give.
    if (!model_) return;
    // The flag belongs to this request. It is detached before the model goes back, so that a
    // cancel of this request cannot stop the next user's work.
    model_->set_stop(nullptr);
    put_back(st_, std::move(*model_));
    // A moved-from optional still counts as full. Without the reset the destructor would put an
    // emptied model into the workspace.
    model_.reset();
  }
  std::optional<llm::Llm>& model() { return model_; }

 private:
  void arm(const Flag& flag) {
    if (model_) model_->set_stop(flag);
  }
  AppState& st_;
  std::optional<llm::Llm> model_;
};

// The intents answered by their own families rather than by the planned answer alone.
bool family_kind(const nl::Intent& intent) {
  const std::string_view tag = intent.tag();
  // A pivot with only a row or only a column is not a family and takes the planned route.
  if (const auto* pivot = intent.get_if<nl::Intent::Pivot>()) return pivot->row && pivot->col;
  for (std::string_view kind : {"clear_filters", "undo", "redo", "add", "rogue", "fix_rogue", "tidy", "redact",
                                "redact_rule", "redact_columns"})
    if (tag == kind) return true;
  return false;
}

std::optional<replies::AskChartOut> chart_out(const std::optional<nl::ChartReq>& chart) {
  if (!chart) return std::nullopt;
  return replies::AskChartOut{chart->col, chart->measure, chart->agg, chart->kind, chart->split};
}

// The request's trace: filled as the request goes, handed over once when an outcome is tagged.
struct Trace {
  trace::Record record;
  std::chrono::steady_clock::time_point start;
  // Moves the record out, so it can be called once per request; a path that returns without
  // calling it leaves no trace.
  void done(std::string tag) {
    record.tag = std::move(tag);
    record.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    sink(std::move(record));
  }
};

// The hinted column counts only when it equals a schema column exactly; otherwise the answer is
// not narrowed to a column.
std::optional<std::string> named_column(const hints::Hints& hints, const nl::Schema& schema) {
  if (!hints.col) return std::nullopt;
  for (const auto& column : schema.columns)
    if (column == *hints.col) return column;
  return std::nullopt;
}

}  // namespace

void set_trace_sink(TraceSink s) {
  sink = s ? s : &trace::record;
}

std::expected<replies::AskOut, Failure> ask_now(AskCall call, AppState& st) {
  // The size is tested on the text as typed, before trimming, so surrounding spaces count towards
  // the limit.
  if (call.question.size() > REQUEST_BYTES)
    return std::unexpected(Failure(Failure::Kind::too_large, "Please shorten this request to 16 KB or less."));
  std::string request(text::trim_space(call.question));
  if (request.empty()) return std::unexpected(Failure("Ask me something about this file."));

  ZARNU_PROPAGATE(settle_tab_view(st, call.tab));
  auto facts = ask_facts(st, call.tab);
  ZARNU_PROPAGATE(facts);
  // The SQL is copied out under the mutex, and the queries below run from this copy without it.
  // Later changes to the tab do not alter the relation used here.
  std::string relation;
  {
    std::lock_guard lock(st.mutex);
    Tab* tab = st.tabs.find(call.tab);
    if (!tab) return std::unexpected(Failure(Failure::Kind::not_found, TAB_CLOSED));
    auto rel = view_relation(*tab);
    ZARNU_PROPAGATE(rel);
    relation = std::move(rel->sql);
  }
  auto opened = facts->conn.share();
  if (!opened) return std::unexpected(Failure(replies::err(opened.error())));
  engine::Connection con = std::move(*opened);

  CancelScope scope(st.cancels, "ask", con);
  const Flag flag = scope.flag();
  auto values = category_values_for(st, *facts);
  // A cancel can surface as an ordinary query error, so the flag decides which failure is
  // reported. The check after it catches a cancel that came while the values were gathered
  // successfully.
  if (!values) return std::unexpected(or_cancelled(*flag, std::move(values.error())));
  if (scope.cancelled()) return cancelled();
  const nl::Schema schema = ask_schema(*facts, *values, true);

  // From here on the rewritten text is the request: the shortcuts, the interpreter and the trace
  // see it in place of what was typed.
  if (call.prior_question)
    if (auto rewritten = nl::value_followup(request, *call.prior_question, schema)) request = std::move(*rewritten);

  // A step arrives with its intent decided, so the shortcuts that read the text are skipped. Their
  // order matters: the first that answers ends the request.
  if (!call.step) {
    if (auto mode = hints::duplicate_question(request)) {
      scope.finish();
      const hints::Hints found = hints::extract(request, schema);
      return duplicates_answer(con, relation, schema.columns, named_column(found, schema), *mode);
    }
    if (auto query = hints::percent_sql(request, schema)) {
      auto reply = sql_answer(con, relation, *query);
      // The engine drops an interrupt that falls between the answer's statements, so the flag is read here too.
      if (scope.cancelled()) return cancelled();
      // A failed percentage query is not reported; the request goes on to the readings below.
      if (reply) return std::move(*reply);
    }
    auto sentences = nl::steps(request);
    // Splitting needs at least two sentences, each a question or one with a recognised action. If
    // one of three sentences is neither, the whole text stays a single request.
    if (sentences.size() >= 2) {
      bool all = true;
      for (const auto& sentence : sentences)
        if (!nl::is_question(sentence) && !hints::extract(sentence, schema).action) {
          all = false;
          break;
        }
      if (all) {
        scope.finish();
        return ask_steps(replies::say_steps(std::move(sentences)), call.tab, st);
      }
    }
  }

  Loan loan(st);
  loan.borrow(flag);
  if (scope.cancelled()) return cancelled();

  Trace trace;
  // The clock starts after the model was borrowed, so the time taken to load it is not part of the
  // recorded duration.
  trace.start = std::chrono::steady_clock::now();
  {
    const hints::Hints found = hints::extract(request, schema);
    if (found.action) trace.record.hint_action = std::string(*found.action);
  }
  // Starts as an error with no text, which each branch below replaces.
  std::expected<nl::Intent, std::string> intent = std::unexpected(std::string());
  if (call.step) {
    intent = *call.step;
  } else if (!loan.model()) {
    intent = std::unexpected(std::string("The assistant is not available right now."));
  } else {
    // The model moves into a wrapper that notes its hits, and the loan is emptied so that it
    // cannot return a hollow model in the meantime. The cast that moves it back relies on the
    // wrapper still holding the very object put in here.
    trace::Watched chooser(std::make_unique<llm::Llm>(std::move(*loan.model())));
    loan.model().reset();
    std::optional<std::expected<nl::Intent, std::string>> followed;
    // The previous chart is tried first; only when the request does not follow on from it is it
    // interpreted afresh.
    if (call.prior_chart) followed = nl::chart_followup(request, schema, *call.prior_chart);
    intent = followed ? std::move(*followed) : nl::interpret(request, schema, chooser);
    trace.record.hits = std::move(chooser.hits);
    loan.model().emplace(std::move(*static_cast<llm::Llm*>(chooser.inner.get())));
  }
  // Returned before the queries and the recording, so the workspace has the model again while this
  // request carries on. Later stages take it anew.
  loan.give();
  if (scope.cancelled()) {
    // The scope is closed before the connection is used once more to free memory, so that this
    // last work lies outside the cancellable part.
    scope.finish();
    engine::shrink_memory(con);
    return cancelled();
  }

  trace.record.request = request;
  trace.record.columns = schema.columns.size();
  trace.record.handed_over = intent && intent->tag() == "unsupported";

  if (intent && intent->tag() == "unsupported") {
    loan.take(flag);
    std::optional<std::string> previous;
    // The remembered request is given only to a typed request, not to a plan's step. The lock
    // covers just this read and is gone before the model runs.
    if (!call.step) {
      std::lock_guard lock(st.mutex);
      if (Tab* tab = st.tabs.find(call.tab)) previous = tab->previous_request;
    }
    // Filled by the call below when the model proposes steps instead of an answer. With neither a
    // reply nor a plan the intent stays unsupported, and planning at the end words the answer.
    std::optional<std::vector<nl::Intent>> plan;
    auto reply = answer_with_sql(loan.model(), con, relation, request, schema.columns, schema, facts->rows, plan,
                                 previous ? std::optional<std::string_view>(*previous) : std::nullopt);
    loan.give();
    if (scope.cancelled()) {
      scope.finish();
      engine::shrink_memory(con);
      return cancelled();
    }
    if (reply) {
      scope.finish();
      trace.done("answered");
      return std::move(*reply);
    }
    if (plan && !plan->empty()) {
      auto steps = nl::copy_into_new(std::move(*plan), request);
      // A lone new column stays in this request and is carried out by the sheet family below. Any
      // other plan goes to the step runner, even one with a single step; two steps are tagged
      // "plan:2".
      if (steps.size() == 1 && steps.front().tag() == "add") {
        intent = std::move(steps.front());
      } else {
        scope.finish();
        trace.done("plan:" + std::to_string(steps.size()));
        return ask_steps(replies::make_steps(std::move(steps)), call.tab, st);
      }
    }
  }

  if (intent && intent->tag() == "ask_or_refuse") {
    loan.take(flag);
    std::optional<std::string> question;
    if (loan.model()) {
      auto written = loan.model()->write_sql(request, "view", schema.columns, schema);
      if (written) question = llm::clarifying(*written);
    }
    loan.give();
    // A question cut short by a cancel is no answer to show.
    if (scope.cancelled()) {
      scope.finish();
      engine::shrink_memory(con);
      return cancelled();
    }
    if (question) {
      // A question must offer a choice, measured by the column names found in its text. "Do you
      // mean price or cost?" names two and is shown; one that names fewer is dropped, and the
      // planned sentence is said as a refusal.
      std::size_t named = 0;
      for (const auto& column : schema.columns)
        if (question->find(column) != std::string::npos) ++named;
      if (named < 2) question.reset();
    }
    scope.finish();
    trace.done("asked_or_refused");
    if (question) return replies::AskOut::said(std::move(*question), true);
    return replies::AskOut::said(nl::plan(*intent).say, false);
  }

  // Holds references to the locals above, so these must not be replaced or moved from while a
  // family works.
  const FamilyCall family{con, relation, schema, *facts, request, trace.start, flag};
  Rewrites rewrites;
  if (intent) {
    // Must run before the lock below, because its column check takes the mutex itself.
    auto rewritten = rewrite_intent(family, st, call.tab, *intent);
    if (scope.cancelled()) {
      scope.finish();
      engine::shrink_memory(con);
      return cancelled();
    }
    if (rewritten)
      rewrites = std::move(*rewritten);
    else
      intent = std::unexpected(std::move(rewritten.error()));
  }
  // Answered before the lock is taken, which is why the tidy entry among the family kinds is not
  // reached from here. Nothing is recorded: the reply only opens a panel with the steps found.
  if (intent && intent->tag() == "tidy") {
    scope.finish();
    auto steps = tidy_steps(st, call.tab);
    ZARNU_PROPAGATE(steps);
    trace.done("panel:tidy");
    if (steps->empty())
      return replies::AskOut::said(
          "I checked every column and found nothing to tidy: no stray spaces, no numbers stored as text, no "
          "duplicate rows.",
          true);
    auto out = replies::AskOut::said("I found " + std::to_string(steps->size()) + " thing" +
                                         (steps->size() == 1 ? "" : "s") +
                                         " to tidy. Untick anything you want to keep, then apply.",
                                     true);
    out.ui = replies::UiOut{"tidy", tidy_json(*steps)};
    return out;
  }

  // Held from here to the return, so the checks, the recording and the chart's table see one
  // unchanged tab. The tab is looked up again, since it may have closed while the mutex was free.
  std::unique_lock lock(st.mutex);
  Tab* tab = st.tabs.find(call.tab);
  if (!tab) return std::unexpected(Failure(Failure::Kind::not_found, TAB_CLOSED));
  nl::Answer answer;
  if (intent) {
    answer = nl::plan(*intent);
    answer.say = rewritten_say(std::move(answer.say), rewrites);
    if (family_kind(*intent)) {
      const std::string_view kind = intent->tag();
      // The three redaction kinds share this prefix, and no other family kind begins with it.
      FamilyEnd end = kind.starts_with("redact") ? redaction_family(family, *tab, *intent)
                                                 : sheet_family(family, *tab, *intent, answer.say);
      scope.finish();
      if (end.tag) trace.done(std::move(*end.tag));
      return std::move(end.reply);
    }
  } else {
    // The interpreter's or the rewrite's sentence becomes the reply. No operation, chart or panel
    // is set on this path, so the code below only says it.
    answer.say = std::move(intent.error());
    answer.ok = false;
  }

  replies::AskOut out;
  std::string tag;
  if (answer.op) {
    // Reading the intent is sound here, because an operation exists only when planning ran on one.
    // A settled check ends the request with nothing recorded.
    if (auto settled = check_before_recording(family, *tab, *answer.op, *intent)) {
      scope.finish();
      if (settled->tag) trace.done(std::move(*settled->tag));
      return std::move(settled->reply);
    }
    // The kind is copied out before the operation is moved into the recording, as the tag needs it
    // afterwards.
    const std::string kind(state::kind_of(*answer.op));
    auto node = record(*tab, std::move(*answer.op));
    ZARNU_PROPAGATE(node);
    out.node = *node;
    tag = "op:" + kind;
  } else if (answer.chart) {
    tag = "chart";
  } else if (answer.ui) {
    tag = "panel:" + answer.ui->kind;
  } else {
    tag = answer.ok ? "said" : "refused";
  }
  // Stands apart from the chain above so that the table is computed after any recording and shows
  // the view as it then is. When no table can be made the chart is still sent, without rows or
  // SQL.
  if (answer.chart)
    if (auto table = chart_table(*tab, *answer.chart)) {
      out.table = std::move(table->first);
      out.sql = std::move(table->second);
    }
  scope.finish();
  trace.done(std::move(tag));
  out.say = std::move(answer.say);
  out.ok = answer.ok;
  out.chart = chart_out(answer.chart);
  if (answer.ui) out.ui = replies::UiOut{answer.ui->kind, answer.ui->value};
  return out;
}

}  // namespace zarnu::commands
