// The fetched text of a DECIMAL column made into the store's form: a sign,
// zeros and the digits with exactly `scale` places after a ".",
// right-justified in the column's field. The client delivers the shortest
// text ("12.5", "-3", or "4,25" with a decimal comma); a text with an
// exponent ("1.5E+20") is read with its exponent applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nds::kz4cli {

// Rewrites `field` (the column's L bytes, of which the first `fetched` are
// the text) in place. False when the text is no decimal number, or when,
// padded to the scale, it would not fit the field; the field is then left
// as it was. Texts of L bytes or more are left alone.
bool FixDecimalText(std::span<uint8_t> field, std::size_t fetched, int scale);

}  // namespace nds::kz4cli
