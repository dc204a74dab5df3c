#pragma once

#include <cstdint>

// The CSV record grammar, one byte at a time. Every reader of records takes its transitions
// from csv_step; the scanner's block kernels are checked against it.
namespace zarnu::index {

// Where the byte-level CSV grammar stands between two bytes. Quotes open a quoted field
// only at the start of a field; elsewhere they are ordinary bytes. Runs of line ends
// between records (blank lines, CRLF) end nothing.
enum class ScanState : std::uint8_t { RecordStart, FieldStart, Unquoted, Quoted, QuoteInQuoted };

// One byte of the grammar: returns the state after `c` and tells `on` what the byte does
// besides moving the state: on.keep(c) for a byte of the field's value, on.end_field() and
// on.end_record(); a line end between records and a quote that opens or closes a quoted
// stretch do nothing else. Always inlined, so that a caller's loop branches on the state
// alone and keeps only the actions it uses.
template <class On>
[[gnu::always_inline]] inline ScanState csv_step(ScanState state, char c, char delimiter, On& on) {
  const bool end = c == '\n' || c == '\r';
  switch (state) {
    case ScanState::RecordStart:
      if (end) return ScanState::RecordStart;
      [[fallthrough]];
    case ScanState::FieldStart:
      if (c == '"') return ScanState::Quoted;
      if (c == delimiter) return on.end_field(), ScanState::FieldStart;
      if (end) return on.end_record(), ScanState::RecordStart;
      return on.keep(c), ScanState::Unquoted;
    case ScanState::Unquoted:
      if (c == delimiter) return on.end_field(), ScanState::FieldStart;
      if (end) return on.end_record(), ScanState::RecordStart;
      return on.keep(c), ScanState::Unquoted;
    case ScanState::Quoted:
      if (c == '"') return ScanState::QuoteInQuoted;
      return on.keep(c), ScanState::Quoted;
    case ScanState::QuoteInQuoted:
      // A doubled quote stands for one quote; anything else after a closing quote is unquoted.
      if (c == '"') return on.keep(c), ScanState::Quoted;
      if (c == delimiter) return on.end_field(), ScanState::FieldStart;
      if (end) return on.end_record(), ScanState::RecordStart;
      return on.keep(c), ScanState::Unquoted;
  }
  return state;
}

}  // namespace zarnu::index
