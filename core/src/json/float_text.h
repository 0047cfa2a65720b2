#pragma once

#include <string>

namespace bm::json {

// Finite doubles as text, both from the shortest digits that read back to the
// same value. Neither accepts NaN or an infinity (the callers handle those).
//
// float_text: the form of the JSON writer, which is also Python's float repr:
// plain notation while the decimal point sits between 4 places left of the
// first digit and 16 places right of it ("0.0001", "1000000000000000.0"),
// otherwise an exponent with a sign and at least two digits ("1e-05",
// "1.5e+16"); plain numbers always carry a fraction ("7.0").
std::string float_text(double f);

// float_message_text: the form used inside reader messages ("floating point
// `1e20`"): plain notation for 1e-5 <= |f| < 1e16, otherwise an exponent
// without sign padding ("1e-6", "1.8446744073709552e19").
std::string float_message_text(double f);

}  // namespace bm::json
