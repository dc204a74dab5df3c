#pragma once

// The bodies of the tab, grid, step, rejected-line, recipe, session and control commands, with their decoded
// arguments in the order the interface sends them and the application state last. Each answers its value or
// one sentence for the user. A body whose work has not been built yet answers `not_available`.
//
// Replies whose records are not defined yet are `Json` values until their bodies land.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "replies/records.hpp"
#include "replies/chart.hpp"
#include "replies/pivot.hpp"
#include "replies/summary.hpp"
#include "replies/date_plan.hpp"
#include "replies/totals.hpp"
#include "replies/saved_files.hpp"
#include "engine/anomalies.hpp"
#include "replies/bad_values.hpp"
#include "similar/group.hpp"
#include "batch/run.hpp"
#include "commands/batch.hpp"
#include "neardupes/groups.hpp"
#include "commands/join.hpp"
#include "commands/match.hpp"
#include "commands/reshape.hpp"
#include "commands/state.hpp"
#include "nl/chart_req.hpp"
#include "nl/intent.hpp"
#include "reshape/reshape.hpp"
#include "state/op.hpp"
#include "state/recipe.hpp"

namespace zarnu::commands {

template <class T>
using Result = std::expected<T, Failure>;
using Done = Result<void>;
using Json = nlohmann::ordered_json;

// A column name and its width in pixels, as the grid keeps it.
using Width = std::tuple<std::string, std::uint32_t>;

// "The command {name} is not available yet."
std::string not_available(std::string_view name);

// Files and tabs. Opening answers the new tab's number; callers that take the tabs mutex again find the tab by
// it, and name nothing when it was closed meanwhile.
Result<std::uint64_t> start_open(const std::string& path, AppState& st);
// The first look at a tab's finished load, with the tabs mutex held: whether the file has loaded, and its row
// count. The first time it finds the load done the tab takes the loaded columns as its headers.
std::pair<bool, std::uint64_t> ingest_done(Tab& tab);
// Whether the tab's load kept its file's cells for the pages (engine::PAGE_CELLS).
bool cells_kept(const Tab& tab);
Result<std::uint64_t> open_sheet(const std::string& path, const std::string& sheet, AppState& st);
Result<std::vector<std::string>> workbook_sheets(const std::string& path);
Result<std::string> open_sample(AppState& st);
Result<std::string> new_file(const std::optional<std::string>& path,
                             const std::optional<std::vector<std::string>>& headers, AppState& st);
Done switch_tab(std::size_t index, AppState& st);
Done move_tab(std::size_t from, std::size_t to, AppState& st);
Done close_tab(std::size_t index, AppState& st);

// Grid and view.
Result<replies::Status> status(AppState& st);
Result<replies::RowsOut> fetch_rows(std::uint64_t start, std::size_t count, AppState& st);
Result<replies::ColumnValuesOut> column_values(const std::string& col, std::optional<std::size_t> limit, AppState& st);
// The next cell holding the needle, or none when no cell holds it (and at once for an empty needle).
Result<std::optional<replies::FindOut>> find_cell(const std::string& needle, const std::optional<std::string>& col,
                                         std::int64_t from, bool backward, bool case_sensitive, AppState& st);
Result<replies::SearchOut> search_files(const std::string& needle, bool fuzzy, bool case_sensitive, AppState& st);

// Analysis.
Result<replies::SummaryOut> summarize(const std::string& col, const std::optional<std::string>& measure,
                                      const std::string& agg, AppState& st);
// One column's filled and numeric cells, sum and average, over the view with every filter.
Result<replies::TotalsOut> column_totals(const std::string& col, AppState& st);
// One aggregate per column (underlying name first), with the value picks on those columns taken off; no columns:
// every numeric column the column scan found.
Result<std::vector<std::pair<std::string, std::optional<double>>>> totals_row(const std::vector<std::string>& cols,
                                                                              const std::string& agg, AppState& st);
// Quality rows of the first 60 asked columns the view shows unmasked, under their shown names.
Result<std::vector<engine::Quality>> column_quality(const std::vector<std::string>& cols, AppState& st);
Result<replies::DatePlanOut> date_plan(const std::string& col, const std::optional<std::string>& reading,
                                       const std::string& pattern, AppState& st);
// A cross-table of the current view, at most 200 row labels by 40 column labels; `unpick` names columns whose
// value picks are lifted for this pivot.
Result<replies::PivotOut> pivot(const std::string& row_col, const std::string& col_col,
                                const std::optional<std::string>& measure, const std::string& agg,
                                const std::optional<std::vector<std::string>>& unpick, AppState& st);
// Two label columns and a measure proposed for the current view, with the facts on the columns examined;
// answered again from the tab until the view changes.
Result<replies::PivotPick> pivot_suggest(AppState& st);
// The pivot of the current view as filtered, up to 100,000 row labels by 1,000 column labels, saved in the form
// the destination's extension names once its label columns pass the personal-data guard. The router has
// refused an extension no pivot file has and checked the destination's write grant.
Done export_pivot(const std::string& dest, const std::string& row_col, const std::string& col_col,
                  const std::optional<std::string>& measure, const std::string& agg, bool include_personal,
                  AppState& st);
// The rows whose value in the column is bad for its kind, with reasons, at most 1,000; and the plan for turning
// the column into numbers. `force` takes the column as a number column.
Result<replies::BadRowsOut> bad_values(const std::string& col, std::optional<bool> force, AppState& st);
Result<replies::NumberPlanOut> number_plan(const std::string& col, std::optional<bool> force, AppState& st);
// One chart for the current view, about the column or measure the grid shows under that name when one is named
// (empty text: not named), split by a second column when asked; null when no chart fits.
Result<std::optional<replies::ChartOut>> pick_chart(const std::optional<std::string>& col,
                                                    const std::optional<std::string>& measure, bool split,
                                                    AppState& st);
// Writes a drawn chart to dest: the PNG picture of the data URL `png` when dest ends in ".png" (any case), else
// the SVG text.
Done save_chart(const std::string& dest, const std::string& svg, const std::optional<std::string>& png, AppState& st);
// The groups of one column's values that are spelled alike, at most 1,000, from at most 50,000 distinct values.
Result<std::vector<similar::Group>> similar_values(const std::string& col, AppState& st);
// Groups of rows whose chosen cells are one record written in different ways (`closely`: also with small typing
// errors), each with the row to keep and the row ids to remove; from at most 500,000 rows.
Result<neardupes::Found> near_duplicates(const std::vector<std::string>& cols, bool closely, AppState& st);
// How many rows a dedupe step on the columns (none: whole rows) would take out of the current view.
Result<std::uint64_t> preview_dedupe(const std::vector<std::string>& cols, AppState& st);

// Operations and steps.
Result<std::uint32_t> apply_op(const state::Op& op, AppState& st);
Result<std::uint64_t> preview_change(const state::Op& op, AppState& st);
Done remove_filter(std::size_t idx, AppState& st);
Done remove_sort(AppState& st);
Result<std::uint32_t> insert_row(std::optional<std::uint64_t> at, bool below, AppState& st);
Result<std::uint32_t> delete_rows_at(std::uint64_t start, std::uint64_t count, AppState& st);
Result<std::uint32_t> paint_at(std::uint64_t start, std::uint64_t count, const std::vector<std::string>& cols,
                               const std::optional<std::string>& tone, AppState& st);
Result<std::uint32_t> paste_at(std::uint64_t start, std::size_t col, const std::vector<std::vector<std::string>>& block,
                               AppState& st);
Result<replies::FillDownOut> fill_down(const std::string& col, std::uint64_t from, bool copy, std::optional<std::int64_t> start,
                              AppState& st);
Done jump(std::uint32_t id, AppState& st);
Done delete_node(std::uint32_t id, AppState& st);
Done rename_node(std::uint32_t id, const std::optional<std::string>& name, AppState& st);

// Rejected lines.
Result<replies::RejectsOut> rejects(std::uint64_t offset, std::size_t limit, AppState& st);
Result<replies::RepairPlan> repair_plan(const std::vector<std::uint64_t>& lines, AppState& st);
Result<std::uint32_t> recover_lines(const std::vector<std::uint64_t>& lines, bool keep_extra, AppState& st);
Result<std::uint32_t> recover_edited(std::uint64_t line, const std::vector<std::string>& values, AppState& st);

// Recipes and notes.
Result<state::Recipe> get_recipe(std::optional<std::uint32_t> node_id, std::optional<std::size_t> limit, AppState& st);
Result<state::Recipe> tab_recipe(std::uint64_t tab, AppState& st);
Result<state::Recipe> load_recipe(const std::string& path);
Done save_recipe(const std::string& dest, const std::optional<std::string>& name, std::optional<std::size_t> limit,
                 std::optional<std::uint32_t> node_id, const std::optional<std::vector<std::size_t>>& keep,
                 AppState& st);
Result<std::uint32_t> apply_recipe(const state::Recipe& recipe, std::optional<std::size_t> limit,
                                   const std::optional<std::vector<std::size_t>>& keep, AppState& st);
Result<std::vector<replies::TabApplyOut>> apply_recipe_tabs(const state::Recipe& recipe,
                                                   const std::optional<std::vector<std::size_t>>& keep,
                                                   const std::vector<std::uint64_t>& tabs, AppState& st);
Result<std::string> load_notes(const std::string& path);
Done save_notes(const std::string& dest, const std::string& text, AppState& st);

// Sessions, the workspace and working files. Reopening checks each saved source with `may_read` (the read
// grant, which the router owns) before it opens it.
using ReadCheck = std::function<Done(const std::string& path)>;
Done save_session(const std::string& dest, const std::vector<Width>& widths, AppState& st);
Result<replies::RestoreOut> load_session(const std::string& path, AppState& st, const ReadCheck& may_read);
Done save_workspace(const std::vector<Width>& widths, AppState& st);
Result<replies::RestoreOut> restore_workspace(AppState& st, const ReadCheck& may_read);
Result<replies::PeekOut> peek_workspace(AppState& st);

Result<replies::WorkFilesOut> work_files_info(AppState& st);
Result<std::string> wipe_work_files(AppState& st);

// Batch runs over a folder the router has checked (read grant; the results folder or the destination for
// writing). Each listed file passes `may_read` before it is read.
Result<std::vector<FileSchema>> batch_schema(const std::string& folder, const state::Recipe& recipe,
                                             const std::optional<std::string>& out_folder,
                                             const std::optional<std::string>& ext, AppState& st,
                                             const ReadCheck& may_read);
Result<batch::BatchResult> batch_run(const std::string& folder, const std::string& out_folder,
                                     const state::Recipe& recipe, const std::vector<batch::Rule>& rules,
                                     const std::optional<std::string>& ext, const std::optional<bool>& skip_flagged,
                                     const std::optional<bool>& include_personal, AppState& st,
                                     const ReadCheck& may_read);
Result<batch::StackResult> batch_stack(const std::string& folder, const std::string& dest,
                                       const std::optional<bool>& with_source,
                                       const std::optional<bool>& include_personal, AppState& st,
                                       const ReadCheck& may_read);

// Combining two open tabs, by position (the left one the current tab unless named), and looking values up in
// another open tab by its name.
Result<std::vector<JoinTarget>> join_targets(AppState& st);
Result<JoinOut> join_check(std::uint64_t other, const std::string& left_key, const std::string& right_key,
                           const std::string& kind, std::optional<std::uint64_t> left, AppState& st);
Result<std::uint64_t> join_apply(std::uint64_t other, const std::string& left_key, const std::string& right_key,
                                 const std::string& kind, std::optional<std::uint64_t> left, AppState& st);
Result<std::string> lookup_expr(const std::string& table, const std::string& key, std::uint64_t take, AppState& st);

// Pairing the key values of two open tabs that spell them differently: the preview of how many left rows each
// kind of match reaches, and the apply that opens every left row with its match as a new tab (its row count).
Result<MatchPreview> match_preview(std::uint64_t other, const std::string& left_key, const std::string& right_key,
                                   std::optional<std::uint64_t> left, AppState& st);
Result<std::uint64_t> match_apply(std::uint64_t other, const std::string& left_key, const std::string& right_key,
                                  std::optional<std::uint64_t> left, AppState& st);

// Reshaping the current view: a preview of a group summary or an unpivot, and the apply that opens the whole
// result as a new tab (its row count). The split dialog's preview and the signed amount of two source columns.
Result<ReshapePreview> reshape_preview(const reshape::Reshape& shape, AppState& st);
Result<std::uint64_t> reshape_apply(const reshape::Reshape& shape, AppState& st);
Result<SplitOut> preview_split(const std::string& col, const std::string& sep, AppState& st);
Result<std::string> signed_amount_expr(const std::string& debit, const std::string& credit, AppState& st);

// Where the workspace file lives: "workspace.json" in the data folder, else in this run's session folder.
std::filesystem::path workspace_file(const OpenTabs& workspace);
// The start-up sweep of ended runs' working files, sparing what the saved workspace would reopen; the bytes
// freed.
std::uint64_t sweep_work_dir(AppState& st);

// Personal data. The scan's reply lists the visible source columns with the mode menu; the leak list is the
// columns an export of the view would still write personal data from. Word-list redaction answers the step now
// current.
Result<replies::RedactPlan> scan_pii(AppState& st);
std::vector<replies::ModeOut> mode_list();
Result<std::vector<replies::PiiOut>> export_leaks(AppState& st);

// Exports. The view's export answers once its thread has started and leaves its outcome in the tab's export job;
// the sample's answers the rows written. The router has checked the destination's write grant.
Done export_view(const std::string& dest, const std::optional<bool>& confirmed, AppState& st);
Result<std::uint64_t> export_sample(const std::string& dest, std::uint64_t rows, const std::optional<bool>& confirmed,
                                    AppState& st);
Done export_sql(const std::string& sql, const std::string& dest, bool include_personal, AppState& st);
// The record of work and the privacy report, with this build's version text. The router has checked the record's
// write grant; the report scans first and checks the grant (may_write) only then.
using WriteCheck = std::function<Done(const std::string& path)>;
Done export_audit(const std::string& dest, const std::string& version, AppState& st);
Done export_privacy_report(const std::string& dest, const std::string& version, const WriteCheck& may_write,
                           AppState& st);

// Exports of the view as several files: one per value of a column into a folder that `may_write_into` (the
// router's folder grant) accepts, or pieces of at most `chunk_size` rows named after the destination, whose write
// grant the router has checked. Neither replaces an existing file.
using FolderCheck = std::function<Done(const std::string& folder)>;
Result<std::vector<replies::SplitPart>> export_split_by(const std::string& col, const std::string& dir,
                                                        const std::optional<std::string>& ext,
                                                        const std::optional<bool>& confirmed, AppState& st,
                                                        const FolderCheck& may_write_into);
Result<std::vector<std::string>> export_csv_chunked(std::uint64_t chunk_size, const std::string& dest,
                                                    const std::optional<bool>& confirmed, AppState& st);

// Saving the view over the tab's source once `confirm` (the router's dialog) agrees: given the source and the
// path of the copy about to be kept (none when one is kept already), yes, no, or a refusal sentence. Null when
// the user declined.
using ConfirmSave = std::function<std::expected<bool, std::string>(const std::filesystem::path& source,
                                                                   const std::optional<std::filesystem::path>& copy)>;
Result<std::optional<replies::SavedOut>> save_in_place(AppState& st, const ConfirmSave& confirm);
// "{stem} (original){.ext}" beside the source.
std::filesystem::path original_beside(const std::filesystem::path& source);
// Whether the first line of the file holds its separator at least as often as any other a reader would take:
// tabs for a .tsv or .tab file, else commas. An unreadable file: no.
bool separator_kept(const std::filesystem::path& source);
Result<std::uint32_t> apply_wordlist_redact(const std::optional<std::string>& col,
                                            const std::vector<std::string>& words, const std::string& replacement,
                                            bool whole_word, bool case_sensitive, AppState& st);
// A Bates number column in front of the others; the id of the step now current.
Result<std::uint32_t> apply_bates(const std::string& prefix, std::uint64_t start, std::uint32_t digits,
                                  const std::string& suffix, const std::string& col_name, AppState& st);
// The certificate of the current view, or the receipt of the export to `exported_path`.
Result<compliance::ComplianceCertificate> get_compliance_certificate(const std::optional<std::string>& exported_path,
                                                                     AppState& st);
// The same written as HTML, JSON and PDF, each given destination passing `may_write` (the router's write grant)
// and the open-source check in that order; signed when the name is not blank.
Done export_compliance_certificate(const std::optional<std::string>& dest_html,
                                   const std::optional<std::string>& dest_json,
                                   const std::optional<std::string>& dest_pdf,
                                   const std::optional<std::string>& exported_path,
                                   const std::optional<std::string>& attest_name,
                                   const std::optional<std::string>& attest_role, AppState& st,
                                   const WriteCheck& may_write);

// Memory and cancellation.
Result<bool> rest(AppState& st);
Done wake(AppState& st);
Result<bool> cancel(const std::string& what, AppState& st);

// The ask box: a question in plain words, and a plan of steps it proposed.
// Answers stay with the tab that was current when the request came.
Result<replies::AskOut> ask(const std::string& question, const std::optional<nl::ChartReq>& prior_chart,
                            const std::optional<std::string>& prior_question, const std::optional<std::string>& at_col,
                            AppState& st);
Result<replies::AskOut> apply_plan(const std::vector<nl::Intent>& plan, AppState& st);

// The assistant's model loaded ahead of the first request (true, or why it cannot be), and the machine it runs
// on.
Result<bool> warm_assistant(AppState& st);
Result<replies::HardwareOut> hardware_info();

// The SQL console: a query written by the model for a typed request, not run; and a typed query run over the
// current view, at most 500 rows.
Result<replies::SqlSuggestion> sql_from_text(const std::string& question, AppState& st);
Result<replies::QueryResult> run_sql(const std::string& sql, AppState& st);

// The ask box's "/clear": the current tab forgets its previous request.
void clear_ask(AppState& st);

}  // namespace zarnu::commands
