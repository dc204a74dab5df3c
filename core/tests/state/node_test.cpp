/*
 * Checks the JSON form of a history node, alone and in a list, through one helper that writes into
 * a fresh writer. The expected texts fix member order, null for an absent parent or name, and
 * string escaping.
 */
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "state/node.hpp"

namespace zarnu::state {
namespace {

std::string text_of(const Node& n) {
  json::Writer w;
  write(w, n);
  return w.take();
}

TEST(NodeJson, SixMembersInOrderNeverTheOperationOrTime) {
  Node origin;
  origin.label = "Opened the file";
  origin.kind = "origin";
  // The time is set to a value other than zero so that it would show up in the text if it were
  // ever written.
  origin.at = 9;
  EXPECT_EQ(text_of(origin),
            R"({"id":0,"parent":null,"label":"Opened the file","kind":"origin","target":"","name":null})");

  Node named;
  // The largest 32-bit id must come out as a positive number.
  named.id = 4294967295u;
  named.parent = 3;
  named.label = "Sorted by \"Price\"";
  named.kind = "sort";
  named.target = "Price\x01";
  named.name = "Mine \xC3\xA9";
  named.op = Op::Sort{"Price", true};
  named.at = 123;
  EXPECT_EQ(text_of(named),
            "{\"id\":4294967295,\"parent\":3,\"label\":\"Sorted by \\\"Price\\\"\",\"kind\":\"sort\","
            "\"target\":\"Price\\u0001\",\"name\":\"Mine \xC3\xA9\"}");

  json::Writer list;
  json::write(list, std::vector<Node>{origin, named});
  EXPECT_EQ(list.text(), "[" + text_of(origin) + "," + text_of(named) + "]");
}

}  // namespace
}  // namespace zarnu::state
