/*
 * Builds the node map from Node's field table.
 */
#include "api/node.h"

namespace bm::api {

nlohmann::json Node::serialize() const { return json::to_value(*this); }

}  // namespace bm::api
