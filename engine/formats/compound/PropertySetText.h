#pragma once

#include <string_view>

class DecodedText;

// The text of a property set stream (\005SummaryInformation,
// \005DocumentSummaryInformation and its section of user-defined properties,
// any other \005 stream): every string value (8-bit in the section's code
// page, or UTF-16: VT_LPSTR, VT_BSTR, VT_LPWSTR, also in vectors and
// variants) and the names of the user-defined properties, each a string of
// its own in `out`. Returns false when the stream is not a property set or
// a property lies outside its section (the values read before stay).
bool ReadPropertySetText(std::string_view stream, DecodedText& out);
