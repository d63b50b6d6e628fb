// The largest values the system takes from its users: texts as long as the
// business needs, numbers inside the range where yen amounts stay exact.
// The API's validation layer and the CSV imports apply the same bounds, so a
// record that one path refuses is not stored through the other. Values
// stored before these bounds existed still read as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::bounds {

// Text lengths in characters (code points). A generous margin over what a
// form shows: a code nobody types by hand is shorter than 64, a Japanese
// company name with its branch office fits 200, an address with building and
// floor fits 500.
inline constexpr std::size_t CODE_LENGTH = 64;      // product codes; order, instruction, quotation and invoice numbers
inline constexpr std::size_t SHORT_LENGTH = 64;     // postal code, phone, fax, registration number, unit word, status
inline constexpr std::size_t NAME_LENGTH = 200;     // names of partners, products, destinations, people; subjects
inline constexpr std::size_t ADDRESS_LENGTH = 500;  // addresses and bank details
inline constexpr std::size_t REMARKS_LENGTH = 2000; // remarks and notes; the longest text any field takes

// Magnitudes, inclusive. Quantities may be negative (returns and corrections).
inline constexpr std::int64_t QUANTITY_MAX = 999'999'999;
// Codes of the masters and branch numbers: nine digits.
inline constexpr std::int64_t CODE_NUMBER_MAX = 999'999'999;
// Prices, amounts and fees in yen. Sums of up to ninety thousand such
// amounts stay below 2^53, where a double still holds every whole yen.
inline constexpr double AMOUNT_MAX = 99'999'999'999.0;
// Any other integer (ids): what a browser's numbers hold exactly.
inline constexpr std::int64_t INTEGER_MAX = 9'007'199'254'740'991;

}  // namespace quorvel::bounds
