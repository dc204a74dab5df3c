#pragma once

// The strict JSON layer: one reader of text, one record decoder over both roads, two writers.
//
// Text road (files, plan lines): json::parse keeps members in the order they stand, duplicates included, and
// places every error " at line L column C". Argument road (a command's argument, already parsed by the
// router into nlohmann::json): members in byte order of their names, one per name, no positions. The same
// reader serves both:
//
//   struct Sort { std::string col; bool desc = false; };
//
//   json::Result<Sort> read_sort(const json::Node& node) {
//     Sort s;
//     const json::Field fields[] = {json::required("col", s.col), json::required("desc", s.desc)};
//     ZARNU_PROPAGATE(json::read_record(node, "struct Sort", fields));
//     return s;
//   }
//
//   json::read_text(R"({"col":"a"})", read_sort);     // error "missing field `desc` at line 1 column 11"
//   json::read_argument(request["sort"], read_sort);  // the same text, without the position
//
// A tagged union: read_tag(node, {"type", names, "internally tagged enum Op"}) gives the variant's index, then
// read_variant(tagged, fields, "struct variant Op::Sort") reads its members in object or array form. Strip the
// position (`error.at.reset()`) where a format wants member errors unplaced.
//
// Writing: json::Writer w(json::Layout::pretty); w.begin_object().member("col", s.col).member("desc", s.desc)
// .end_object(); w.text() is then "{\n  \"col\": \"a\",\n  \"desc\": true\n}".

#include "json/decode.hpp"
#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
