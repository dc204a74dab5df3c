#pragma once

// The files a pivot is saved as: delimited text, JSON and a workbook, chosen by the destination's extension.
// The text forms and JSON are written piece by piece as they are made, never whole in memory; the workbook is
// streamed by its library into the protected output's own path. The destination holds its old content until
// the new one is complete, also when the writing fails or is stopped.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/env.hpp"
#include "files/failure.hpp"
#include "pivot/pivot.hpp"

namespace zarnu::pivot {

enum class Form { csv, tsv, json, xlsx };

inline constexpr std::string_view FORMS_OFFERED = "A pivot can be saved as .csv, .tsv, .json or .xlsx.";

// The form of a destination: by its extension lower-cased, "xlsx", "json", "tsv" or "tab", comma-separated
// text for none, for one that is not valid text and for any other; none at all for an extension naming a
// format no pivot writer produces (parquet and the other workbook formats), which the caller refuses with
// FORMS_OFFERED rather than write text under that name.
std::optional<Form> form_of(const std::filesystem::path& destination);

// Where a writer's bytes go, a piece at a time; its failure (a cancel among them) stops the writer.
using Sink = std::function<std::expected<void, Failure>(std::string_view)>;

// A number as the text forms write it: the shortest decimal that reads back as the same value, in positional
// notation without a trailing ".0" (2 gives "2", 0.5 gives "0.5"); empty for an infinity or NaN.
std::string number_text(double value);

// Delimited text, every line ending in a line feed: a header of the corner label, the column labels and
// "Total"; a line per row label with its cells and row total; a "Total" line of the column totals and the grand
// total. Labels pass through the spreadsheet formula guard and are quoted (inner quotes doubled) when they hold
// the separator, a double quote, a line feed or a carriage return. Absent values are empty fields.
std::expected<void, Failure> pivot_text(const SparsePivot& p, std::string_view corner, char separator,
                                        const Sink& sink);
std::expected<void, Failure> pivot_csv(const SparsePivot& p, std::string_view corner, const Sink& sink);

// The keys of every object of the JSON form, in column order: the row column's name, one per column label,
// then "Total". A column label equal to another key (the row column's name, "Total", or a key already given)
// takes the first free "{label} {n}" from 2 on, so no column's values are lost.
std::vector<std::string> json_keys(const std::vector<std::string>& cols, std::string_view row_col);

// One JSON array, pretty-printed with two spaces and no final line feed: an object per row label (the label
// under the row column's key, each cell under its column's key, the row total under "Total") and a last one
// of the totals ("Total" under the row column's key). Keys in byte order; numbers in their shortest form with
// a fractional part (2 gives 2.0), absent values and non-finite ones null.
std::expected<void, Failure> pivot_json(const SparsePivot& p, std::string_view row_col, const Sink& sink);

// The workbook: one sheet, the header row, the Total column and the Total row bold, the row labels plain text,
// the first row and column frozen, each column as wide as its longest text. Its library's temporary files go to
// a private folder of the run's working folder. Stops, leaving the destination as it was, once cancel is set.
std::expected<void, Failure> pivot_xlsx(const SparsePivot& p, std::string_view corner,
                                        const std::filesystem::path& destination, const Env& env,
                                        const std::atomic<bool>& cancel);

// Saves the pivot in the form its destination names (which must be one; see form_of), the corner label
// being the row column's name. The text forms and JSON are written through the protected output as they are
// made. Stops as cancelled once cancel is set.
std::expected<void, Failure> save_pivot(const SparsePivot& p, std::string_view row_col,
                                        const std::filesystem::path& destination, const Env& env,
                                        const std::atomic<bool>& cancel);

}  // namespace zarnu::pivot
