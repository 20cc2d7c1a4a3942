// Shared between the unit table (units.cpp) and the text writers (format.cpp).
#pragma once

#include <string>

namespace catforge::recio_detail {

/// Unit number IOSTOP shows as "a text field": the destination of FMTTEXT.
inline constexpr int text_field_unit = -1;

/// The output record buffer of `unit`, connecting units 0 and 6 on first use.
/// Ends the run when the unit cannot take text output.
std::string& output_record(int unit);

/// Writes the unit's record and its line end in one write, then empties the buffer.
void emit_record(int unit);

/// Forgets any formatted or free-form write left open (for reset_units).
void reset_writes();

}  // namespace catforge::recio_detail
