#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarnel {

// One number found in a text line: the series it belongs to and its value.
struct PlotField {
    // "name" of a name=value or name:value pair; otherwise the field's
    // position in the line, from 1, as text ("1", "2", ...).
    std::string series;
    double value = 0;
};

// Splits a text line into fields at commas, semicolons, tabs and blanks
// (blanks around a comma or semicolon belong to it; two commas in a row
// leave an empty field, which keeps the positions after it) and appends to
// out every field that is a number: an optional sign, digits with a decimal
// point, an exponent ("-1.5e-3"). A field "name=value" or "name:value"
// (also with the value in the next field, "name: 12") is the series name.
// The number is read the same way whatever the locale: a point is the only
// decimal mark, so a decimal comma splits two fields and is never taken for
// a point. Infinities and NaN are not plotted. Returns the count appended.
std::size_t ParsePlotFields(std::string_view line, std::vector<PlotField>& out);

// The number a whole field spells, as described above; false otherwise.
bool ParsePlotNumber(std::string_view text, double& value);

}  // namespace zarnel
