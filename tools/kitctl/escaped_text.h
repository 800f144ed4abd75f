// SPDX-License-Identifier: MIT
// Text from the board or from file names, escaped for kitctl's tables, messages and JSON.
#pragma once

#include <string>
#include <string_view>

namespace kitctl {

// `text` as a JSON string, quotes included. Valid UTF-8 stays as it is, but for control
// characters and the format characters and separators the table escapes, which are written as
// \uXXXX (a surrogate pair past U+FFFF); a byte that is not part of valid UTF-8 is written as
// \udcXX, the lone surrogate that no valid text yields and that decoders such as Python's
// surrogateescape turn back into that byte. The document is valid UTF-8 whatever a device calls
// itself.
std::string json_string(std::string_view text);

// `text` for a table or a message: a control byte, a C1 control and a byte that is not part of
// valid UTF-8 show as \xHH, a Unicode format character (bidirectional controls, zero-width
// characters, U+FEFF, tags) or line or paragraph separator as \uXXXX (\UXXXXXXXX past U+FFFF),
// and a backslash as \\. Text found on the board or in a file name cannot forge a line.
std::string table_text(std::string_view text);

}  // namespace kitctl
