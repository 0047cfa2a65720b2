/*
 * Writes a Meta as JSON text, driven by its field table.
 */
#include "api/image_meta.h"

namespace bm::api {

std::string Meta::serialize() const { return json::to_text(*this); }

}  // namespace bm::api
