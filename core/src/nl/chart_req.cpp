#include "nl/chart_req.hpp"
#include "text/propagate.hpp"

namespace zarnu::nl {

json::Result<ChartReq> read_chart_req(const json::Node& node) {
  ChartReq req;
  // measure and split have a default in an object but must stand in the array (as null for none).
  const json::Field fields[] = {
      json::required("col", req.col),   json::defaulted("measure", req.measure, false), json::required("agg", req.agg),
      json::required("kind", req.kind), json::defaulted("split", req.split, false),
  };
  if (auto ok = json::read_record(node, "struct ChartReq", fields, json::Surplus::fewer_in_array); !ok)
    return std::unexpected(ok.error());
  return req;
}

json::Status decode(const json::Node& node, ChartReq& out) {
  auto req = read_chart_req(node);
  ZARNU_PROPAGATE(req);
  out = std::move(*req);
  return {};
}

json::Result<std::optional<ChartReq>> read_prior_chart(const json::Node& node) {
  if (node.is_null()) return std::optional<ChartReq>{};
  auto req = read_chart_req(node);
  ZARNU_PROPAGATE(req);
  return std::optional<ChartReq>(std::move(*req));
}

}  // namespace zarnu::nl
