#pragma once

// What one ask request leaves behind: the questions the chooser answered while it was read, gathered by a chooser
// that wraps the real one, and the request's trace record. Requests and their answers may hold personal data, so
// a record is dropped where it is handed over and nothing of it is written anywhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nl/chooser.hpp"

namespace zarnu::trace {

// One answered question.
struct SlotHit {
  std::string question;
  std::string answer;        // the chosen option (empty for an index outside them), or the free value
  std::size_t options = 0;   // how many were offered; 0 for a free question
  bool operator==(const SlotHit&) const = default;
};

// Passes every call to the chooser it owns and records each answer; an error is passed on and records nothing.
class Watched final : public nl::Chooser {
 public:
  explicit Watched(std::unique_ptr<nl::Chooser> inner) : inner(std::move(inner)) {}

  bool plans() override;
  void set_columns(std::span<const std::string> labels) override;
  std::expected<std::size_t, std::string> choose(std::string_view request, std::string_view question,
                                                 std::span<const std::string> options) override;
  std::expected<std::string, std::string> free(std::string_view request, std::string_view question) override;

  std::vector<SlotHit> hits;            // in the order the questions were answered
  std::unique_ptr<nl::Chooser> inner;   // taken back by the owner after the request
};

// How one request ended, for the request's trace.
struct Record {
  std::string request;
  std::string tag;
  std::optional<std::string> hint_action;
  std::size_t columns = 0;
  std::uint64_t elapsed_ms = 0;
  std::vector<SlotHit> hits;
  bool handed_over = false;  // the interpreter gave the request to the model
};

// Takes the record and drops it.
void record(Record r);

}  // namespace zarnu::trace
